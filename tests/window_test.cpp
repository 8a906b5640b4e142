// The window front-end: the glyph table, the VGA picture, the keys, and a real SDL window on SDL's
// offscreen video driver showing the start-up screen pixel for pixel.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "core/command_loop.h"
#include "host/common/key_card.h"
#include "host/common/vga_font.h"
#include "host/common/vga_picture.h"
#include "host/window/window.h"
#include "host/window/window_keys.h"
#include "tests/harness.h"
#include "tests/window_picture.h"

namespace velmaro {
namespace {

using platform::KeyEvent;
using namespace host::window;

TEST(VgaFont, BlocksAndBlanksAreTheGlyphsOfTheirCodes)
{
    struct Case {
        int code;
        std::uint8_t every_row;
    };
    // The full block, the half blocks of the keyboard picture, and the three blank codes.
    for (const Case c : {Case{219, 0xFF}, Case{221, 0xF0}, Case{222, 0x0F}, Case{0, 0}, Case{32, 0}, Case{255, 0}}) {
        for (int row = 0; row < 16; ++row)
            EXPECT_EQ(VGA_FONT[static_cast<std::size_t>(c.code)][static_cast<std::size_t>(row)], c.every_row)
                << "code " << c.code << " row " << row;
    }
}

TEST(VgaFont, EveryCodeButTheBlanksHasAGlyphOfItsOwn)
{
    std::set<std::array<std::uint8_t, 16>> glyphs;
    for (int code = 0; code < 256; ++code) {
        const auto& glyph = VGA_FONT[static_cast<std::size_t>(code)];
        const bool blank = code == 0 || code == 32 || code == 255;
        const bool empty = glyph == std::array<std::uint8_t, 16>{};
        EXPECT_EQ(empty, blank) << "code " << code;
        if (!blank) {
            EXPECT_TRUE(glyphs.insert(glyph).second) << "code " << code << " has another code's glyph";
        }
    }
}

TEST(VgaPicture, CursorShapesOfTheBios)
{
    struct Case {
        std::uint16_t shape;
        CursorLines lines;
    };
    // clang-format off
    const Case cases[] = {
        {0x0607, {true, 14, 15}},   // the underline of an 8-line cell, at the 16-line cell's bottom
        {0x2607, {}},               // bit 5 of the start line hides it
        {0x0007, {true, 1, 15}},    // a block, scaled
        {0x0D0E, {true, 13, 14}},   // already a 16-line shape
        {0x0F0E, {}},               // start below the end: no cursor on a VGA
    };
    // clang-format on
    for (const Case& c : cases) {
        const CursorLines got = cursor_lines(c.shape);
        EXPECT_EQ(got, c.lines) << std::hex << "shape 0x" << c.shape << ": " << got.shown << " " << got.first << "-"
                                << got.last;
    }
}

TEST(VgaPicture, TheCardIsACentredReverseVideoBoxOverTheCells)
{
    // The screen's cells as text, one string of code page 437 per row.
    const auto rows_of = [](const std::vector<platform::Cell>& cells, int top, int left, int count, int width) {
        std::vector<std::string> rows;
        for (int row = top; row < top + count; ++row) {
            std::string text;
            for (int column = left; column < left + width; ++column)
                text += static_cast<char>(cells[static_cast<std::size_t>(row * 80 + column)].ch);
            rows.push_back(text);
        }
        return rows;
    };
    std::vector<platform::Cell> cells(2000, platform::Cell{'.', 7});
    put_card(cells, {"ab", "cde"});
    // 7 x 4 in the middle: rows 10-13, columns 36-42; one cell round it stays as it was.
    EXPECT_EQ(rows_of(cells, 9, 35, 6, 9),
              (std::vector<std::string>{".........", ".\xDA\xC4\xC4\xC4\xC4\xC4\xBF.", ".\xB3 ab  \xB3.",
                                        ".\xB3 cde \xB3.", ".\xC0\xC4\xC4\xC4\xC4\xC4\xD9.", "........."}));
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            EXPECT_EQ(cells[static_cast<std::size_t>(row * 80 + column)].attr,
                      row >= 10 && row < 14 && column >= 36 && column < 43 ? 0x70 : 7)
                << row << "," << column;

    // A line wider than the screen is cut inside the box, which keeps its edges.
    std::vector<platform::Cell> wide(2000);
    put_card(wide, {std::string(100, 'x')});
    EXPECT_EQ(rows_of(wide, 11, 0, 3, 80)[1], "\xB3 " + std::string(77, 'x') + "\xB3");
    // The key card fits the screen without being cut.
    const CardBox box = card_box(host::key_card(host::FrontEndKind::window));
    EXPECT_LT(box.columns, 80);
    EXPECT_LT(box.rows, 25);
}

TEST(WindowPlacement, LargestWholeScaleCentred)
{
    struct Case {
        int width, height;
        Placement want;
    };
    const Case cases[] = {
        {720, 400, {1, 0, 0}},    {1000, 500, {1, 140, 50}},   {1440, 800, {2, 0, 0}},
        {1500, 900, {2, 30, 50}}, {2200, 1199, {2, 380, 199}}, {2160, 1200, {3, 0, 0}},
    };
    for (const Case& c : cases) {
        const Placement p = place_picture(c.width, c.height);
        EXPECT_EQ(p.scale, c.want.scale) << c.width << "x" << c.height;
        EXPECT_EQ(p.x, c.want.x) << c.width << "x" << c.height;
        EXPECT_EQ(p.y, c.want.y) << c.width << "x" << c.height;
    }
}

// Keys ------------------------------------------------------------------------------------------

TEST(WindowKeys, KeyEventsGiveTheirPcKeys)
{
    struct Case {
        const char* what;
        KeyPress press;
        std::optional<platform::KeyEvent> key;
        bool from_position;
    };
    // clang-format off
    const Case cases[] = {
        {"F1", {SDL_SCANCODE_F1, SDLK_F1, 0}, platform::KeyEvent{59, 0}, true},
        {"F10", {SDL_SCANCODE_F10, SDLK_F10, 0}, platform::KeyEvent{68, 0}, true},
        {"Shift+F1", {SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT}, platform::KeyEvent{84, 0}, true},
        {"Enter", {SDL_SCANCODE_RETURN, SDLK_RETURN, 0}, platform::KeyEvent{28, 13}, true},
        {"keypad Enter", {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0}, platform::KeyEvent{28, 13}, true},
        {"Tab", {SDL_SCANCODE_TAB, SDLK_TAB, 0}, platform::KeyEvent{15, 9}, true},
        {"Backspace", {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0}, platform::KeyEvent{14, 8}, true},
        {"Esc", {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0}, platform::KeyEvent{1, 27}, true},
        {"Home", {SDL_SCANCODE_HOME, SDLK_HOME, 0}, platform::KeyEvent{71, 0}, true},
        {"Ctrl-C", {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL}, platform::KeyEvent{46, 3}, true},
        {"note key Q", {SDL_SCANCODE_Q, SDLK_q, 0}, platform::KeyEvent{16, 'q'}, true},
        {"Shift+Q", {SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT}, platform::KeyEvent{16, 'Q'}, true},
        {"Caps Lock Q", {SDL_SCANCODE_Q, SDLK_q, KMOD_CAPS}, platform::KeyEvent{16, 'Q'}, true},
        {"Shift+[ is {", {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_RSHIFT}, platform::KeyEvent{26, '{'}, true},
        {"Shift+, is <", {SDL_SCANCODE_COMMA, SDLK_COMMA, KMOD_LSHIFT}, platform::KeyEvent{51, '<'}, true},
        {"space", {SDL_SCANCODE_SPACE, SDLK_SPACE, 0}, platform::KeyEvent{57, ' '}, true},
        // AZERTY: the key at Q's place types 'a', at W's 'z', at 2's 'é'; the picture shows Q, W, 2.
        {"AZERTY A at Q", {SDL_SCANCODE_Q, SDLK_a, 0}, platform::KeyEvent{16, 'q'}, true},
        {"AZERTY Z at W", {SDL_SCANCODE_W, SDLK_z, 0}, platform::KeyEvent{17, 'w'}, true},
        {"AZERTY é at 2", {SDL_SCANCODE_2, 0xE9, 0}, platform::KeyEvent{3, '2'}, true},
        // QWERTZ: Z at Y's place is the note key Y.
        {"QWERTZ Z at Y", {SDL_SCANCODE_Y, SDLK_z, 0}, platform::KeyEvent{21, 'y'}, true},
        // Keys the picture does not show come from their text.
        {"J", {SDL_SCANCODE_J, SDLK_j, 0}, std::nullopt, false},
        {"AZERTY , at M", {SDL_SCANCODE_M, SDLK_COMMA, 0}, std::nullopt, false},
        {"3", {SDL_SCANCODE_3, SDLK_3, 0}, std::nullopt, false},
        {"keypad 7", {SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM}, platform::KeyEvent{71, '7'}, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        const host::PlaceResult got = translate_press(c.press);
        EXPECT_EQ(got.by_place, c.from_position) << c.what;
        ASSERT_EQ(got.key.has_value(), c.key.has_value()) << c.what;
        if (!c.key) continue;
        EXPECT_EQ(got.key->scan, c.key->scan) << c.what;
        EXPECT_EQ(got.key->ch, c.key->ch) << c.what;
    }
}

TEST(WindowKeys, TextGivesAsciiAndNoCharacterBeyondIt)
{
    struct Case {
        const char* text;
        std::vector<std::uint8_t> chars;
    };
    // clang-format off
    const Case cases[] = {
        {"j", {'j'}},
        {"Mo", {'M', 'o'}},
        // Outside ASCII a key without a character: é would be 130, the program's F2.
        {"\xC3\xA9", {0}},            // é
        {"\xC3\x9F", {0}},            // ß
        {"\xE2\x82\xAC", {0}},        // the euro sign
        {"\x01", {}},                 // text never brings a control key
        {"\xE2\x99\xAB", {0}},        // a glyph of the control codes is no control key
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::uint8_t> got;
        for (const platform::KeyEvent k : translate_text(c.text)) got.push_back(k.ch);
        EXPECT_EQ(got, c.chars) << c.text;
    }
}

// A real window on the offscreen driver ----------------------------------------------------------

class OffscreenWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ::setenv("SDL_RENDER_DRIVER", "software", 1);
    }

    std::unique_ptr<Window> open(bool* second_close = nullptr)
    {
        WindowOptions options;
        options.blink = false;
        options.on_second_close = [second_close] {
            if (second_close) *second_close = true;
        };
        return std::make_unique<Window>(options);
    }

    // The picture as the window shows it, brought back to 1x (each scale x scale block one colour).
    static std::vector<std::uint32_t> shown_picture(Window& window)
    {
        int width = 0, height = 0;
        const std::vector<std::uint32_t> out = window.read_output(width, height);
        const Placement p = place_picture(width, height);
        std::vector<std::uint32_t> picture(static_cast<std::size_t>(PICTURE_WIDTH * PICTURE_HEIGHT));
        for (int y = 0; y < PICTURE_HEIGHT; ++y) {
            for (int x = 0; x < PICTURE_WIDTH; ++x) {
                const auto at = [&](int dx, int dy) {
                    return out[static_cast<std::size_t>((p.y + y * p.scale + dy) * width + p.x + x * p.scale + dx)];
                };
                const std::uint32_t colour = at(0, 0);
                for (int dy = 0; dy < p.scale; ++dy)
                    for (int dx = 0; dx < p.scale; ++dx)
                        if (at(dx, dy) != colour) ADD_FAILURE() << "pixel " << x << "," << y << " is not one block";
                picture[static_cast<std::size_t>(y * PICTURE_WIDTH + x)] = colour & 0x00FFFFFF;
            }
        }
        return picture;
    }

    static platform::ScreenView whole_view(const platform::Pc& pc)
    {
        platform::ScreenView view = pc.video().view();
        view.dirty_rows = (1u << platform::SCREEN_ROWS) - 1;
        return view;
    }

    // A window showing the start-up screen of `m`, no key waiting.
    std::unique_ptr<Window> open_showing(test::Machine& m)
    {
        m.start_quickly();
        auto window = open();
        window->present(whole_view(*m.pc));
        while (window->poll(0)) {}
        return window;
    }
};

TEST_F(OffscreenWindow, StartUpScreenIsEveryCellsGlyphInItsColours)
{
    const test::ScreenPicture want =
        test::read_screen_picture(std::string(VELMARO_SOURCE_DIR) + "/tests/startup_screen.txt");
    test::Machine m;
    m.start_quickly();
    ASSERT_EQ(test::screen_differences(want, test::video_cells(*m.pc)), "");

    auto window = open();
    window->present(whole_view(*m.pc));
    const std::vector<std::uint32_t> shown = shown_picture(*window);
    const std::vector<std::uint32_t> expected =
        test::expected_picture(want.cells, want.cursor_row, want.cursor_column, want.cursor_visible);
    EXPECT_EQ(test::picture_differences(expected, shown), "");
}

TEST_F(OffscreenWindow, AKeyChangesOnlyThePixelsOfTheCellsItChanged)
{
    test::Machine m;
    m.start_quickly();
    auto window = open();
    window->present(whole_view(*m.pc));
    const std::vector<platform::Cell> cells_before = test::video_cells(*m.pc);
    const auto cursor_before = m.pc->video().cursor(0);
    const std::vector<std::uint32_t> before = shown_picture(*window);

    m.press("H");  // octave 5: its indicator and the range marks move
    m.run_command_loop();
    const std::vector<platform::Cell> cells_after = test::video_cells(*m.pc);
    const auto cursor_after = m.pc->video().cursor(0);
    const std::uint64_t presents = window->presents();
    window->present(whole_view(*m.pc));
    EXPECT_EQ(window->presents(), presents + 1);
    const std::vector<std::uint32_t> after = shown_picture(*window);

    EXPECT_EQ(test::picture_differences(
                  test::expected_picture(cells_after, cursor_after.row, cursor_after.column, true), after),
              "");
    std::set<std::pair<int, int>> may_change = {{cursor_before.row, cursor_before.column},
                                                {cursor_after.row, cursor_after.column}};
    int changed_cells = 0;
    for (int i = 0; i < 2000; ++i) {
        if (cells_before[static_cast<std::size_t>(i)].ch == cells_after[static_cast<std::size_t>(i)].ch &&
            cells_before[static_cast<std::size_t>(i)].attr == cells_after[static_cast<std::size_t>(i)].attr)
            continue;
        may_change.insert({i / 80, i % 80});
        ++changed_cells;
    }
    EXPECT_GT(changed_cells, 0);
    int changed_pixels = 0;
    for (int y = 0; y < PICTURE_HEIGHT; ++y) {
        for (int x = 0; x < PICTURE_WIDTH; ++x) {
            const auto at = static_cast<std::size_t>(y * PICTURE_WIDTH + x);
            if (before[at] == after[at]) continue;
            ++changed_pixels;
            EXPECT_TRUE(may_change.count({y / CELL_HEIGHT, x / CELL_WIDTH}))
                << "pixel " << x << "," << y << " changed outside the changed cells";
        }
    }
    EXPECT_GT(changed_pixels, 0);

    // Nothing new: nothing presented.
    window->present(whole_view(*m.pc));
    EXPECT_EQ(window->presents(), presents + 1);
}

TEST_F(OffscreenWindow, BlackWhileVideoIsOffAndNoCursorWhileItIsHidden)
{
    test::Machine m;
    m.start_quickly();
    auto window = open();
    const std::vector<platform::Cell> cells = test::video_cells(*m.pc);
    const auto cursor = m.pc->video().cursor(0);
    platform::ScreenView view = whole_view(*m.pc);
    view.video_enabled = false;
    window->present(view);
    EXPECT_EQ(test::picture_differences(std::vector<std::uint32_t>(PICTURE_WIDTH * PICTURE_HEIGHT, 0),
                                        shown_picture(*window)),
              "");
    view.video_enabled = true;
    view.cursor_visible = false;
    view.cursor_shape = 0x2607;
    window->present(view);
    EXPECT_EQ(test::picture_differences(test::expected_picture(cells, cursor.row, cursor.column, false),
                                        shown_picture(*window)),
              "");
    view.cursor_visible = true;
    view.cursor_shape = 0x0607;
    window->present(view);
    EXPECT_EQ(test::picture_differences(test::expected_picture(cells, cursor.row, cursor.column, true),
                                        shown_picture(*window)),
              "");
}

TEST_F(OffscreenWindow, TheCursorBlinksEvery114MsAndAHiddenOneDoesNot)
{
    test::Machine m;
    m.start_quickly();
    std::uint64_t now_ms = 0;
    WindowOptions options;
    options.on_second_close = [] {};
    options.clock_ms = [&now_ms] { return now_ms; };
    Window window(options);
    platform::ScreenView view = whole_view(*m.pc);
    window.present(view);
    const std::vector<platform::Cell> cells = test::video_cells(*m.pc);
    const auto cursor = m.pc->video().cursor(0);
    const auto on = test::expected_picture(cells, cursor.row, cursor.column, true);
    const auto off = test::expected_picture(cells, cursor.row, cursor.column, false);
    EXPECT_EQ(test::picture_differences(on, shown_picture(window)), "");

    // 8 frames of 70 Hz on, 8 off: each change of phase is one present.
    const std::uint64_t presents = window.presents();
    struct Step {
        std::uint64_t at_ms;
        bool cursor_shown;
        std::uint64_t presents;
    };
    for (const Step step :
         {Step{113, true, 0}, Step{114, false, 1}, Step{200, false, 1}, Step{228, true, 2}, Step{342, false, 3}}) {
        now_ms = step.at_ms;
        window.poll(0);
        EXPECT_EQ(window.presents(), presents + step.presents) << step.at_ms << " ms";
        EXPECT_EQ(test::picture_differences(step.cursor_shown ? on : off, shown_picture(window)), "")
            << step.at_ms << " ms";
    }
    // A hidden cursor does not blink: nothing is presented.
    view.cursor_visible = false;
    view.cursor_shape = 0x2607;
    window.present(view);
    const std::uint64_t hidden = window.presents();
    for (const std::uint64_t at_ms : {456u, 570u, 684u}) {
        now_ms = at_ms;
        window.poll(0);
    }
    EXPECT_EQ(window.presents(), hidden);
}

TEST_F(OffscreenWindow, ResizedThePictureStaysSharpAndCentredAtAWholeScale)
{
    test::Machine m;
    m.start_quickly();
    auto window = open();
    window->present(whole_view(*m.pc));
    const auto cursor = m.pc->video().cursor(0);
    const std::vector<std::uint32_t> want =
        test::expected_picture(test::video_cells(*m.pc), cursor.row, cursor.column, true);
    SDL_SetWindowSize(SDL_GetWindowFromID(window->sdl_id()), 1500, 900);
    window->poll(0);  // takes the resize
    int width = 0, height = 0;
    const std::vector<std::uint32_t> out = window->read_output(width, height);
    ASSERT_EQ(width, 1500);
    ASSERT_EQ(height, 900);
    // Scale 2, 30 pixels of black at each side and 50 above and below.
    EXPECT_EQ(test::picture_differences(want, shown_picture(*window)), "");
    for (const auto& [x, y] : {std::pair{29, 450}, std::pair{1470, 450}, std::pair{750, 49}, std::pair{750, 850}})
        EXPECT_EQ(out[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF, 0u) << x << "," << y;
}

// Pushes a key as SDL would deliver it from the keyboard: the key event, then its text.
void push_key(SDL_Scancode scancode, SDL_Keycode keycode, const char* text)
{
    SDL_Event down = {};
    down.type = SDL_KEYDOWN;
    down.key.keysym.scancode = scancode;
    down.key.keysym.sym = keycode;
    SDL_PushEvent(&down);
    if (text == nullptr) return;
    SDL_Event typed = {};
    typed.type = SDL_TEXTINPUT;
    SDL_strlcpy(typed.text.text, text, sizeof typed.text.text);
    SDL_PushEvent(&typed);
}

void push_close(Window& window)
{
    SDL_Event close = {};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = window.sdl_id();
    SDL_PushEvent(&close);
}

std::vector<std::uint8_t> drain(Window& window)
{
    std::vector<std::uint8_t> chars;
    while (const auto key = window.poll(0)) chars.push_back(key->ch);
    return chars;
}

// While the program reads text every key that types some gives what it types; then the keys of
// the picture follow their places again.
TEST_F(OffscreenWindow, PositionKeysDropTheirTextOthersComeFromIt)
{
    auto window = open();
    drain(*window);
    const auto type_azerty = [] {
        push_key(SDL_SCANCODE_Q, SDLK_a, "a");      // the note key Q
        push_key(SDL_SCANCODE_M, SDLK_COMMA, ",");  // the comma, from its text
        push_key(SDL_SCANCODE_F3, SDLK_F3, nullptr);
        push_key(SDL_SCANCODE_SEMICOLON, SDLK_m, "m");  // the dynamics key ;
        push_key(SDL_SCANCODE_1, SDLK_AMPERSAND, "&");  // the note key 1
        push_key(SDL_SCANCODE_J, SDLK_j, "j");
        push_key(SDL_SCANCODE_RETURN, SDLK_RETURN, nullptr);
    };
    type_azerty();
    EXPECT_EQ(drain(*window), (std::vector<std::uint8_t>{'q', ',', 0, ';', '1', 'j', 13}));
    window->program_reads_text(true);
    type_azerty();
    EXPECT_EQ(drain(*window), (std::vector<std::uint8_t>{'a', ',', 0, 'm', '&', 'j', 13}));
    window->program_reads_text(false);
    type_azerty();
    EXPECT_EQ(drain(*window), (std::vector<std::uint8_t>{'q', ',', 0, ';', '1', 'j', 13}));
}

// Pushes a key event with modifiers and no text.
void push_down(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers)
{
    SDL_Event down = {};
    down.type = SDL_KEYDOWN;
    down.key.keysym = {scancode, keycode, modifiers, 0};
    SDL_PushEvent(&down);
}

void push_ctrl(SDL_Scancode scancode, SDL_Keycode keycode) { push_down(scancode, keycode, KMOD_LCTRL); }

TEST_F(OffscreenWindow, F12ShowsTheKeyCardUntilTheNextKeyWhichThenDoesWhatItAlwaysDoes)
{
    test::Machine m;
    auto window = open_showing(m);
    const std::vector<std::uint32_t> before = shown_picture(*window);
    const auto with_card = [&m] {
        std::vector<platform::Cell> cells = test::video_cells(*m.pc);
        put_card(cells, host::key_card(host::FrontEndKind::window));
        return test::expected_picture(cells, 0, 0, false);  // no cursor while the card shows
    };
    // Closed by a key taken from its position (Q, whose text follows), by one from its text (J),
    // both of which then reach the program, and by F12 again, which only closes it.
    struct Closing {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        const char* text;
        std::vector<std::uint8_t> program_gets;
    };
    for (const Closing& c : {Closing{SDL_SCANCODE_Q, SDLK_q, "q", {'q'}}, Closing{SDL_SCANCODE_J, SDLK_j, "j", {'j'}},
                             Closing{SDL_SCANCODE_F12, SDLK_F12, nullptr, {}}}) {
        const std::string what = c.text ? c.text : "F12";
        push_key(SDL_SCANCODE_F12, SDLK_F12, nullptr);
        EXPECT_EQ(drain(*window), std::vector<std::uint8_t>{}) << what;
        EXPECT_EQ(test::picture_differences(with_card(), shown_picture(*window)), "") << what;
        push_key(c.scancode, c.keycode, c.text);
        EXPECT_EQ(drain(*window), c.program_gets) << what;
        EXPECT_EQ(test::picture_differences(before, shown_picture(*window)), "") << what;
    }

    // The program draws while the card shows: the card stays on top, and its going shows the screen.
    push_key(SDL_SCANCODE_F12, SDLK_F12, nullptr);
    drain(*window);
    m.press("H");
    m.run_command_loop();
    window->present(whole_view(*m.pc));
    EXPECT_EQ(test::picture_differences(with_card(), shown_picture(*window)), "");
    push_key(SDL_SCANCODE_SPACE, SDLK_SPACE, " ");
    drain(*window);
    const auto cursor = m.pc->video().cursor(0);
    EXPECT_EQ(
        test::picture_differences(test::expected_picture(test::video_cells(*m.pc), cursor.row, cursor.column, true),
                                  shown_picture(*window)),
        "");

    // Ctrl-L paints the window afresh and is no key; Ctrl-Z, with no shell to suspend to, is the program's.
    push_ctrl(SDL_SCANCODE_L, SDLK_l);
    push_ctrl(SDL_SCANCODE_Z, SDLK_z);
    const std::uint64_t presents = window->presents();
    EXPECT_EQ(drain(*window), std::vector<std::uint8_t>{26});
    EXPECT_EQ(window->presents(), presents + 1);
}

// F11 and Alt+Enter take the whole screen, the picture at the largest whole scale that fits,
// centred, and give it back; neither reaches the program.
TEST_F(OffscreenWindow, F11AndAltEnterTakeTheWholeScreenAndGiveItBack)
{
    test::Machine m;
    auto window = open_showing(m);
    const auto cursor = m.pc->video().cursor(0);
    const std::vector<std::uint32_t> want =
        test::expected_picture(test::video_cells(*m.pc), cursor.row, cursor.column, true);
    int width = 0, height = 0;
    window->read_output(width, height);
    const std::pair<int, int> windowed = {width, height};
    SDL_Rect screen = {};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0) << SDL_GetError();
    for (const auto& [what, scancode, keycode, modifiers] :
         {std::tuple{"F11", SDL_SCANCODE_F11, SDLK_F11, int{KMOD_NONE}},
          std::tuple{"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, int{KMOD_LALT}}}) {
        push_down(scancode, keycode, static_cast<std::uint16_t>(modifiers));
        EXPECT_EQ(drain(*window), std::vector<std::uint8_t>{}) << what;
        window->read_output(width, height);
        EXPECT_EQ(std::pair(width, height), std::pair(screen.w, screen.h)) << what;
        EXPECT_EQ(test::picture_differences(want, shown_picture(*window)), "") << what;
        push_down(scancode, keycode, static_cast<std::uint16_t>(modifiers));
        EXPECT_EQ(drain(*window), std::vector<std::uint8_t>{}) << what << ", again";
        window->read_output(width, height);
        EXPECT_EQ(std::pair(width, height), windowed) << what << ", again";
        EXPECT_EQ(test::picture_differences(want, shown_picture(*window)), "") << what << ", again";
    }
}

TEST_F(OffscreenWindow, APacingSleepEndsWhenAKeyIsTypedWhichTheNextLookTakes)
{
    using namespace std::chrono_literals;
    auto window = open();
    drain(*window);
    // Without a key it sleeps its time, to the nearest half millisecond (and the test a minute if
    // it did not end for a key).
    const auto start = std::chrono::steady_clock::now();
    window->sleep_unless_typed(3500us);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3000us);
    push_key(SDL_SCANCODE_W, SDLK_w, "w");
    window->sleep_unless_typed(60s);
    EXPECT_EQ(drain(*window), std::vector<std::uint8_t>{'w'});
    std::thread typist([] {
        std::this_thread::sleep_for(20ms);
        push_key(SDL_SCANCODE_E, SDLK_e, "e");
    });
    window->sleep_unless_typed(60s);
    typist.join();
    EXPECT_EQ(drain(*window), std::vector<std::uint8_t>{'e'});
}

TEST_F(OffscreenWindow, HeldKeysStopAtWhatTheKeyboardBufferHolds)
{
    auto window = open();
    drain(*window);
    for (int i = 0; i < 40; ++i) push_key(SDL_SCANCODE_W, SDLK_w, "w");
    EXPECT_EQ(drain(*window).size(), 15u);
    // Ctrl-C goes ahead of the keys typed before it.
    for (int i = 0; i < 40; ++i) push_key(SDL_SCANCODE_W, SDLK_w, "w");
    SDL_Event ctrl_c = {};
    ctrl_c.type = SDL_KEYDOWN;
    ctrl_c.key.keysym = {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, 0};
    SDL_PushEvent(&ctrl_c);
    EXPECT_EQ(drain(*window), (std::vector<std::uint8_t>{3}));
}

TEST_F(OffscreenWindow, ClosingAsksFirstAndLeavesTheSecondTime)
{
    bool second = false;
    auto window = open(&second);
    drain(*window);
    push_close(*window);
    EXPECT_EQ(drain(*window), (std::vector<std::uint8_t>{3}));
    EXPECT_FALSE(second);
    // Answered with a key: the next close asks again.
    push_key(SDL_SCANCODE_N, SDLK_n, "n");
    push_close(*window);
    EXPECT_EQ(drain(*window), (std::vector<std::uint8_t>{3}));  // the n went with the keys typed ahead
    EXPECT_FALSE(second);
    push_close(*window);
    drain(*window);
    EXPECT_TRUE(second);
}

}  // namespace
}  // namespace velmaro
