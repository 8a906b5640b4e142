#pragma once
// From SDL's keyboard events to the keys a PC keyboard BIOS stores.
//
// The rule: a key that types no text (function, editing and cursor keys, Enter, Esc, Ctrl with a
// letter) comes from its key event. So does every key that the keyboard picture shows playing or
// setting something (the two upper rows, A S D F G H, Z X C V B, K L ; ' `, the comma and full stop
// that give < and >, the space bar): those follow their physical position, read as on a US keyboard,
// so that on any layout the key under the finger is the one the picture shows. Every other key comes
// from SDL's text input, in the characters of the user's layout; the text event that follows a key
// taken from its position is dropped.
#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/key_source.h"

namespace host::window {

struct KeyPress {
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    SDL_Keycode keycode = SDLK_UNKNOWN;  // what the layout puts on the key
    std::uint16_t modifiers = 0;         // SDL_Keymod bits
};

// What a key event gives.
struct PressResult {
    std::optional<platform::KeyEvent> key;  // the PC key, if the event gives one
    bool from_position = false;             // true: the key's text event, if one follows, is not a key
};
PressResult translate_press(const KeyPress& press);

// The PC keys of one text event (UTF-8); characters without a code page 437 glyph give none.
std::vector<platform::KeyEvent> translate_text(std::string_view utf8);

}  // namespace host::window
