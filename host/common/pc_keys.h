#pragma once
// Keys as the PC keyboard BIOS stores them, from what a front-end reads: a typed character (every
// front-end), or a key known by its place on the keyboard (the window and the web page). The
// terminal's own half, curses' key codes and escape sequences, is host/terminal/key_translate.*.
//
// The rule for keys known by place: a key that types no text (the function, editing and cursor
// keys, Enter, Tab, Backspace, Esc, the keypad, Ctrl with a letter, Alt+1 ... Alt+0 as F1 ... F10)
// is taken from the key itself. So is every key that the keyboard picture shows playing or setting
// something (the two upper rows, A S D F G H, Z X C V B, K L ; ' `, the comma and full stop that
// give < and >, the space bar): those follow their place, read as on a US keyboard, so that on
// any layout the key under the finger is the one the picture shows. Every other key comes from
// the text the user's layout types; the text that follows a key taken by its place is dropped.
// While the program reads text (a name, a field, an answer: KeySource::program_reads_text) every
// key that types text comes from its text, so that the prompts get the layout's characters.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/key_source.h"

namespace host {

// The PC key that types the character `code` (a Unicode code point) on a US keyboard: ASCII with
// its key's scan code, the control codes as Ctrl with a key, and a key without a character byte
// for anything outside ASCII (the program takes only ASCII, and codes 129-138 would read as its
// F1-F10).
platform::KeyEvent character_key(std::uint32_t code);

// The PC keys of a text (UTF-8) that a layout typed; text never brings a control key.
std::vector<platform::KeyEvent> text_keys(std::string_view utf8);

// A key pressed, known by its place.
struct PlacePress {
    std::uint8_t place = 0;  // the PC scan code of the key's place (platform/scan_codes.h); 0: none
    bool keypad = false;     // on the numeric keypad: `place` is the keypad's scan code (Enter: 28)
    int function = 0;        // F1 ... F12 (then `place` is 0)
    bool shift = false, ctrl = false, alt = false, caps_lock = false, num_lock = false;
    // The letter ('a' ... 'z') that the user's layout puts on the key, for Ctrl with a letter; 0: none.
    char layout_letter = 0;
    // Where the front-end knows the case the layout typed a letter in (Shift and Caps Lock as the
    // layout has them): a letter key of the picture takes it; otherwise Shift against Caps Lock.
    std::optional<bool> letter_upper = std::nullopt;
    bool text = false;  // the program reads text: what the key types is the key
};

struct PlaceResult {
    std::optional<platform::KeyEvent> key;  // the PC key, if the press gives one
    bool by_place = false;                  // true: the text the press types, if any, is no key
};
PlaceResult place_key(const PlacePress& press);

}  // namespace host
