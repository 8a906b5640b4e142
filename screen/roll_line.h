#pragma once
// The roll line, row 12, which recording, editing, the controls and the roll files all write:
// "Roll: " from column 0, the changed mark over its blank at column 5, the roll's name from column 6.
#include "base/program.h"

namespace velmaro {

inline constexpr int ROLL_LINE_ROW = 12;
inline constexpr int CHANGED_MARK_COLUMN = 5;
inline constexpr int ROLL_NAME_COLUMN = 6;

void mark_roll_changed(Program& p);   // '*': the roll has changed since it was saved
void clear_changed_mark(Program& p);  // a blank again: the roll is saved
void clear_roll_line(Program& p);     // no roll: its first 20 columns blank
// Whether the roll line shows the changed mark: work that a save would keep (for a host that
// asks before the program is closed).
bool roll_changed(const Program& p);

}  // namespace velmaro
