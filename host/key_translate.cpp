#include "host/key_translate.h"

#include <array>
#include <utility>

#include "host/cp437.h"
#include "host/terminal_curses.h"

namespace host {

using platform::KeyEvent;

namespace {

// PC scan codes (keyboard BIOS, set 1) of the keys we meet more than once.
constexpr std::uint8_t SCAN_ESC = 1;
constexpr std::uint8_t SCAN_BACKSPACE = 14;
constexpr std::uint8_t SCAN_TAB = 15;
constexpr std::uint8_t SCAN_ENTER = 28;
constexpr std::uint8_t SCAN_SPACE = 57;
constexpr std::uint8_t SCAN_F1 = 59;
constexpr std::uint8_t SCAN_HOME = 71, SCAN_UP = 72, SCAN_PGUP = 73, SCAN_LEFT = 75,
                       SCAN_CENTRE = 76, SCAN_RIGHT = 77, SCAN_END = 79, SCAN_DOWN = 80,
                       SCAN_PGDN = 81, SCAN_INS = 82, SCAN_DEL = 83;

constexpr KeyEvent scan_only(std::uint8_t scan) { return {scan, 0}; }

// The US layout: runs of keys with consecutive scan codes, unshifted and shifted.
struct KeyRun {
    std::uint8_t first_scan;
    std::string_view plain;
    std::string_view shifted;
};
constexpr std::array<KeyRun, 4> US_LAYOUT = {{
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
}};

// Scan code of the key that types the printable ASCII character `c`.
constexpr std::uint8_t ascii_scan(char c) {
    if (c == ' ') return SCAN_SPACE;
    for (const KeyRun& run : US_LAYOUT) {
        for (const std::string_view keys : {run.plain, run.shifted}) {
            const auto at = keys.find(c);
            if (at != std::string_view::npos) return static_cast<std::uint8_t>(run.first_scan + at);
        }
    }
    return 0;
}

constexpr auto ASCII_SCANS = [] {
    std::array<std::uint8_t, 128> scans{};
    for (int c = ' '; c < 127; ++c) scans[static_cast<std::size_t>(c)] = ascii_scan(static_cast<char>(c));
    return scans;
}();
static_assert(ASCII_SCANS['a'] == 30 && ASCII_SCANS['M'] == 50 && ASCII_SCANS['0'] == 11);

// Ctrl+letter gives the letter's control code with the letter's scan code; a few more
// control codes come from Ctrl with punctuation keys.
std::optional<KeyEvent> control_key(std::uint32_t code) {
    switch (code) {
    case 8:
    case 127: return KeyEvent{SCAN_BACKSPACE, 8};
    case 9: return KeyEvent{SCAN_TAB, 9};
    case 10:
    case 13: return KeyEvent{SCAN_ENTER, 13};
    case 27: return KeyEvent{SCAN_ESC, 27};
    case 0: return KeyEvent{3, 0};  // Ctrl-@ is Ctrl-2 on a PC
    case 28: return KeyEvent{43, 28};
    case 29: return KeyEvent{27, 29};
    case 30: return KeyEvent{7, 30};
    case 31: return KeyEvent{12, 31};
    default: break;
    }
    if (code >= 1 && code <= 26) return KeyEvent{ASCII_SCANS['a' + code - 1], static_cast<std::uint8_t>(code)};
    return std::nullopt;
}

std::optional<KeyEvent> character_key(std::uint32_t code) {
    if (code < 32 || code == 127) return control_key(code);
    if (code < 127) return KeyEvent{ASCII_SCANS[code], static_cast<std::uint8_t>(code)};
    // The glyphs of codes 1-31 and 127 stay glyphs: typed, they would act as control keys.
    const auto pc = unicode_to_cp437(static_cast<char32_t>(code));
    if (!pc || *pc < 128) return std::nullopt;
    return KeyEvent{0, *pc};  // as the BIOS reports a character typed with Alt and the keypad
}

// Function key n of curses (xterm numbering: F13-F24 are Shift+F1-F12, F25-F36 Ctrl, F37-F48
// Ctrl+Shift, F49-F60 Alt, F61-F63 Alt+Shift) as the PC's F-key with its modifier.
std::optional<KeyEvent> function_key(int n) {
    if (n < 1 || n > 63) return std::nullopt;
    const int key = (n - 1) % 12;  // 0 = F1
    const int group = (n - 1) / 12;
    // Scan codes of F1 (F1-F10 run on from there) and of F11 (F12 follows), by modifier.
    struct Codes { int f1; int f11; };
    constexpr std::array<Codes, 3> BY_MODIFIER = {{{SCAN_F1, 133}, {84, 135}, {94, 137}}};
    constexpr Codes ALT = {104, 139};
    const Codes codes = group == 0 ? BY_MODIFIER[0]
                      : group == 1 ? BY_MODIFIER[1]
                      : group <= 3 ? BY_MODIFIER[2]
                                   : ALT;
    const int scan = key < 10 ? codes.f1 + key : codes.f11 + key - 10;
    return scan_only(static_cast<std::uint8_t>(scan));
}

constexpr std::array<std::pair<int, std::uint8_t>, 29> CURSES_KEYS = {{
    {KEY_UP, SCAN_UP}, {KEY_DOWN, SCAN_DOWN}, {KEY_LEFT, SCAN_LEFT}, {KEY_RIGHT, SCAN_RIGHT},
    {KEY_HOME, SCAN_HOME}, {KEY_END, SCAN_END}, {KEY_PPAGE, SCAN_PGUP}, {KEY_NPAGE, SCAN_PGDN},
    {KEY_IC, SCAN_INS}, {KEY_DC, SCAN_DEL},
    // Shift with a cursor key: the PC reports the key itself.
    {KEY_SR, SCAN_UP}, {KEY_SF, SCAN_DOWN}, {KEY_SLEFT, SCAN_LEFT}, {KEY_SRIGHT, SCAN_RIGHT},
    {KEY_SHOME, SCAN_HOME}, {KEY_SEND, SCAN_END}, {KEY_SPREVIOUS, SCAN_PGUP},
    {KEY_SNEXT, SCAN_PGDN}, {KEY_SIC, SCAN_INS}, {KEY_SDC, SCAN_DEL},
    // The keypad in application mode.
    {KEY_A1, SCAN_HOME}, {KEY_A3, SCAN_PGUP}, {KEY_B2, SCAN_CENTRE}, {KEY_C1, SCAN_END},
    {KEY_C3, SCAN_PGDN}, {KEY_BEG, SCAN_CENTRE}, {KEY_FIND, SCAN_HOME}, {KEY_SELECT, SCAN_END},
    {KEY_BTAB, SCAN_TAB},  // Shift+Tab: scan code 15, character 0
}};

std::optional<KeyEvent> curses_key(int code) {
    switch (code) {
    case KEY_ENTER: return KeyEvent{SCAN_ENTER, 13};
    case KEY_BACKSPACE: return KeyEvent{SCAN_BACKSPACE, 8};
    default: break;
    }
    if (code >= KEY_F(1) && code <= KEY_F(63)) return function_key(code - KEY_F0);
    for (const auto& [curses, scan] : CURSES_KEYS)
        if (curses == code) return scan_only(scan);
    return std::nullopt;
}

// xterm's modified cursor keys: name stem, then the PC scan codes without a modifier (or
// with Shift), with Alt and with Ctrl.
struct ModifiedKey {
    std::string_view stem;
    std::uint8_t plain;
    std::uint8_t alt;
    std::uint8_t ctrl;
};
constexpr std::array<ModifiedKey, 10> MODIFIED_KEYS = {{
    {"kUP", SCAN_UP, 152, 141},     {"kDN", SCAN_DOWN, 160, 145},  {"kLFT", SCAN_LEFT, 155, 115},
    {"kRIT", SCAN_RIGHT, 157, 116}, {"kHOM", SCAN_HOME, 151, 119}, {"kEND", SCAN_END, 159, 117},
    {"kPRV", SCAN_PGUP, 153, 132},  {"kNXT", SCAN_PGDN, 161, 118}, {"kIC", SCAN_INS, 162, 146},
    {"kDC", SCAN_DEL, 163, 147},
}};

// Keypad keys that curses knows only by name, in application keypad mode.
constexpr std::array<std::pair<std::string_view, KeyEvent>, 11> KEYPAD_NAMES = {{
    {"ka2", {SCAN_UP, 0}},   {"kb1", {SCAN_LEFT, 0}}, {"kb3", {SCAN_RIGHT, 0}},
    {"kc2", {SCAN_DOWN, 0}}, {"kpZRO", {SCAN_INS, 0}}, {"kpDOT", {SCAN_DEL, 0}},
    {"kpADD", {78, '+'}},    {"kpSUB", {74, '-'}},    {"kpMUL", {55, '*'}},
    {"kpDIV", {53, '/'}},    {"kpCMA", {51, ','}},
}};

} // namespace

std::optional<KeyEvent> translate_key(CursesInput input) {
    if (input.function_key) return curses_key(static_cast<int>(input.code));
    return character_key(input.code);
}

std::optional<KeyEvent> translate_after_escape(CursesInput next) {
    if (next.function_key || next.code < '0' || next.code > '9') return std::nullopt;
    const int digit = static_cast<int>(next.code - '0');
    return function_key(digit == 0 ? 10 : digit);
}

std::optional<KeyEvent> translate_key_name(std::string_view name) {
    for (const auto& [keypad, key] : KEYPAD_NAMES)
        if (name == keypad) return key;
    // xterm's modifier digit: 2 Shift, 3 Alt, 4 Alt+Shift, 5 Ctrl, 6 Ctrl+Shift, 7 Ctrl+Alt, 8 all.
    if (name.size() < 2) return std::nullopt;
    const char modifier = name.back();
    if (modifier < '2' || modifier > '8') return std::nullopt;
    name.remove_suffix(1);
    for (const ModifiedKey& key : MODIFIED_KEYS) {
        if (name != key.stem) continue;
        if (modifier >= '5') return scan_only(key.ctrl);
        if (modifier >= '3') return scan_only(key.alt);
        return scan_only(key.plain);
    }
    return std::nullopt;
}

} // namespace host
