#include "host/terminal/key_translate.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/common/pc_keys.h"
#include "host/terminal/curses_wide.h"
#include "platform/scan_codes.h"

namespace host {

using platform::KeyEvent;

namespace {

namespace scan = platform::scan;
using scan::BACKSPACE, scan::CENTRE, scan::DEL, scan::DOWN, scan::END, scan::ENTER, scan::HOME, scan::INS, scan::LEFT,
    scan::PGDN, scan::PGUP, scan::RIGHT, scan::SPACE, scan::TAB, scan::UP;

constexpr KeyEvent scan_only(std::uint8_t code) { return {code, 0}; }

// Function key n of curses (xterm numbering: F13-F24 are Shift+F1-F12, F25-F36 Ctrl, F37-F48
// Ctrl+Shift, F49-F60 Alt, F61-F63 Alt+Shift) as the PC's F-key with its modifier.
std::optional<KeyEvent> function_key(int n)
{
    if (n < 1 || n > 63) return std::nullopt;
    constexpr std::array<scan::Modifier, 6> BY_GROUP = {scan::Modifier::none, scan::Modifier::shift,
                                                        scan::Modifier::ctrl, scan::Modifier::ctrl,
                                                        scan::Modifier::alt,  scan::Modifier::alt};
    return scan::function_key((n - 1) % 12 + 1, BY_GROUP[static_cast<std::size_t>((n - 1) / 12)]);
}

// clang-format off
constexpr std::array<std::pair<int, std::uint8_t>, 24> CURSES_KEYS = {{
    {KEY_UP, UP}, {KEY_DOWN, DOWN}, {KEY_LEFT, LEFT}, {KEY_RIGHT, RIGHT},
    {KEY_HOME, HOME}, {KEY_END, END}, {KEY_PPAGE, PGUP}, {KEY_NPAGE, PGDN},
    {KEY_IC, INS}, {KEY_DC, DEL},
    // Shift with a cursor key: the PC reports the key itself.
    {KEY_SR, UP}, {KEY_SF, DOWN}, {KEY_SLEFT, LEFT}, {KEY_SRIGHT, RIGHT},
    {KEY_SHOME, HOME}, {KEY_SEND, END}, {KEY_SPREVIOUS, PGUP},
    {KEY_SNEXT, PGDN}, {KEY_SIC, INS}, {KEY_SDC, DEL},
    // Begin is what a keypad without NumLock sends for its 5, like the cursor keys it sends.
    {KEY_BEG, CENTRE}, {KEY_FIND, HOME}, {KEY_SELECT, END},
    {KEY_BTAB, TAB},  // Shift+Tab: scan code 15, character 0
}};
// clang-format on

// The keypad as on a PC with NumLock on (platform/scan_codes.h). Terminals in application keypad
// mode send its keys as ESC O and a letter, and terminfo names some of them; whatever it names, a
// keypad key types what is printed on it.
using scan::KEYPAD_DIGITS, scan::KEYPAD_DOT, scan::KEYPAD_ENTER;
constexpr KeyEvent KEYPAD_PLUS = scan::KEYPAD_ADD, KEYPAD_MINUS = scan::KEYPAD_SUBTRACT,
                   KEYPAD_STAR = scan::KEYPAD_MULTIPLY, KEYPAD_SLASH = scan::KEYPAD_DIVIDE;
constexpr KeyEvent KEYPAD_COMMA = {51, ','};  // the comma key's place

constexpr std::array<std::pair<int, KeyEvent>, 6> CURSES_KEYPAD = {{
    {KEY_A1, KEYPAD_DIGITS[7]},
    {KEY_A3, KEYPAD_DIGITS[9]},
    {KEY_B2, KEYPAD_DIGITS[5]},
    {KEY_C1, KEYPAD_DIGITS[1]},
    {KEY_C3, KEYPAD_DIGITS[3]},
    {KEY_ENTER, KEYPAD_ENTER},
}};

std::optional<KeyEvent> curses_key(int code)
{
    if (code == KEY_BACKSPACE) return KeyEvent{BACKSPACE, 8};
    for (const auto& [curses, key] : CURSES_KEYPAD)
        if (curses == code) return key;
    if (code >= KEY_F(1) && code <= KEY_F(63)) return function_key(code - KEY_F0);
    for (const auto& [curses, pc_scan] : CURSES_KEYS)
        if (curses == code) return scan_only(pc_scan);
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
// clang-format off
constexpr std::array<ModifiedKey, 10> MODIFIED_KEYS = {{
    {"kUP", UP, 152, 141},     {"kDN", DOWN, 160, 145},  {"kLFT", LEFT, 155, 115},
    {"kRIT", RIGHT, 157, 116}, {"kHOM", HOME, 151, 119}, {"kEND", END, 159, 117},
    {"kPRV", PGUP, 153, 132},  {"kNXT", PGDN, 161, 118}, {"kIC", INS, 162, 146},
    {"kDC", DEL, 163, 147},
}};
// clang-format on

// Keypad keys that curses knows only by name, in application keypad mode.
// clang-format off
constexpr std::array<std::pair<std::string_view, KeyEvent>, 12> KEYPAD_NAMES = {{
    {"ka2", KEYPAD_DIGITS[8]}, {"kb1", KEYPAD_DIGITS[4]}, {"kb3", KEYPAD_DIGITS[6]},
    {"kc2", KEYPAD_DIGITS[2]}, {"kp5", KEYPAD_DIGITS[5]}, {"kpZRO", KEYPAD_DIGITS[0]},
    {"kpDOT", KEYPAD_DOT},     {"kpADD", KEYPAD_PLUS},    {"kpSUB", KEYPAD_MINUS},
    {"kpMUL", KEYPAD_STAR},    {"kpDIV", KEYPAD_SLASH},   {"kpCMA", KEYPAD_COMMA},
}};
// clang-format on

// The key of a modified cursor or editing key: xterm's modifier parameter m is 1 + the sum of
// Shift 1, Alt 2, Ctrl 4.
KeyEvent modified(const ModifiedKey& key, std::uint32_t m)
{
    if (m >= 5 && m <= 8) return scan_only(key.ctrl);
    if (m == 3 || m == 4) return scan_only(key.alt);
    return scan_only(key.plain);
}

// F1 ... F12 (n 1 to 12) with xterm's modifier parameter, in curses' numbering.
std::optional<KeyEvent> modified_function_key(std::uint32_t n, std::uint32_t m)
{
    if (n < 1 || n > 12) return function_key(static_cast<int>(n));  // beyond F12: no modifier groups
    const std::uint32_t group = m >= 5 && m <= 8 ? 2 : m == 3 || m == 4 ? 4 : m == 2 ? 1 : 0;
    return function_key(static_cast<int>(n + 12 * group));
}

// Alt with a key that has a character byte: no character; Alt with F1 ... F12: their Alt codes.
KeyEvent with_alt(KeyEvent key)
{
    if (const auto f_key = scan::alt_function_key(key)) return *f_key;
    return scan_only(key.scan);
}

const ModifiedKey& modified_key(std::string_view stem)
{
    for (const ModifiedKey& key : MODIFIED_KEYS)
        if (key.stem == stem) return key;
    return MODIFIED_KEYS[0];  // only ever asked for the stems of the table
}

// The final byte of ESC [ ... or ESC O ... for the cursor keys.
std::optional<std::string_view> cursor_stem(char final)
{
    switch (final) {
    case 'A': return "kUP";
    case 'B': return "kDN";
    case 'C': return "kRIT";
    case 'D': return "kLFT";
    case 'H': return "kHOM";
    case 'F': return "kEND";
    default: return std::nullopt;
    }
}

// ESC [ p ; m ~ : the editing keys and the function keys by the number p.
std::optional<KeyEvent> tilde_key(std::uint32_t p, std::uint32_t m)
{
    constexpr std::array<std::string_view, 9> EDITING = {"",     "kHOM", "kIC",  "kDC", "kEND",
                                                         "kPRV", "kNXT", "kHOM", "kEND"};
    if (p >= 1 && p <= 8) return modified(modified_key(EDITING[p]), m);
    // The function keys' numbers skip 16, 22, 27 and 30.
    constexpr std::array<std::uint8_t, 35> F_BY_NUMBER = {0,  0,  0,  0, 0,  0,  0, 0,  0,  0,  0, 1,
                                                          2,  3,  4,  5, 0,  6,  7, 8,  9,  10, 0, 11,
                                                          12, 13, 14, 0, 15, 16, 0, 17, 18, 19, 20};
    if (p < F_BY_NUMBER.size() && F_BY_NUMBER[p] != 0) return modified_function_key(F_BY_NUMBER[p], m);
    return std::nullopt;
}

std::optional<KeyEvent> csi_key(char final, std::uint32_t p, std::uint32_t m)
{
    if (final == '~') return tilde_key(p, m);
    if (const auto stem = cursor_stem(final)) return modified(modified_key(*stem), m);
    if (final >= 'P' && final <= 'S') return modified_function_key(static_cast<std::uint32_t>(final - 'P' + 1), m);
    if (final == 'Z') return scan_only(TAB);  // Shift+Tab
    if (final == 'E' || final == 'G') return scan_only(CENTRE);
    return std::nullopt;
}

// ESC O x: the application cursor keys, F1-F4 and the application keypad.
std::optional<KeyEvent> ss3_key(char final, std::uint32_t m)
{
    if (const auto stem = cursor_stem(final)) return modified(modified_key(*stem), m);
    if (final >= 'P' && final <= 'S') return modified_function_key(static_cast<std::uint32_t>(final - 'P' + 1), m);
    if (final >= 'p' && final <= 'y') return KEYPAD_DIGITS[final - 'p'];
    switch (final) {
    case 'M': return KEYPAD_ENTER;
    case 'E': return KEYPAD_DIGITS[5];
    case 'j': return KEYPAD_STAR;
    case 'k': return KEYPAD_PLUS;
    case 'l': return KEYPAD_COMMA;
    case 'm': return KEYPAD_MINUS;
    case 'n': return KEYPAD_DOT;
    case 'o': return KEYPAD_SLASH;
    case 'X': return character_key('=');
    case 'I': return KeyEvent{TAB, 9};
    case ' ': return KeyEvent{SPACE, ' '};
    default: return std::nullopt;
    }
}

constexpr std::uint32_t ESC = 27;
// Longer parameters than any key's are no key's; the sequence is still taken to its end.
constexpr std::uint32_t MAX_PARAMETER = 1000;

}  // namespace

std::optional<KeyEvent> translate_key(CursesInput input)
{
    if (input.function_key) return curses_key(static_cast<int>(input.code));
    return host::character_key(input.code);
}

bool EscapeSequence::take(CursesInput next)
{
    const std::uint32_t c = next.code;
    const bool byte = !next.function_key && c < 128;
    const auto finish_with = [&](std::optional<KeyEvent> key, std::optional<CursesInput> back = std::nullopt) {
        key_ = key;
        given_back_ = back;
        state_ = State::Done;
        return false;
    };
    switch (state_) {
    case State::Start:
        if (next.function_key) {
            // Alt with a key that curses knew; a resize or a mouse event is no key of the ESC's.
            if (const auto key = translate_key(next)) return finish_with(with_alt(*key));
            return finish_with(KeyEvent{1, ESC}, next);
        }
        if (c == '[') return (state_ = State::Csi), true;
        if (c == 'O') return (state_ = State::Ss3), true;
        if (const auto f_key = scan::alt_digit_key(static_cast<char>(c))) return finish_with(f_key);
        if (c >= 128) return finish_with(KeyEvent{0, 0});  // Alt with a character outside ASCII
        if (c == 8 || c == 9 || c == 10 || c == 13 || c >= 32) return finish_with(with_alt(character_key(c)));
        return finish_with(KeyEvent{1, ESC}, next);  // ESC, Ctrl-C...: keys of their own
    case State::Csi:
    case State::Ss3:
        if (byte && c >= 0x20 && c <= 0x3F) {
            ++length_;
            if (c >= '0' && c <= '9') {
                std::uint32_t& value = parameter_index_ == 0 ? first_parameter_ : modifier_;
                value = std::min(value * 10 + (c - '0'), MAX_PARAMETER);
            } else if (c == ';') {
                ++parameter_index_;
                modifier_ = 0;
            } else {
                intermediate_ = true;  // private parameters and intermediates: no key's
            }
            return true;
        }
        if (byte && c >= 0x40 && c <= 0x7E) {
            if (state_ == State::Csi && c == '[' && length_ == 0) return (state_ = State::LinuxF), true;
            if (intermediate_ || parameter_index_ > 1) return finish_with(std::nullopt);
            const auto final = static_cast<char>(c);
            // ESC O 5 P and the like carry only the modifier.
            const std::uint32_t m = state_ == State::Ss3 ? first_parameter_ : modifier_;
            const std::uint32_t p = first_parameter_ == 0 ? 1 : first_parameter_;
            return finish_with(state_ == State::Csi ? csi_key(final, p, m) : ss3_key(final, m));
        }
        return finish_with(std::nullopt, next);  // broken off: what came is dropped, `next` is a key
    case State::LinuxF:
        // The Linux console's F1 ... F5: ESC [ [ A ... ESC [ [ E.
        if (byte && c >= 'A' && c <= 'E') return finish_with(function_key(static_cast<int>(c - 'A' + 1)));
        if (byte && c >= 0x20 && c <= 0x7E) return finish_with(std::nullopt);
        return finish_with(std::nullopt, next);
    case State::Done: break;
    }
    return false;
}

EscapeSequence::Result EscapeSequence::finish() const
{
    switch (state_) {
    case State::Start: return {KeyEvent{1, ESC}, std::nullopt};
    // Nothing after the [ or the O: Alt with that key.
    case State::Csi: return {length_ == 0 ? std::optional(with_alt(character_key('['))) : std::nullopt, std::nullopt};
    case State::Ss3: return {length_ == 0 ? std::optional(with_alt(character_key('O'))) : std::nullopt, std::nullopt};
    case State::LinuxF: return {std::nullopt, std::nullopt};
    case State::Done: break;
    }
    return {key_, given_back_};
}

std::optional<KeyEvent> translate_key_name(std::string_view name)
{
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

}  // namespace host
