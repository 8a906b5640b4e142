/*
 * Keeps the changed flag in the screen cell itself, so whatever overwrites that cell,
 * clear_roll_line included, changes what roll_changed answers.
 */
#include "screen/roll_line.h"

#include "screen/primitives.h"

namespace velmaro {

void mark_roll_changed(Program& p) { put_char(p, '*', ROLL_LINE_ROW, CHANGED_MARK_COLUMN); }

void clear_changed_mark(Program& p) { put_char(p, ' ', ROLL_LINE_ROW, CHANGED_MARK_COLUMN); }

void clear_roll_line(Program& p) { put_text(p, "                    ", ATTR_NORMAL, ROLL_LINE_ROW, 0); }

bool roll_changed(const Program& p) { return p.pc.video().cell(ROLL_LINE_ROW, CHANGED_MARK_COLUMN).ch == '*'; }

}  // namespace velmaro
