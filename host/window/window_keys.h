#pragma once
// From SDL's keyboard events to the keys a PC keyboard BIOS stores: SDL's scancode names the key's
// place, and the common rule (host/common/pc_keys.h) decides what the place gives; the keys it
// leaves come from SDL's text input, in the characters of the user's layout.
#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/common/pc_keys.h"

namespace host::window {

struct KeyPress {
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    SDL_Keycode keycode = SDLK_UNKNOWN;  // what the layout puts on the key
    std::uint16_t modifiers = 0;         // SDL_Keymod bits
    bool text = false;                   // the program reads text (host/common/pc_keys.h)
};

// What a key event gives; `by_place`: the key's text event, if one follows, is not a key.
PlaceResult translate_press(const KeyPress& press);

// The PC keys of one text event (UTF-8); characters outside ASCII give keys without a character.
inline std::vector<platform::KeyEvent> translate_text(std::string_view utf8) { return text_keys(utf8); }

}  // namespace host::window
