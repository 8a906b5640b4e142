#pragma once
// The one screen of the program, drawn once at start-up, and the keyboard picture.
#include <cstdint>

#include "base/program.h"

namespace velmaro {

inline constexpr char WHITE_KEYS[] = "\tQWERTYUIOP[]\r";
inline constexpr int NOTICE_LINES = 9;
extern const char* const NOTICE[NOTICE_LINES];

// The cells of one key shape over the 21 columns of an octave: bit c is offset c.
struct KeyShape {
    std::uint32_t upper;  // rows 15 to 17
    std::uint32_t lower;  // rows 18 and 19
};
extern const KeyShape KEY_SHAPES[14];

void draw_screen(Program& p);
// The key whose picture or label the screen shows at (row, column), for a screen that is touched
// or clicked: a note key on the keyboard picture, its frame and its labels; an octave key on the
// octave range and its letters; a time key or a dynamics key on the row of its letter and bar;
// the tempo's < and > and the volume's { and } on the halves of their labels; the function key
// of a menu's label. 0 where none is.
KeyCode key_shown_at(int row, int column);
// Draws key shape `shape` (0..13) of octave half `half` pressed (177) or released.
void draw_key(Program& p, int shape, int half, int pressed);

}  // namespace velmaro
