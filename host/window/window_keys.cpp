/*
 * Turns one SDL key press into the description of a PC key that the common rule works on. A press
 * is looked up by its scancode in constant tables, which yield a place on the PC keyboard, a
 * function key number or a keypad mark. The modifier bits, the layout's letter and the
 * text-reading flag are then added, and place_key decides the result. Nothing is kept between
 * presses, so each result rests on its KeyPress alone.
 */
#include "host/window/window_keys.h"

#include <array>
#include <utility>

#include "platform/scan_codes.h"

namespace host::window {
namespace {

namespace scan = platform::scan;

// SDL's places of the main keys, by what they type on a US keyboard.
// clang-format off
constexpr std::array<std::pair<SDL_Scancode, char>, 48> MAIN_KEYS = {{
    {SDL_SCANCODE_1, '1'}, {SDL_SCANCODE_2, '2'}, {SDL_SCANCODE_3, '3'}, {SDL_SCANCODE_4, '4'},
    {SDL_SCANCODE_5, '5'}, {SDL_SCANCODE_6, '6'}, {SDL_SCANCODE_7, '7'}, {SDL_SCANCODE_8, '8'},
    {SDL_SCANCODE_9, '9'}, {SDL_SCANCODE_0, '0'}, {SDL_SCANCODE_MINUS, '-'}, {SDL_SCANCODE_EQUALS, '='},
    {SDL_SCANCODE_Q, 'q'}, {SDL_SCANCODE_W, 'w'}, {SDL_SCANCODE_E, 'e'}, {SDL_SCANCODE_R, 'r'},
    {SDL_SCANCODE_T, 't'}, {SDL_SCANCODE_Y, 'y'}, {SDL_SCANCODE_U, 'u'}, {SDL_SCANCODE_I, 'i'},
    {SDL_SCANCODE_O, 'o'}, {SDL_SCANCODE_P, 'p'}, {SDL_SCANCODE_LEFTBRACKET, '['}, {SDL_SCANCODE_RIGHTBRACKET, ']'},
    {SDL_SCANCODE_A, 'a'}, {SDL_SCANCODE_S, 's'}, {SDL_SCANCODE_D, 'd'}, {SDL_SCANCODE_F, 'f'},
    {SDL_SCANCODE_G, 'g'}, {SDL_SCANCODE_H, 'h'}, {SDL_SCANCODE_J, 'j'}, {SDL_SCANCODE_K, 'k'},
    {SDL_SCANCODE_L, 'l'}, {SDL_SCANCODE_SEMICOLON, ';'}, {SDL_SCANCODE_APOSTROPHE, '\''}, {SDL_SCANCODE_GRAVE, '`'},
    {SDL_SCANCODE_BACKSLASH, '\\'}, {SDL_SCANCODE_NONUSBACKSLASH, '\\'}, {SDL_SCANCODE_Z, 'z'}, {SDL_SCANCODE_X, 'x'},
    {SDL_SCANCODE_C, 'c'}, {SDL_SCANCODE_V, 'v'}, {SDL_SCANCODE_B, 'b'}, {SDL_SCANCODE_N, 'n'},
    {SDL_SCANCODE_M, 'm'}, {SDL_SCANCODE_COMMA, ','}, {SDL_SCANCODE_PERIOD, '.'}, {SDL_SCANCODE_SLASH, '/'},
}};
// The keys that type no text, and the keypad, by their PC scan codes.
constexpr std::array<std::pair<SDL_Scancode, std::uint8_t>, 15> OTHER_KEYS = {{
    {SDL_SCANCODE_SPACE, scan::SPACE}, {SDL_SCANCODE_RETURN, scan::ENTER}, {SDL_SCANCODE_RETURN2, scan::ENTER},
    {SDL_SCANCODE_TAB, scan::TAB}, {SDL_SCANCODE_BACKSPACE, scan::BACKSPACE}, {SDL_SCANCODE_ESCAPE, scan::ESC},
    {SDL_SCANCODE_HOME, scan::HOME}, {SDL_SCANCODE_UP, scan::UP}, {SDL_SCANCODE_PAGEUP, scan::PGUP},
    {SDL_SCANCODE_LEFT, scan::LEFT}, {SDL_SCANCODE_RIGHT, scan::RIGHT}, {SDL_SCANCODE_END, scan::END},
    {SDL_SCANCODE_DOWN, scan::DOWN}, {SDL_SCANCODE_PAGEDOWN, scan::PGDN}, {SDL_SCANCODE_INSERT, scan::INS},
}};
// These share scan codes with the separate keys: keypad 8 and the Up arrow both give scan::UP.
// They need their own table so that place_of can mark them as keypad.
constexpr std::array<std::pair<SDL_Scancode, std::uint8_t>, 16> KEYPAD_KEYS = {{
    {SDL_SCANCODE_KP_0, scan::INS}, {SDL_SCANCODE_KP_1, scan::END}, {SDL_SCANCODE_KP_2, scan::DOWN},
    {SDL_SCANCODE_KP_3, scan::PGDN}, {SDL_SCANCODE_KP_4, scan::LEFT}, {SDL_SCANCODE_KP_5, scan::CENTRE},
    {SDL_SCANCODE_KP_6, scan::RIGHT}, {SDL_SCANCODE_KP_7, scan::HOME}, {SDL_SCANCODE_KP_8, scan::UP},
    {SDL_SCANCODE_KP_9, scan::PGUP}, {SDL_SCANCODE_KP_PERIOD, scan::DEL}, {SDL_SCANCODE_KP_ENTER, scan::ENTER},
    {SDL_SCANCODE_KP_PLUS, scan::KEYPAD_PLUS}, {SDL_SCANCODE_KP_MINUS, scan::KEYPAD_MINUS},
    {SDL_SCANCODE_KP_MULTIPLY, scan::KEYPAD_STAR}, {SDL_SCANCODE_KP_DIVIDE, scan::KEYPAD_SLASH},
}};
// clang-format on

// Where the key stands, as the common rule knows places.
PlacePress place_of(SDL_Scancode sc)
{
    PlacePress press;
    if (sc == SDL_SCANCODE_DELETE) press.place = scan::DEL;
    // SDL numbers F1 to F12 without a gap, so the distance from F1 gives the number: F10 is 9 past
    // F1, plus 1 makes 10. F13 and above do not follow on from F12 and stay out of the range.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) press.function = sc - SDL_SCANCODE_F1 + 1;
    // No scancode stands in two of the tables, so the searches can run in any order and at most
    // one entry matches.
    for (const auto& [scancode, us] : MAIN_KEYS)
        if (scancode == sc) press.place = scan::us_scan(us);
    for (const auto& [scancode, code] : OTHER_KEYS)
        if (scancode == sc) press.place = code;
    for (const auto& [scancode, code] : KEYPAD_KEYS)
        if (scancode == sc) {
            press.place = code;
            press.keypad = true;
        }
    // A key found nowhere, such as Shift pressed by itself, leaves with the defaults of
    // PlacePress.
    return press;
}

}  // namespace

PlaceResult translate_press(const KeyPress& press)
{
    PlacePress place = place_of(press.scancode);
    // Each mask joins the left and right keys' bits, so either one sets the flag.
    place.shift = (press.modifiers & KMOD_SHIFT) != 0;
    place.ctrl = (press.modifiers & KMOD_CTRL) != 0;
    place.alt = (press.modifiers & KMOD_ALT) != 0;
    // Caps Lock and Num Lock bits tell whether the lock is on, not whether its key is held down.
    place.caps_lock = (press.modifiers & KMOD_CAPS) != 0;
    place.num_lock = (press.modifiers & KMOD_NUM) != 0;
    // The range test keeps the cast lossless, as SDLK_a to SDLK_z are the ASCII codes 97 to 122.
    // On a French layout the key in the US Q place arrives with SDLK_a, so the place is that of q
    // while layout_letter is 'a'.
    if (press.keycode >= SDLK_a && press.keycode <= SDLK_z) place.layout_letter = static_cast<char>(press.keycode);
    place.text = press.text;
    return place_key(place);
}

}  // namespace host::window
