/*
 * Turns what a front-end reads into BIOS-style pairs of scan code and character byte. Typed text
 * goes through text_keys, which decodes UTF-8 and looks each code point up with character_key. Key
 * presses go through place_key, whose tests run from the most specific to the most general. Its
 * by_place result links the two paths: when it is true the caller must drop the text of the same
 * press, or one press would give two keys.
 */
#include "host/common/pc_keys.h"

#include <array>

#include "platform/scan_codes.h"

namespace host {

using platform::KeyEvent;
namespace scan = platform::scan;

namespace {

// Filled at compile time for codes 32 to 126; the control codes and 127 stay 0 here and have to go
// through control_key.
constexpr auto ASCII_SCANS = [] {
    std::array<std::uint8_t, 128> scans{};
    for (int c = ' '; c < 127; ++c) scans[static_cast<std::size_t>(c)] = scan::us_scan(static_cast<char>(c));
    return scans;
}();
static_assert(ASCII_SCANS['a'] == 30 && ASCII_SCANS['M'] == 50 && ASCII_SCANS['0'] == 11);

// Ctrl+letter gives the letter's control code with the letter's scan code; a few more control
// codes come from Ctrl with punctuation keys.
KeyEvent control_key(std::uint32_t code)
{
    switch (code) {
    case 8:
    case 127: return {scan::BACKSPACE, 8};
    case 9: return {scan::TAB, 9};
    case 10:
    case 13: return {scan::ENTER, 13};
    case 27: return {scan::ESC, 27};
    case 0: return {3, 0};  // Ctrl-@ is Ctrl-2 on a PC
    case 28: return {43, 28};
    case 29: return {27, 29};
    case 30: return {7, 30};
    case 31: return {12, 31};
    // Code 3 looks up 'a' + 2, which is 'c', so Ctrl-C carries the scan code of C. Codes outside 1
    // to 26 must be caught by the cases above.
    default: return {ASCII_SCANS['a' + code - 1], static_cast<std::uint8_t>(code)};  // 1 to 26
    }
}

// The keys of the keyboard picture, which follow their place whatever the layout types there.
constexpr std::string_view PICTURE_KEYS = "1245689-=qwertyuiop[]\\asdfghkl;'`zxcvb,. ";
constexpr bool on_the_picture(std::uint8_t place)
{
    for (const char c : PICTURE_KEYS)
        if (scan::us_scan(c) == place) return true;
    return false;
}

std::optional<KeyEvent> keypad_key(const PlacePress& press)
{
    switch (press.place) {
    case scan::ENTER: return scan::KEYPAD_ENTER;
    case scan::KEYPAD_PLUS: return scan::KEYPAD_ADD;
    case scan::KEYPAD_MINUS: return scan::KEYPAD_SUBTRACT;
    case scan::KEYPAD_STAR: return scan::KEYPAD_MULTIPLY;
    case scan::KEYPAD_SLASH: return scan::KEYPAD_DIVIDE;
    case scan::DEL: return press.num_lock ? scan::KEYPAD_DOT : KeyEvent{scan::DEL, 0};
    default: break;
    }
    for (int digit = 0; digit < 10; ++digit)
        if (scan::KEYPAD_DIGITS[static_cast<std::size_t>(digit)].scan == press.place)
            return scan::keypad_digit(digit, press.num_lock);
    return std::nullopt;
}

// When several modifiers are held only one counts: Alt before Ctrl before Shift.
scan::Modifier modifier_of(const PlacePress& press)
{
    if (press.alt) return scan::Modifier::alt;
    if (press.ctrl) return scan::Modifier::ctrl;
    if (press.shift) return scan::Modifier::shift;
    return scan::Modifier::none;
}

}  // namespace

KeyEvent character_key(std::uint32_t code)
{
    if (code < 32 || code == 127) return control_key(code);
    if (code < 127) return {ASCII_SCANS[code], static_cast<std::uint8_t>(code)};
    return {0, 0};
}

std::vector<KeyEvent> text_keys(std::string_view utf8)
{
    std::vector<KeyEvent> keys;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const int more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        ++at;
        if (more < 0) continue;  // a stray continuation byte
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three bytes
        // more. C3 A9 gives 3, then 3 << 6 | 0x29 = 233, which is outside ASCII and so becomes the
        // key {0, 0}.
        auto code = static_cast<std::uint32_t>(more == 0 ? lead : lead & (0x3Fu >> more));
        for (int i = 0; i < more && at < utf8.size(); ++i, ++at)
            code = code << 6 | (static_cast<unsigned char>(utf8[at]) & 0x3Fu);
        // Enter, Tab, Backspace and Esc come from place_key; taking their control characters here
        // too would double them.
        if (code < 32 || code == 127) continue;
        keys.push_back(character_key(code));
    }
    return keys;
}

PlaceResult place_key(const PlacePress& press)
{
    if (press.function >= 1 && press.function <= 12)
        return {scan::function_key(press.function, modifier_of(press)), true};
    // This has to come before the editing keys below, because the keypad shares their scan codes
    // and Num Lock decides between digit and cursor key.
    if (press.keypad) {
        if (const auto key = keypad_key(press)) return {key, true};
        return {};
    }
    const char us = scan::us_character(press.place, false);
    if (press.alt && !press.ctrl) {
        if (const auto f_key = scan::alt_digit_key(us)) return {f_key, true};
    }
    switch (press.place) {
    case scan::ENTER: return {press.alt && !press.ctrl ? scan::ALT_ENTER : KeyEvent{scan::ENTER, 13}, true};
    // Shift-Tab keeps the scan code of Tab but has character 0, which tells the two apart.
    case scan::TAB: return {KeyEvent{scan::TAB, static_cast<std::uint8_t>(press.shift ? 0 : 9)}, true};
    case scan::BACKSPACE: return {KeyEvent{scan::BACKSPACE, 8}, true};
    case scan::ESC: return {KeyEvent{scan::ESC, 27}, true};
    default: break;
    }
    if (press.place >= scan::HOME && press.place <= scan::DEL) return {KeyEvent{press.place, 0}, true};
    // Ctrl with a letter of the user's layout: its control code (Ctrl-C is 3); nothing else
    // typed with Ctrl or Alt is a key here.
    if (press.ctrl && !press.alt && press.layout_letter >= 'a' && press.layout_letter <= 'z')
        return {character_key(static_cast<std::uint32_t>(press.layout_letter - 'a' + 1)), true};
    // No key, yet by_place is true, so text typed with the combination is dropped as well.
    if (press.ctrl || press.alt) return {std::nullopt, true};
    if (us != 0 && on_the_picture(press.place) && !press.text) {
        const bool letter = us >= 'a' && us <= 'z';
        // Shift and Caps Lock cancel out for a letter, so both together give lower case; other
        // keys look at Shift alone.
        const bool shifted = letter ? press.letter_upper.value_or(press.shift != press.caps_lock) : press.shift;
        return {character_key(static_cast<unsigned char>(scan::us_character(press.place, shifted))), true};
    }
    return {};  // its text, if any, brings the key
}

}  // namespace host
