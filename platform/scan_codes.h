#pragma once
// The PC keyboard's codes as its BIOS stores them: the scan code of each key's place (set 1, the
// US layout), the codes the BIOS gives the function keys with their modifiers, the keypad, and
// the rules that turn a key and its modifiers into a (scan code, character) pair. Every
// front-end (terminal, window, web page) and the program take their keys from here.
//
//   scan codes  1 Esc   2-13 1 ... =   14 Backspace  15 Tab  16-27 Q ... ]   28 Enter
//               30-41 A ... `   43-53 \ Z ... /   55 keypad *   57 space   59-68 F1-F10
//               71-83 the keypad's places (Home Up PgUp - Left 5 Right + End Down PgDn Ins Del)
//   F-keys      F1-F10: 59+   Shift: 84+   Ctrl: 94+   Alt: 104+   (character byte 0)
//               F11, F12: 133, 134   Shift: 135, 136   Ctrl: 137, 138   Alt: 139, 140
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/key_source.h"

namespace platform::scan {

inline constexpr std::uint8_t ESC = 1, BACKSPACE = 14, TAB = 15, ENTER = 28, KEYPAD_STAR = 55, SPACE = 57;
inline constexpr std::uint8_t HOME = 71, UP = 72, PGUP = 73, KEYPAD_MINUS = 74, LEFT = 75, CENTRE = 76, RIGHT = 77,
                              KEYPAD_PLUS = 78, END = 79, DOWN = 80, PGDN = 81, INS = 82, DEL = 83;
inline constexpr std::uint8_t KEYPAD_SLASH = 53;  // the same place as / on a US keyboard

// Where F1 (F2 ... F10 follow) and F11 (F12 follows) stand, by modifier.
enum class Modifier { none, shift, ctrl, alt };
struct FunctionBases {
    std::uint8_t f1;
    std::uint8_t f11;
};
inline constexpr std::array<FunctionBases, 4> FUNCTION_BASES = {{{59, 133}, {84, 135}, {94, 137}, {104, 139}}};
inline constexpr std::uint8_t F1 = FUNCTION_BASES[0].f1;
inline constexpr std::uint8_t F10 = F1 + 9;
inline constexpr std::uint8_t F11 = FUNCTION_BASES[0].f11;
inline constexpr std::uint8_t F12 = F11 + 1;

// F`n` (1 to 12) with a modifier, as the BIOS stores it: its own scan code, character byte 0.
constexpr KeyEvent function_key(int n, Modifier modifier = Modifier::none)
{
    const FunctionBases bases = FUNCTION_BASES[static_cast<std::size_t>(modifier)];
    return {static_cast<std::uint8_t>(n <= 10 ? bases.f1 + n - 1 : bases.f11 + n - 11), 0};
}
// The same key with Alt held, for a function key (F1 ... F12 with no modifier); nullopt otherwise.
constexpr std::optional<KeyEvent> alt_function_key(KeyEvent key)
{
    if (key.ch != 0) return std::nullopt;
    if (key.scan >= F1 && key.scan <= F10) return function_key(key.scan - F1 + 1, Modifier::alt);
    if (key.scan == F11 || key.scan == F12) return function_key(key.scan - F11 + 11, Modifier::alt);
    return std::nullopt;
}
// Alt+1 ... Alt+9 and Alt+0 stand for F1 ... F10, for terminals and desktops that keep the
// F-keys for themselves: the key of Alt with the digit `digit`, or nullopt for another character.
constexpr std::optional<KeyEvent> alt_digit_key(char digit)
{
    if (digit < '0' || digit > '9') return std::nullopt;
    return function_key(digit == '0' ? 10 : digit - '0');
}
constexpr bool is_function_key(KeyEvent key) { return key.ch == 0 && key.scan >= F1 && key.scan <= F10; }

// The US layout: runs of keys with consecutive scan codes, unshifted and shifted.
struct KeyRun {
    std::uint8_t first_scan;
    std::string_view plain;
    std::string_view shifted;
};
inline constexpr std::array<KeyRun, 4> US_LAYOUT = {{
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
}};
// The scan code of the key that types the printable ASCII character `c` on a US keyboard, 0 for none.
constexpr std::uint8_t us_scan(char c)
{
    if (c == ' ') return SPACE;
    for (const KeyRun& run : US_LAYOUT)
        for (const std::string_view keys : {run.plain, run.shifted}) {
            const auto at = keys.find(c);
            if (at != std::string_view::npos) return static_cast<std::uint8_t>(run.first_scan + at);
        }
    return 0;
}
// What the key at US place `scan` types, with Shift or without; 0 for a place that types nothing.
constexpr char us_character(std::uint8_t scan, bool shifted)
{
    if (scan == SPACE) return ' ';
    for (const KeyRun& run : US_LAYOUT)
        if (scan >= run.first_scan && scan < run.first_scan + run.plain.size())
            return (shifted ? run.shifted : run.plain)[scan - run.first_scan];
    return 0;
}

// The keypad as on a PC with NumLock on: the digits, the point and the operators with the keypad's
// scan codes. With NumLock off its digits are the cursor and editing keys of their places.
inline constexpr std::array<KeyEvent, 10> KEYPAD_DIGITS = {{{INS, '0'},
                                                            {END, '1'},
                                                            {DOWN, '2'},
                                                            {PGDN, '3'},
                                                            {LEFT, '4'},
                                                            {CENTRE, '5'},
                                                            {RIGHT, '6'},
                                                            {HOME, '7'},
                                                            {UP, '8'},
                                                            {PGUP, '9'}}};
inline constexpr KeyEvent KEYPAD_DOT = {DEL, '.'}, KEYPAD_ENTER = {ENTER, 13};
// Alt+Enter, an extended key (as an enhanced keyboard's BIOS gives it): no character, so no Enter.
inline constexpr KeyEvent ALT_ENTER = {ENTER, 0};
inline constexpr KeyEvent KEYPAD_ADD = {KEYPAD_PLUS, '+'}, KEYPAD_SUBTRACT = {KEYPAD_MINUS, '-'},
                          KEYPAD_MULTIPLY = {KEYPAD_STAR, '*'}, KEYPAD_DIVIDE = {KEYPAD_SLASH, '/'};
// A keypad digit key (0 to 9) as NumLock has it: the digit, or its place's cursor key.
constexpr KeyEvent keypad_digit(int digit, bool num_lock)
{
    const KeyEvent key = KEYPAD_DIGITS[static_cast<std::size_t>(digit)];
    return num_lock ? key : KeyEvent{key.scan, 0};
}

}  // namespace platform::scan
