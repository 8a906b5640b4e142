/*
 * Turns a browser keydown into at most one PC key decided by place, or else into the keys of the
 * text it types. place_of reads the event's code into a PlacePress, translate_key_down adds the
 * modifiers and the layout's letter, and place_key has the first say. Only a press that it neither
 * answers nor claims falls through to the character in the event's key. Touched keys skip the
 * event and go straight to the same common functions. Nothing is kept between calls.
 */
#include "host/web/browser_keys.h"

#include <array>
#include <utility>

#include "host/common/pc_keys.h"
#include "platform/scan_codes.h"

namespace host::web {
namespace {

namespace scan = platform::scan;

// The places of the keys whose code does not name a letter or a digit, by their PC scan codes.
// clang-format off
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 28> NAMED_PLACES = {{
    {"Minus", 12}, {"Equal", 13}, {"BracketLeft", 26}, {"BracketRight", 27}, {"Semicolon", 39},
    {"Quote", 40}, {"Backquote", 41}, {"Backslash", 43}, {"IntlBackslash", 43}, {"Comma", 51},
    {"Period", 52}, {"Slash", 53}, {"Space", scan::SPACE}, {"Enter", scan::ENTER}, {"Tab", scan::TAB},
    {"Backspace", scan::BACKSPACE}, {"Escape", scan::ESC}, {"Home", scan::HOME}, {"ArrowUp", scan::UP},
    {"PageUp", scan::PGUP}, {"ArrowLeft", scan::LEFT}, {"ArrowRight", scan::RIGHT}, {"End", scan::END},
    {"ArrowDown", scan::DOWN}, {"PageDown", scan::PGDN}, {"Insert", scan::INS}, {"Delete", scan::DEL},
    {"NumpadEqual", 13},
}};
// Kept apart from NAMED_PLACES because a match here also sets `keypad`: NumpadEnter and Enter
// share scan::ENTER, and only that flag tells them apart.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 6> KEYPAD_PLACES = {{
    {"NumpadDecimal", scan::DEL}, {"NumpadEnter", scan::ENTER}, {"NumpadAdd", scan::KEYPAD_PLUS},
    {"NumpadSubtract", scan::KEYPAD_MINUS}, {"NumpadMultiply", scan::KEYPAD_STAR}, {"NumpadDivide", scan::KEYPAD_SLASH},
}};
// clang-format on

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

PlacePress place_of(std::string_view code)
{
    PlacePress press;
    // The exact length keeps longer names out. us_scan is asked for the lower-case letter, so
    // "KeyQ" looks up 'q'.
    if (code.size() == 4 && starts_with(code, "Key") && code[3] >= 'A' && code[3] <= 'Z')
        press.place = scan::us_scan(static_cast<char>(code[3] - 'A' + 'a'));
    else if (code.size() == 6 && starts_with(code, "Digit") && code[5] >= '0' && code[5] <= '9')
        press.place = scan::us_scan(code[5]);
    else if (code.size() == 7 && starts_with(code, "Numpad") && code[6] >= '0' && code[6] <= '9') {
        press.place = scan::KEYPAD_DIGITS[static_cast<std::size_t>(code[6] - '0')].scan;
        press.keypad = true;
    } else if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
        // "F12" gives 1 * 10 + 2 = 12; "F13" gives 13, which is over the limit, so `function`
        // keeps its default.
        const int n = code.size() == 2 ? code[1] - '0' : (code[1] - '0') * 10 + (code[2] - '0');
        if (n <= 12) press.function = n;
    }
    // A code found in neither table and matching no pattern above leaves the press without a
    // place, and translate_key_down can still use its text.
    for (const auto& [name, place] : NAMED_PLACES)
        if (name == code) press.place = place;
    for (const auto& [name, place] : KEYPAD_PLACES)
        if (name == code) {
            press.place = place;
            press.keypad = true;
        }
    return press;
}

// Whether `key` is one character, not a key's name ("Enter", "Dead").
bool one_character(std::string_view key)
{
    if (key.empty()) return false;
    const auto lead = static_cast<unsigned char>(key[0]);
    // The length of a UTF-8 character, from its first byte: "é" starts with 0xC3, so 2, and has 2
    // bytes; "Enter" starts with an ASCII byte, so 1, but has 5.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return key.size() == length;
}

}  // namespace

BrowserKeys translate_key_down(const BrowserKeyDown& event)
{
    PlacePress press = place_of(event.code);
    press.shift = (event.modifiers & BROWSER_SHIFT) != 0;
    press.ctrl = (event.modifiers & BROWSER_CTRL) != 0;
    press.alt = (event.modifiers & BROWSER_ALT) != 0;
    press.caps_lock = (event.modifiers & BROWSER_CAPS_LOCK) != 0;
    press.num_lock = (event.modifiers & BROWSER_NUM_LOCK) != 0;
    // The letter comes from the layout, not the place: on a French keyboard the code "KeyQ" comes
    // with the key "a". It is stored in lower case, with its case apart in letter_upper.
    if (event.key.size() == 1 && event.key[0] >= 'a' && event.key[0] <= 'z') press.layout_letter = event.key[0];
    if (event.key.size() == 1 && event.key[0] >= 'A' && event.key[0] <= 'Z')
        press.layout_letter = static_cast<char>(event.key[0] - 'A' + 'a');
    // Upper-case letters come before lower-case ones in ASCII, so one comparison is enough. A
    // layout_letter that is set also means that key[0] exists.
    if (press.layout_letter != 0) press.letter_upper = event.key[0] <= 'Z';
    press.text = event.text;
    if ((event.modifiers & BROWSER_META) != 0) return {};  // the desktop's and the browser's
    const PlaceResult result = place_key(press);
    if (result.key) return {{*result.key}, true};
    // Returning here keeps the press from reaching the text step below, where Ctrl with a letter
    // would type the plain letter.
    if (result.by_place) return {};  // Ctrl or Alt with a key the program does not use
    // The text the layout types, one character (a dead key types none yet).
    if (!one_character(event.key)) return {};
    return {text_keys(event.key), true};
}

platform::KeyEvent touched_key(char shown)
{
    // A label showing 'Q' gives the key for 'q'; digits and signs pass unchanged.
    const char typed = shown >= 'A' && shown <= 'Z' ? static_cast<char>(shown - 'A' + 'a') : shown;
    return character_key(static_cast<unsigned char>(typed));
}

platform::KeyEvent touched_function_key(int function)
{
    PlacePress press;
    press.function = function;
    // A number for which place_key has no key gives a default KeyEvent.
    return place_key(press).key.value_or(platform::KeyEvent{});
}

}  // namespace host::web
