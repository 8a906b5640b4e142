#pragma once
// The menu panel, the message line (row 11) and line input.
#include <cstdint>

#include "base/program.h"

namespace velmaro {

struct ModeLabel {
    int row;
    int column;
    const char* normal;
    const char* active;
};
extern const ModeLabel MODE_LABELS[11];  // indexed by Mode; Idle has none
// The menu panel's other fixed texts: the headings, and the exit hint that "Confirm: (Y)"
// covers while it blinks.
struct PanelText {
    int row;
    int column;
    const char* text;
};
inline constexpr PanelText MENU_HEADINGS[] = {
    {2, 1, "MAIN MENU"},
    {3, 1, "---------"},
    {2, 66, "EDIT MENU"},
    {3, 66, "---------"},
};
inline constexpr PanelText EXIT_HINT = {12, 66, "Exit: CNTL-C"};
inline constexpr KeyCode NO_BEEP_KEYS[] = {'3', '7', '0', KEY_ESC};

// The menu panel as start-up draws it: the headings, every mode's normal label, the exit hint.
void draw_menu_panel(Program& p);
Mode show_mode(Program& p, Mode new_mode);
// A change of mode, followed by the menu panel showing it.
void set_mode(Program& p, Mode mode);
// Blinks `text` on row 11 until a key is pending (the key stays pending).
void flash_message(Program& p, const char* text, int cursor_row, int cursor_column);
void beep_message(Program& p, const char* text, int cursor_row, int cursor_column);
// A beep, the blinking error, Idle, then " Press ESC " until ESC.
void show_error(Program& p, const char* text, int cursor_row, int cursor_column);
void wait_escape(Program& p);
int invalid_key(Program& p, KeyCode key);
// Ctrl-C asks "Confirm: (Y)" and ends the program on Y; returns 0 then or when declined,
// and every other key unchanged.
KeyCode confirm_exit(Program& p, KeyCode key);
// A key typed into a line in `mode` as read_line stores it, `before` being the character stored
// before it (0 at the start): in Playback and Record a letter is upper case at the start and after
// a non-letter, lower case right after a letter (e b gives Eb, b b gives Bb).
KeyCode fold_typed_letter(Mode mode, KeyCode before, KeyCode key);
// Reads at most `max_length` characters at (row, column) into `buffer`, until Enter.
void read_line(Program& p, char* buffer, int row, int column, int max_length);

}  // namespace velmaro
