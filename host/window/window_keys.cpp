#include "host/window/window_keys.h"

#include <array>
#include <cctype>

#include "host/terminal/key_translate.h"

namespace host::window {
namespace {

// PC scan codes (keyboard BIOS, set 1).
constexpr std::uint8_t SCAN_ESC = 1, SCAN_BACKSPACE = 14, SCAN_TAB = 15, SCAN_ENTER = 28, SCAN_F1 = 59, SCAN_F11 = 133,
                       SCAN_SHIFT_F1 = 84, SCAN_CTRL_F1 = 94, SCAN_ALT_F1 = 104;

struct Position {
    SDL_Scancode scancode;
    char plain;    // what the key types on a US keyboard
    char shifted;  // and with Shift
};

// The keys that follow their position: those of the keyboard picture (notes, octaves, note values,
// dynamics, tempo, rest).
// clang-format off
constexpr std::array<Position, 40> POSITIONS = {{
    {SDL_SCANCODE_1, '1', '!'}, {SDL_SCANCODE_2, '2', '@'}, {SDL_SCANCODE_4, '4', '$'},
    {SDL_SCANCODE_5, '5', '%'}, {SDL_SCANCODE_6, '6', '^'}, {SDL_SCANCODE_8, '8', '*'},
    {SDL_SCANCODE_9, '9', '('}, {SDL_SCANCODE_MINUS, '-', '_'}, {SDL_SCANCODE_EQUALS, '=', '+'},
    {SDL_SCANCODE_Q, 'q', 'Q'}, {SDL_SCANCODE_W, 'w', 'W'}, {SDL_SCANCODE_E, 'e', 'E'},
    {SDL_SCANCODE_R, 'r', 'R'}, {SDL_SCANCODE_T, 't', 'T'}, {SDL_SCANCODE_Y, 'y', 'Y'},
    {SDL_SCANCODE_U, 'u', 'U'}, {SDL_SCANCODE_I, 'i', 'I'}, {SDL_SCANCODE_O, 'o', 'O'},
    {SDL_SCANCODE_P, 'p', 'P'}, {SDL_SCANCODE_LEFTBRACKET, '[', '{'}, {SDL_SCANCODE_RIGHTBRACKET, ']', '}'},
    {SDL_SCANCODE_BACKSLASH, '\\', '|'}, {SDL_SCANCODE_NONUSBACKSLASH, '\\', '|'},
    {SDL_SCANCODE_A, 'a', 'A'}, {SDL_SCANCODE_S, 's', 'S'}, {SDL_SCANCODE_D, 'd', 'D'},
    {SDL_SCANCODE_F, 'f', 'F'}, {SDL_SCANCODE_G, 'g', 'G'}, {SDL_SCANCODE_H, 'h', 'H'},
    {SDL_SCANCODE_K, 'k', 'K'}, {SDL_SCANCODE_L, 'l', 'L'}, {SDL_SCANCODE_SEMICOLON, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, '\'', '"'}, {SDL_SCANCODE_GRAVE, '`', '~'},
    {SDL_SCANCODE_Z, 'z', 'Z'}, {SDL_SCANCODE_X, 'x', 'X'}, {SDL_SCANCODE_C, 'c', 'C'},
    {SDL_SCANCODE_V, 'v', 'V'}, {SDL_SCANCODE_B, 'b', 'B'}, {SDL_SCANCODE_COMMA, ',', '<'},
}};
// clang-format on
constexpr Position FULL_STOP = {SDL_SCANCODE_PERIOD, '.', '>'};
constexpr Position SPACE = {SDL_SCANCODE_SPACE, ' ', ' '};

// clang-format off
constexpr std::array<std::pair<SDL_Scancode, std::uint8_t>, 13> EDITING_KEYS = {{
    {SDL_SCANCODE_HOME, 71}, {SDL_SCANCODE_UP, 72}, {SDL_SCANCODE_PAGEUP, 73}, {SDL_SCANCODE_LEFT, 75},
    {SDL_SCANCODE_RIGHT, 77}, {SDL_SCANCODE_END, 79}, {SDL_SCANCODE_DOWN, 80}, {SDL_SCANCODE_PAGEDOWN, 81},
    {SDL_SCANCODE_INSERT, 82}, {SDL_SCANCODE_DELETE, 83}, {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_F12, SCAN_F11 + 1}, {SDL_SCANCODE_F11, SCAN_F11},
}};
// clang-format on

std::optional<Position> position_of(SDL_Scancode scancode)
{
    for (const Position& p : POSITIONS)
        if (p.scancode == scancode) return p;
    if (scancode == FULL_STOP.scancode) return FULL_STOP;
    if (scancode == SPACE.scancode) return SPACE;
    return std::nullopt;
}

platform::KeyEvent character(char c) { return *translate_key({false, static_cast<unsigned char>(c)}); }

// F1-F10 with Shift, Ctrl or Alt have scan codes of their own, which the program does not take.
platform::KeyEvent function_key(int n, std::uint16_t modifiers)
{
    int first = SCAN_F1;
    if (modifiers & KMOD_ALT)
        first = SCAN_ALT_F1;
    else if (modifiers & KMOD_CTRL)
        first = SCAN_CTRL_F1;
    else if (modifiers & KMOD_SHIFT)
        first = SCAN_SHIFT_F1;
    return platform::KeyEvent{static_cast<std::uint8_t>(first + n - 1), 0};
}

}  // namespace

PressResult translate_press(const KeyPress& press)
{
    const bool shift = (press.modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (press.modifiers & KMOD_CTRL) != 0;
    const SDL_Scancode sc = press.scancode;
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
        return {function_key(sc - SDL_SCANCODE_F1 + 1, press.modifiers), true};
    switch (sc) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER: return {platform::KeyEvent{SCAN_ENTER, 13}, true};
    case SDL_SCANCODE_TAB: return {platform::KeyEvent{SCAN_TAB, static_cast<std::uint8_t>(shift ? 0 : 9)}, true};
    case SDL_SCANCODE_BACKSPACE: return {platform::KeyEvent{SCAN_BACKSPACE, 8}, true};
    case SDL_SCANCODE_ESCAPE: return {platform::KeyEvent{SCAN_ESC, 27}, true};
    default: break;
    }
    for (const auto& [scancode, scan] : EDITING_KEYS)
        if (scancode == sc) return {platform::KeyEvent{scan, 0}, true};
    // Ctrl with a letter of the user's layout: its control code (Ctrl-C is 3).
    if (ctrl && press.keycode >= SDLK_a && press.keycode <= SDLK_z)
        return {character(static_cast<char>(press.keycode - SDLK_a + 1)), true};
    if (ctrl) return {std::nullopt, true};  // nothing else typed with Ctrl is a key here
    if (const auto p = position_of(sc)) {
        const bool letter = std::isalpha(static_cast<unsigned char>(p->plain)) != 0;
        const bool caps = letter && (press.modifiers & KMOD_CAPS) != 0;
        return {character(shift != caps ? p->shifted : p->plain), true};
    }
    return {};  // its text event, if any, brings the key
}

std::vector<platform::KeyEvent> translate_text(std::string_view utf8)
{
    std::vector<platform::KeyEvent> keys;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const int more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        ++at;
        if (more < 0) continue;  // a stray continuation byte
        auto code = static_cast<std::uint32_t>(more == 0 ? lead : lead & (0x3Fu >> more));
        for (int i = 0; i < more && at < utf8.size(); ++i, ++at)
            code = code << 6 | (static_cast<unsigned char>(utf8[at]) & 0x3Fu);
        if (code < 32 || code == 127) continue;  // text brings characters, never control keys
        if (const auto key = translate_key({false, code})) keys.push_back(*key);
    }
    return keys;
}

}  // namespace host::window
