#pragma once
// The browser's keydown as PC keys: the event's `code` names the key's place, and the common rule
// (host/common/pc_keys.h) decides what the place gives; the keys it leaves come from the event's
// `key`, the character of the user's layout. Pure, so that the native tests try it too.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/key_source.h"

namespace host::web {

// KeyboardEvent's modifiers and lock states, as bits.
enum BrowserModifier : unsigned {
    BROWSER_SHIFT = 1,
    BROWSER_CTRL = 2,
    BROWSER_ALT = 4,
    BROWSER_META = 8,
    BROWSER_CAPS_LOCK = 16,
    BROWSER_NUM_LOCK = 32,
};

struct BrowserKeyDown {
    std::string_view code;  // KeyboardEvent.code: "KeyQ", "Digit1", "Numpad7", "F1" ...
    std::string_view key;   // KeyboardEvent.key: what the layout types, or a name ("Enter")
    unsigned modifiers = 0;
    bool text = false;  // the program reads text: a key that types text gives that text (host/common/pc_keys.h)
};

// The PC keys a keydown gives (none, or one); `taken` says whether the page keeps the event from
// the browser (false for the browser's own shortcuts, Ctrl or Alt with a key the program does not use).
struct BrowserKeys {
    std::vector<platform::KeyEvent> keys;
    bool taken = false;
};
BrowserKeys translate_key_down(const BrowserKeyDown& event);

// A key that the screen shows, touched or clicked: the PC key that a US keyboard gives for the
// character shown, typed without Shift where it can be (letters in lower case), or function key
// F`function` (1 to 10) when a menu's label is touched.
platform::KeyEvent touched_key(char shown);
platform::KeyEvent touched_function_key(int function);

}  // namespace host::web
