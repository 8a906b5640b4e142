// One table of keys, tried against every front-end's translation: the terminal (what curses reads),
// the window (SDL's key events) and the web page (the browser's keydown) give the same PC key.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/common/front_end.h"
#include "host/terminal/curses_wide.h"
#include "host/terminal/key_translate.h"
#include "host/web/browser_keys.h"
#include "host/window/window_keys.h"
#include "platform/scan_codes.h"

namespace {

using host::CursesInput;
using platform::KeyEvent;
using namespace host::web;

// Wide curses tells function keys from characters, and the flag keeps that difference: KEY_UP is
// 259, which as a character would be the letter U+0103.
CursesInput code(int c) { return {true, static_cast<std::uint32_t>(c)}; }
CursesInput chr(char32_t c) { return {false, static_cast<std::uint32_t>(c)}; }
// Either a key of its own or the start of a longer sequence; what follows it in the list decides
// which.
constexpr char32_t ESC = 27;

// What the terminal makes of the inputs that curses reads at once: a key, or an ESC and the rest.
std::optional<KeyEvent> terminal_key(const std::vector<CursesInput>& inputs)
{
    // Only a character 27 opens a sequence. Any other first input is a whole key, and inputs after
    // it are not looked at. The list must not be empty, since front() needs an element.
    if (inputs.front().function_key || inputs.front().code != ESC) return host::translate_key(inputs.front());
    host::EscapeSequence sequence;
    // The ESC itself is not fed, so the index starts at 1. For ESC, O, q the sequence is offered O
    // and then q, unless take refuses one. A lone ESC feeds nothing, and finish alone must then
    // give Esc, 1/27.
    for (std::size_t i = 1; i < inputs.size(); ++i)
        if (!sequence.take(inputs[i])) break;
    // Asked however the loop ended, by a refusal or because the inputs ran out.
    return sequence.finish().key;
}

std::optional<KeyEvent> window_key(const host::window::KeyPress& press)
{
    // Drops by_place. The text-reading test checks that too, so it calls translate_press itself.
    return host::window::translate_press(press).key;
}

std::optional<KeyEvent> page_key(const BrowserKeyDown& event)
{
    const BrowserKeys keys = translate_key_down(event);
    // One page event gives a list of keys. None and several both come back as no key, so a doubled
    // key fails its row instead of passing on its first entry.
    if (keys.keys.size() != 1) return std::nullopt;
    return keys.keys.front();
}

// Both sides of a check pass through here, so a failure prints readable codes and two keys match
// only if scan code and character both do: {16, 'q'} becomes 16/113.
std::string shown(const std::optional<KeyEvent>& key)
{
    // A text with no slash, which no real key can produce, so a missing key never equals one.
    if (!key) return "no key";
    return std::to_string(key->scan) + "/" + std::to_string(key->ch);
}

// One key as each of the three front-ends receives it, with the single answer they must share.
struct KeyRow {
    const char* what;
    KeyEvent pc;
    // At least one input. Several of them are one key press that the terminal sends as a sequence.
    std::vector<CursesInput> terminal;
    // SDL's place of the key, then the symbol the layout gives it, then the modifiers. The rows of
    // the first table leave out the last value, which the text-reading rows set to true.
    host::window::KeyPress window;
    // The browser's code names the place and its key the typed character or the key's name; the
    // modifier bits follow.
    BrowserKeyDown page;
};

// Terminals number modified function keys on from the plain ones, twelve to a set: Shift+F1 is
// KEY_F(13), 1 + 12, and Alt+F1 is KEY_F(49), 1 + 48. The keypad in application mode sends ESC O
// and a letter, p for 0 and so on, so 5 is u. A keypad digit keeps its scan code whatever NumLock
// says and only the character changes: 76/'5' with it on, 76/0 with it off.
TEST(FrontEndKeys, EveryFrontEndGivesThePcKeyOfTheTable)
{
    namespace scan = platform::scan;
    // The rows with Alt and a digit expect the same key as the function key of that number, with
    // the digit 0 standing for 10.
    const auto alt_f = [](int n) { return scan::function_key(n); };
    // clang-format off
    const KeyRow rows[] = {
        {"Alt+1 is F1", alt_f(1), {chr(ESC), chr('1')}, {SDL_SCANCODE_1, SDLK_1, KMOD_LALT}, {"Digit1", "1", BROWSER_ALT}},
        {"Alt+5 is F5", alt_f(5), {chr(ESC), chr('5')}, {SDL_SCANCODE_5, SDLK_5, KMOD_LALT}, {"Digit5", "5", BROWSER_ALT}},
        {"Alt+9 is F9", alt_f(9), {chr(ESC), chr('9')}, {SDL_SCANCODE_9, SDLK_9, KMOD_LALT}, {"Digit9", "9", BROWSER_ALT}},
        {"Alt+0 is F10", alt_f(10), {chr(ESC), chr('0')}, {SDL_SCANCODE_0, SDLK_0, KMOD_LALT}, {"Digit0", "0", BROWSER_ALT}},
        {"F1", {59, 0}, {code(KEY_F(1))}, {SDL_SCANCODE_F1, SDLK_F1, 0}, {"F1", "F1", 0}},
        {"F10", {68, 0}, {code(KEY_F(10))}, {SDL_SCANCODE_F10, SDLK_F10, 0}, {"F10", "F10", 0}},
        {"F12", {134, 0}, {code(KEY_F(12))}, {SDL_SCANCODE_F12, SDLK_F12, 0}, {"F12", "F12", 0}},
        {"Shift+F1", {84, 0}, {code(KEY_F(13))}, {SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT}, {"F1", "F1", BROWSER_SHIFT}},
        {"Alt+F1", {104, 0}, {code(KEY_F(49))}, {SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT}, {"F1", "F1", BROWSER_ALT}},
        {"keypad 1, NumLock on", {79, '1'}, {chr(ESC), chr('O'), chr('q')}, {SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM},
         {"Numpad1", "1", BROWSER_NUM_LOCK}},
        {"keypad 5, NumLock on", {76, '5'}, {chr(ESC), chr('O'), chr('u')}, {SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM},
         {"Numpad5", "5", BROWSER_NUM_LOCK}},
        {"keypad 0, NumLock on", {82, '0'}, {chr(ESC), chr('O'), chr('p')}, {SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NUM},
         {"Numpad0", "0", BROWSER_NUM_LOCK}},
        {"keypad 5, NumLock off", {76, 0}, {code(KEY_BEG)}, {SDL_SCANCODE_KP_5, SDLK_KP_5, 0}, {"Numpad5", "Clear", 0}},
        {"keypad 8, NumLock off", {72, 0}, {code(KEY_UP)}, {SDL_SCANCODE_KP_8, SDLK_KP_8, 0}, {"Numpad8", "ArrowUp", 0}},
        {"keypad point, NumLock on", {83, '.'}, {chr(ESC), chr('O'), chr('n')},
         {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM}, {"NumpadDecimal", ".", BROWSER_NUM_LOCK}},
        {"keypad +", {78, '+'}, {chr(ESC), chr('O'), chr('k')}, {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NUM},
         {"NumpadAdd", "+", BROWSER_NUM_LOCK}},
        {"keypad Enter", {28, 13}, {chr(ESC), chr('O'), chr('M')}, {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0},
         {"NumpadEnter", "Enter", 0}},
        {"Enter", {28, 13}, {chr('\r')}, {SDL_SCANCODE_RETURN, SDLK_RETURN, 0}, {"Enter", "Enter", 0}},
        {"Tab", {15, 9}, {chr('\t')}, {SDL_SCANCODE_TAB, SDLK_TAB, 0}, {"Tab", "Tab", 0}},
        {"Shift+Tab", {15, 0}, {code(KEY_BTAB)}, {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT}, {"Tab", "Tab", BROWSER_SHIFT}},
        {"Backspace", {14, 8}, {chr(127)}, {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0}, {"Backspace", "Backspace", 0}},
        {"Esc", {1, 27}, {chr(ESC)}, {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0}, {"Escape", "Escape", 0}},
        {"Ctrl-C", {46, 3}, {chr(3)}, {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL}, {"KeyC", "c", BROWSER_CTRL}},
        {"Home", {71, 0}, {code(KEY_HOME)}, {SDL_SCANCODE_HOME, SDLK_HOME, 0}, {"Home", "Home", 0}},
        {"Q, a note", {16, 'q'}, {chr('q')}, {SDL_SCANCODE_Q, SDLK_q, 0}, {"KeyQ", "q", 0}},
        {"Shift+Q", {16, 'Q'}, {chr('Q')}, {SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT}, {"KeyQ", "Q", BROWSER_SHIFT}},
        {"Shift+, is <", {51, '<'}, {chr('<')}, {SDL_SCANCODE_COMMA, SDLK_COMMA, KMOD_LSHIFT}, {"Comma", "<", BROWSER_SHIFT}},
        {"space, a rest", {57, ' '}, {chr(' ')}, {SDL_SCANCODE_SPACE, SDLK_SPACE, 0}, {"Space", " ", 0}},
    };
    // clang-format on
    for (const KeyRow& row : rows) {
        // EXPECT goes on after a failure, so one wrong front-end does not hide the other two or
        // the rows that follow.
        EXPECT_EQ(shown(terminal_key(row.terminal)), shown(row.pc)) << row.what << ", in the terminal";
        EXPECT_EQ(shown(window_key(row.window)), shown(row.pc)) << row.what << ", in the window";
        EXPECT_EQ(shown(page_key(row.page)), shown(row.pc)) << row.what << ", in the web page";
    }
}

// The window and the page read keys by place: on another layout the picture's keys stay where the
// picture shows them, and the rest come as the layout types them.
TEST(FrontEndKeys, TheWindowAndThePageTakeThePicturesKeysByPlaceOnAnyLayout)
{
    // One press as the window and the page receive it, with one answer for both. Plain keys of the
    // picture go by place, but Ctrl goes by the layout's letter: Ctrl+a at Q's place is 30/1, the
    // A key, and not Q's 16.
    struct Row {
        const char* what;
        host::window::KeyPress window;
        // The é row shows how the two differ in form: SDL gives the symbol 0xE9, the page the
        // UTF-8 bytes C3 A9 of the same character. Both must still end as 3/'2', the key of the
        // place.
        BrowserKeyDown page;
        std::optional<KeyEvent> pc;  // nothing: the text the layout types brings the key
    };
    // clang-format off
    const Row rows[] = {
        {"AZERTY a at Q's place", {SDL_SCANCODE_Q, SDLK_a, 0}, {"KeyQ", "a", 0}, KeyEvent{16, 'q'}},
        {"AZERTY Ctrl+a at Q's place", {SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL}, {"KeyQ", "a", BROWSER_CTRL}, KeyEvent{30, 1}},
        {"QWERTZ z at Y's place", {SDL_SCANCODE_Y, SDLK_z, 0}, {"KeyY", "z", 0}, KeyEvent{21, 'y'}},
        {"AZERTY é at 2's place", {SDL_SCANCODE_2, 0xE9, 0}, {"Digit2", "\xC3\xA9", 0}, KeyEvent{3, '2'}},
        {"Alt with a letter", {SDL_SCANCODE_Q, SDLK_q, KMOD_LALT}, {"KeyQ", "q", BROWSER_ALT}, std::nullopt},
        {"Alt+Enter, no Enter", {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT}, {"Enter", "Enter", BROWSER_ALT}, KeyEvent{28, 0}},
    };
    // clang-format on
    for (const Row& row : rows) {
        // A row that expects nothing is compared as text like the others, so a key that should not
        // have come fails it and prints its codes.
        EXPECT_EQ(shown(window_key(row.window)), shown(row.pc)) << row.what << ", in the window";
        EXPECT_EQ(shown(page_key(row.page)), shown(row.pc)) << row.what << ", in the web page";
    }
    // A key the picture does not show types the layout's character in the page (the window's
    // comes in SDL's text event, host/window/window_keys.h).
    EXPECT_EQ(shown(page_key({"KeyM", ",", 0})), shown(KeyEvent{51, ','}));
    // Here place and character agree on J's scan code 36. In the check before it they do not: the
    // comma typed at M's place must take the comma key's 51.
    EXPECT_EQ(shown(page_key({"KeyJ", "j", 0})), shown(KeyEvent{36, 'j'}));
    // Without the Meta flag this event is an ordinary Q, 16/'q', so the flag alone must make the
    // page leave it.
    EXPECT_FALSE(translate_key_down({"KeyQ", "q", BROWSER_META}).taken) << "the desktop's shortcuts stay its own";
}

// While the program reads text, every key that types text is its text, in the user's layout (on
// AZERTY "a" at Q's place, "&" at 1's); keys that type none keep their place's key.
TEST(FrontEndKeys, WhileTheProgramReadsTextTheKeysThatTypeTextAreTheirText)
{
    // The two front-ends need separate answers here: in the window the character comes in an event
    // of its own, so a press may give nothing, while the page's one event already holds the text.
    struct Row {
        const char* what;
        host::window::KeyPress window;
        std::optional<KeyEvent> pc;  // nothing: the text the layout types is the key
        BrowserKeyDown page;         // the same key in the page, whose event brings its text
        // The scan code follows the character and not the place: & typed at 1's place is 8, the 7
        // key, because that key types & on a US keyboard.
        KeyEvent page_pc;
    };
    namespace scan = platform::scan;
    // clang-format off
    const Row rows[] = {
        {"AZERTY a at Q's place", {SDL_SCANCODE_Q, SDLK_a, 0, true}, std::nullopt, {"KeyQ", "a", 0, true}, {30, 'a'}},
        {"AZERTY & at 1's place", {SDL_SCANCODE_1, SDLK_AMPERSAND, 0, true}, std::nullopt, {"Digit1", "&", 0, true}, {8, '&'}},
        {"AZERTY Shift with 1's place", {SDL_SCANCODE_1, SDLK_AMPERSAND, KMOD_LSHIFT, true}, std::nullopt,
         {"Digit1", "1", BROWSER_SHIFT, true}, {2, '1'}},
        {"QWERTZ z at Y's place", {SDL_SCANCODE_Y, SDLK_z, 0, true}, std::nullopt, {"KeyY", "z", 0, true}, {44, 'z'}},
        {"the space bar", {SDL_SCANCODE_SPACE, SDLK_SPACE, 0, true}, std::nullopt, {"Space", " ", 0, true}, {57, ' '}},
        {"Enter", {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, true}, KeyEvent{28, 13}, {"Enter", "Enter", 0, true}, {28, 13}},
        {"Backspace", {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, true}, KeyEvent{14, 8},
         {"Backspace", "Backspace", 0, true}, {14, 8}},
        {"Esc", {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, true}, KeyEvent{1, 27}, {"Escape", "Escape", 0, true}, {1, 27}},
        {"F7", {SDL_SCANCODE_F7, SDLK_F7, 0, true}, scan::function_key(7), {"F7", "F7", 0, true}, scan::function_key(7)},
        {"Alt+1 is F1", {SDL_SCANCODE_1, SDLK_AMPERSAND, KMOD_LALT, true}, scan::function_key(1),
         {"Digit1", "&", BROWSER_ALT, true}, scan::function_key(1)},
        {"AZERTY Ctrl+a at Q's place", {SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL, true}, KeyEvent{30, 1},
         {"KeyQ", "a", BROWSER_CTRL, true}, {30, 1}},
        {"keypad 5, NumLock on", {SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM, true}, KeyEvent{76, '5'},
         {"Numpad5", "5", BROWSER_NUM_LOCK, true}, {76, '5'}},
    };
    // clang-format on
    for (const Row& row : rows) {
        // The whole result is kept, because by_place is checked as well as the key.
        const host::PlaceResult result = host::window::translate_press(row.window);
        EXPECT_EQ(shown(result.key), shown(row.pc)) << row.what << ", in the window";
        // The flag must be set exactly when the press itself gave the key. Unset beside a key, the
        // text of the same press could count as a second key; set without one, the typed letter
        // would be lost.
        EXPECT_EQ(result.by_place, row.pc.has_value()) << row.what << ": whether its text is dropped";
        EXPECT_EQ(shown(page_key(row.page)), shown(row.page_pc)) << row.what << ", in the web page";
    }
}

// What the page's screen shows, touched or clicked, is the key that a US keyboard's key gives.
TEST(FrontEndKeys, ATouchedKeyOfThePageIsTheKeyboardsKey)
{
    // A capital here names the unshifted key, so 'Q' pairs with a plain q event. '<' and '}' are
    // shifted characters and pair with events that hold Shift.
    const std::pair<char, BrowserKeyDown> rows[] = {
        {'Q', {"KeyQ", "q", 0}},
        {'1', {"Digit1", "1", 0}},
        {'\t', {"Tab", "Tab", 0}},
        {'\r', {"Enter", "Enter", 0}},
        {'\\', {"Backslash", "\\", 0}},
        {'[', {"BracketLeft", "[", 0}},
        {'A', {"KeyA", "a", 0}},
        {'B', {"KeyB", "b", 0}},
        {';', {"Semicolon", ";", 0}},
        {'\'', {"Quote", "'", 0}},
        {'`', {"Backquote", "`", 0}},
        {'<', {"Comma", "<", BROWSER_SHIFT}},
        {'}', {"BracketRight", "}", BROWSER_SHIFT}},
    };
    // The expected key comes from the page's keydown translation and not from written codes, so
    // touching and typing are held to each other.
    for (const auto& [key, event] : rows) EXPECT_EQ(shown(touched_key(key)), shown(page_key(event))) << event.code;
    for (int f = 1; f <= 10; ++f)
        EXPECT_EQ(shown(touched_function_key(f)), shown(page_key({"F" + std::to_string(f), "", 0}))) << "F" << f;
}

// The keys the front-ends answer themselves, the same rule for all: the key that closes the card
// then does what it always does (F12 again only closes it).
TEST(HostKeys, TheKeyThatClosesTheCardDoesWhatItAlwaysDoes)
{
    using Action = host::HostKeys::Action;
    using Answer = host::HostKeys::Answer;
    // A control character is its letter's number in the alphabet, 12 for L and 26 for Z, beside
    // the scan code of that letter's key.
    const KeyEvent f12 = platform::scan::function_key(12), f11 = platform::scan::function_key(11), q = {16, 'q'},
                   ctrl_l = {38, 12}, ctrl_z = {44, 26}, alt_enter = platform::scan::ALT_ENTER;
    // Each front-end names one ability, so that F11 and Ctrl-Z can be tried both with and without
    // what they need.
    const host::HostAbilities terminal = {.shell = true}, window = {.full_screen = true};
    struct Row {
        const char* what;
        host::HostAbilities front_end;
        KeyEvent second;
        Answer answer;  // to the key after F12
    };
    // Each answer here begins with true, while F12 opening the card and the note after it get
    // false: the flag goes with a key that arrives while the card is up. A key whose ability is
    // absent goes to the program.
    const Row rows[] = {
        {"a note", terminal, q, {true, Action::program}},
        {"F12 again", terminal, f12, {true, Action::nothing}},
        {"Ctrl-L", window, ctrl_l, {true, Action::repaint}},
        {"Ctrl-Z with a shell", terminal, ctrl_z, {true, Action::suspend}},
        {"Ctrl-Z without one", window, ctrl_z, {true, Action::program}},
        {"F11 with a full screen", window, f11, {true, Action::full_screen}},
        {"Alt+Enter with a full screen", window, alt_enter, {true, Action::full_screen}},
        {"F11 without one", terminal, f11, {true, Action::program}},
    };
    for (const Row& row : rows) {
        // Built anew for each row, because the object remembers whether the card is up.
        host::HostKeys keys(row.front_end);
        EXPECT_EQ(keys.answer(f12), (Answer{false, Action::show_card})) << row.what;
        EXPECT_TRUE(keys.card_shown()) << row.what;
        // This call both answers and closes the card, so card_shown has to be read before it and
        // again after it.
        EXPECT_EQ(keys.answer(row.second), row.answer) << row.what;
        EXPECT_FALSE(keys.card_shown()) << row.what;
        // The flag lasts for one key: with the card gone, a note is the program's again and gets
        // false.
        EXPECT_EQ(keys.answer(q), (Answer{false, Action::program})) << row.what << ", then a note";
    }
}

}  // namespace
