#include "host/terminal/key_translate.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/terminal/curses_wide.h"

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
constexpr std::uint8_t SCAN_HOME = 71, SCAN_UP = 72, SCAN_PGUP = 73, SCAN_LEFT = 75, SCAN_CENTRE = 76, SCAN_RIGHT = 77,
                       SCAN_END = 79, SCAN_DOWN = 80, SCAN_PGDN = 81, SCAN_INS = 82, SCAN_DEL = 83;

constexpr KeyEvent scan_only(std::uint8_t scan) { return {scan, 0}; }

// The US layout: runs of keys with consecutive scan codes, unshifted and shifted.
struct KeyRun {
    std::uint8_t first_scan;
    std::string_view plain;
    std::string_view shifted;
};
// clang-format off
constexpr std::array<KeyRun, 4> US_LAYOUT = {{
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
}};
// clang-format on

// Scan code of the key that types the printable ASCII character `c`.
constexpr std::uint8_t ascii_scan(char c)
{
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
std::optional<KeyEvent> control_key(std::uint32_t code)
{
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

std::optional<KeyEvent> character_key(std::uint32_t code)
{
    if (code < 32 || code == 127) return control_key(code);
    if (code < 127) return KeyEvent{ASCII_SCANS[code], static_cast<std::uint8_t>(code)};
    // The program takes only ASCII, and codes 129-138 would be its F1-F10: a character typed
    // outside ASCII (u umlaut, e acute on an AZERTY 2 key) is a key without a character byte.
    return KeyEvent{0, 0};
}

// Function key n of curses (xterm numbering: F13-F24 are Shift+F1-F12, F25-F36 Ctrl, F37-F48
// Ctrl+Shift, F49-F60 Alt, F61-F63 Alt+Shift) as the PC's F-key with its modifier.
std::optional<KeyEvent> function_key(int n)
{
    if (n < 1 || n > 63) return std::nullopt;
    const int key = (n - 1) % 12;  // 0 = F1
    const int group = (n - 1) / 12;
    // Scan codes of F1 (F1-F10 run on from there) and of F11 (F12 follows), by modifier.
    struct Codes {
        int f1;
        int f11;
    };
    constexpr std::array<Codes, 3> BY_MODIFIER = {{{SCAN_F1, 133}, {84, 135}, {94, 137}}};
    constexpr Codes ALT = {104, 139};
    const Codes codes = group == 0 ? BY_MODIFIER[0] : group == 1 ? BY_MODIFIER[1] : group <= 3 ? BY_MODIFIER[2] : ALT;
    const int scan = key < 10 ? codes.f1 + key : codes.f11 + key - 10;
    return scan_only(static_cast<std::uint8_t>(scan));
}

// clang-format off
constexpr std::array<std::pair<int, std::uint8_t>, 24> CURSES_KEYS = {{
    {KEY_UP, SCAN_UP}, {KEY_DOWN, SCAN_DOWN}, {KEY_LEFT, SCAN_LEFT}, {KEY_RIGHT, SCAN_RIGHT},
    {KEY_HOME, SCAN_HOME}, {KEY_END, SCAN_END}, {KEY_PPAGE, SCAN_PGUP}, {KEY_NPAGE, SCAN_PGDN},
    {KEY_IC, SCAN_INS}, {KEY_DC, SCAN_DEL},
    // Shift with a cursor key: the PC reports the key itself.
    {KEY_SR, SCAN_UP}, {KEY_SF, SCAN_DOWN}, {KEY_SLEFT, SCAN_LEFT}, {KEY_SRIGHT, SCAN_RIGHT},
    {KEY_SHOME, SCAN_HOME}, {KEY_SEND, SCAN_END}, {KEY_SPREVIOUS, SCAN_PGUP},
    {KEY_SNEXT, SCAN_PGDN}, {KEY_SIC, SCAN_INS}, {KEY_SDC, SCAN_DEL},
    // Begin is what a keypad without NumLock sends for its 5, like the cursor keys it sends.
    {KEY_BEG, SCAN_CENTRE}, {KEY_FIND, SCAN_HOME}, {KEY_SELECT, SCAN_END},
    {KEY_BTAB, SCAN_TAB},  // Shift+Tab: scan code 15, character 0
}};
// clang-format on

// The keypad as on a PC with NumLock on: digits with the keypad's scan codes, the operators,
// Enter. Terminals in application keypad mode send these as ESC O and a letter, and terminfo
// names some of them; whatever it names, a keypad key types what is printed on it.
constexpr KeyEvent KEYPAD_DIGITS[10] = {{SCAN_INS, '0'},  {SCAN_END, '1'},    {SCAN_DOWN, '2'},  {SCAN_PGDN, '3'},
                                        {SCAN_LEFT, '4'}, {SCAN_CENTRE, '5'}, {SCAN_RIGHT, '6'}, {SCAN_HOME, '7'},
                                        {SCAN_UP, '8'},   {SCAN_PGUP, '9'}};
constexpr KeyEvent KEYPAD_ENTER = {SCAN_ENTER, 13};
constexpr KeyEvent KEYPAD_DOT = {SCAN_DEL, '.'};
constexpr KeyEvent KEYPAD_PLUS = {78, '+'}, KEYPAD_MINUS = {74, '-'}, KEYPAD_STAR = {55, '*'}, KEYPAD_SLASH = {53, '/'},
                   KEYPAD_COMMA = {51, ','};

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
    if (code == KEY_BACKSPACE) return KeyEvent{SCAN_BACKSPACE, 8};
    for (const auto& [curses, key] : CURSES_KEYPAD)
        if (curses == code) return key;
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
// clang-format off
constexpr std::array<ModifiedKey, 10> MODIFIED_KEYS = {{
    {"kUP", SCAN_UP, 152, 141},     {"kDN", SCAN_DOWN, 160, 145},  {"kLFT", SCAN_LEFT, 155, 115},
    {"kRIT", SCAN_RIGHT, 157, 116}, {"kHOM", SCAN_HOME, 151, 119}, {"kEND", SCAN_END, 159, 117},
    {"kPRV", SCAN_PGUP, 153, 132},  {"kNXT", SCAN_PGDN, 161, 118}, {"kIC", SCAN_INS, 162, 146},
    {"kDC", SCAN_DEL, 163, 147},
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
    if (key.ch == 0 && key.scan >= SCAN_F1 && key.scan < SCAN_F1 + 10)
        return scan_only(static_cast<std::uint8_t>(key.scan + 45));
    if (key.ch == 0 && (key.scan == 133 || key.scan == 134)) return scan_only(static_cast<std::uint8_t>(key.scan + 6));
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
    if (final == 'Z') return scan_only(SCAN_TAB);  // Shift+Tab
    if (final == 'E' || final == 'G') return scan_only(SCAN_CENTRE);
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
    case 'X': return KeyEvent{ASCII_SCANS['='], '='};
    case 'I': return KeyEvent{SCAN_TAB, 9};
    case ' ': return KeyEvent{SCAN_SPACE, ' '};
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
    return character_key(input.code);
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
        if (c >= '0' && c <= '9') return finish_with(function_key(c == '0' ? 10 : static_cast<int>(c - '0')));
        if (c >= 128) return finish_with(KeyEvent{0, 0});  // Alt with a character outside ASCII
        if (c == 8 || c == 9 || c == 10 || c == 13 || c >= 32) return finish_with(with_alt(*character_key(c)));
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
    case State::Csi: return {length_ == 0 ? std::optional(with_alt(*character_key('['))) : std::nullopt, std::nullopt};
    case State::Ss3: return {length_ == 0 ? std::optional(with_alt(*character_key('O'))) : std::nullopt, std::nullopt};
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
