#pragma once
// The roll window: rows 2 to 10, columns 17 to 62; line k is row 10 - k.
#include <cstdint>

#include "base/program.h"

namespace velmaro {

struct NoteLabel {
    const char* label;            // written from the base column
    std::uint8_t playback_glyph;  // drawn in Playback at base + 2
};
extern const NoteLabel NOTE_LABELS[12];

void roll_scroll_up(Program& p, std::uint8_t attr);
void roll_scroll_down(Program& p);
void roll_mark_line(Program& p, int line, std::uint8_t left, std::uint8_t right);
// Shows note `note_index` of octave `octave` on `row`; a negative row erases the mark on -row.
void roll_show_note(Program& p, int note_index, int octave, int row);
// Scrolls a line of text (or a blank line for nullptr) in across the whole width, then pauses.
void roll_show_text(Program& p, const char* text, std::uint8_t attr);
void roll_clear(Program& p);
void roll_show_title(Program& p);

}  // namespace velmaro
