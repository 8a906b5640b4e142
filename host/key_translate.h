#pragma once
// From what curses reads (a wide character or a key code) to the key a PC keyboard BIOS stores.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/key_source.h"

namespace host {

// One result of wget_wch: a key code (KEY_CODE_YES) or a character.
struct CursesInput {
    bool function_key = false;
    std::uint32_t code = 0;
};

// The PC key for one input, or nullopt when the PC has no such key (a character without a
// code page 437 glyph, a mouse or resize event). ESC here is ESC alone; see translate_after_escape.
std::optional<platform::KeyEvent> translate_key(CursesInput input);

// ESC at once followed by `next` is how terminals send Alt+key: Alt+1 ... Alt+9 and Alt+0 stand
// for F1 ... F10 (for terminals that keep those keys for themselves). nullopt: the two are keys
// of their own.
std::optional<platform::KeyEvent> translate_after_escape(CursesInput next);

// Keys that curses knows only by their terminfo name (modified cursor keys such as "kLFT5",
// Ctrl+Left in xterm), or nullopt.
std::optional<platform::KeyEvent> translate_key_name(std::string_view name);

} // namespace host
