// The main screen as start-up draws it, and the keyboard picture while notes sound.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <utility>

#include "controls/controls.h"
#include "core/command_loop.h"
#include "core/startup.h"
#include "screen/main_screen.h"
#include "screen/primitives.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Cells = std::vector<platform::Cell>;
constexpr std::uint64_t TICK = 1193;  // one idle period, in timer input clocks

test::ScreenPicture startup_picture()
{
    return test::read_screen_picture(std::string(VELMARO_SOURCE_DIR) + "/tests/startup_screen.txt");
}

::testing::AssertionResult same_as_picture(const test::ScreenPicture& want, const Cells& got)
{
    const std::string differences = test::screen_differences(want, got);
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cells that differ from the picture:\n" << differences;
}

bool inside_roll_window(int row, int column) { return row >= 2 && row <= 10 && column >= 17 && column <= 62; }

TEST(StartupScreen, MatchesThePictureCellByCell)
{
    const test::ScreenPicture want = startup_picture();
    test::Machine m;
    m.start_quickly();
    EXPECT_TRUE(same_as_picture(want, test::video_cells(*m.pc)));
    const platform::CursorInfo cursor = m.pc->video().cursor(0);
    EXPECT_EQ(cursor.row, want.cursor_row);
    EXPECT_EQ(cursor.column, want.cursor_column);
    EXPECT_EQ(m.pc->video().cursor_visible(), want.cursor_visible);
    EXPECT_EQ(cursor.shape, 0x0607);
    EXPECT_TRUE(m.pc->video().video_enabled());
    // The whole octave of the upper half was the last key drawn, and no note has been played.
    EXPECT_EQ(m.state().key_row, 13);
    EXPECT_EQ(m.state().key_column, 59);
}

// With no key waiting: the finished screen appears at once, stays 500 ticks with the window
// empty, then the notice lines enter one every 200 ticks.
TEST(StartupScreen, AppearsWholeThenTheNoticeScrollsInAfterThePause)
{
    const test::ScreenPicture want = startup_picture();
    test::Machine m;
    m.run([](Program& p) { start_up(p); });
    EXPECT_TRUE(same_as_picture(want, test::video_cells(*m.pc)));

    // Every frame shown before the notice is blank or the whole screen with an empty window.
    std::uint64_t shown_at = 0;
    std::uint64_t line_at[NOTICE_LINES] = {};  // when line i was first shown on row 10
    for (const auto& frame : m.screen.frames) {
        if (!frame.video_enabled) continue;
        // The notice lines fill the window in attribute 15 from the bottom up.
        int lines_in = 0;
        while (lines_in < NOTICE_LINES && frame.cell(10 - lines_in, 17).attr == ATTR_BRIGHT) ++lines_in;
        if (lines_in > 0) {
            if (line_at[lines_in - 1] == 0) line_at[lines_in - 1] = frame.at;
            continue;
        }
        bool blank = true, finished = true;
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column) {
                const platform::Cell& got = frame.cell(row, column);
                blank = blank && got.ch == ' ' && got.attr == ATTR_NORMAL;
                const platform::Cell expected =
                    inside_roll_window(row, column) ? platform::Cell{' ', ATTR_NORMAL} : want.cell(row, column);
                finished = finished && got.ch == expected.ch && got.attr == expected.attr;
            }
        ASSERT_TRUE(blank || finished) << "a partly drawn screen was shown at clock " << frame.at;
        if (finished) {
            if (shown_at == 0) shown_at = frame.at;
            EXPECT_TRUE(frame.cursor_visible) << "clock " << frame.at;
        }
    }
    ASSERT_NE(shown_at, 0u) << "the finished screen was never shown with the video on";
    EXPECT_NEAR(static_cast<double>(line_at[0] - shown_at), 500.0 * TICK, 2.0 * TICK);
    for (int i = 1; i < NOTICE_LINES; ++i)
        EXPECT_NEAR(static_cast<double>(line_at[i] - line_at[i - 1]), 200.0 * TICK, 2.0 * TICK) << "line " << i;
}

TEST(StartupScreen, AKeyDuringThePauseCutsEveryPauseShortAndStaysPending)
{
    struct Case {
        const char* name;
        platform::KeyEvent key;
        KeyCode code;  // what the command loop will read; 0 when the key is dropped
    };
    // clang-format off
    const Case cases[] = {
        {"a letter", {30, 'a'}, 'a'},
        {"F1", {59, 0}, KEY_F1},
        {"F10", {68, 0}, KEY_F10},
        {"a cursor key", {72, 0}, 0},
    };
    // clang-format on
    const std::uint64_t key_at = 100 * TICK;  // well inside the 500-tick pause
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine m;
        m.keys.add(c.key, key_at);
        m.run([](Program& p) { start_up(p); });
        EXPECT_TRUE(same_as_picture(startup_picture(), test::video_cells(*m.pc)));
        if (c.code != 0) {
            EXPECT_LT(m.pc->now(), key_at + 2 * TICK);
            ASSERT_EQ(m.pc->keys_buffered(), 1u);
            EXPECT_EQ(read_key(*m.program), c.code);
        } else {
            EXPECT_GE(m.pc->now(), (500 + 9 * 200) * TICK);
            EXPECT_EQ(m.pc->keys_buffered(), 0u);
        }
    }
}

// The keyboard picture of rows 15 to 19, columns 19 to 60, with every key released.
Cells released_keyboard()
{
    const test::ScreenPicture picture = startup_picture();
    Cells cells;
    for (int row = 15; row <= 19; ++row)
        for (int column = 19; column <= 60; ++column) cells.push_back(picture.cell(row, column));
    return cells;
}

using CellSet = std::set<std::pair<int, int>>;  // (row, column)

// Where `keyboard` (rows 15..19, columns 19..60, from `cell`) differs from the released picture,
// the pressed cells excepted, and where a pressed cell is not glyph 177.
std::string keyboard_faults(const std::function<platform::Cell(int, int)>& cell, const CellSet& pressed)
{
    const Cells released = released_keyboard();
    std::string faults;
    for (int row = 15; row <= 19; ++row)
        for (int column = 19; column <= 60; ++column) {
            const platform::Cell got = cell(row, column);
            const bool down = pressed.count({row, column}) != 0;
            const platform::Cell want = down ? platform::Cell{177, ATTR_NORMAL}
                                             : released[static_cast<std::size_t>((row - 15) * 42 + column - 19)];
            if (got.ch != want.ch || got.attr != want.attr)
                faults += "(" + std::to_string(row) + "," + std::to_string(column) + ") is " + std::to_string(got.ch) +
                          " not " + std::to_string(want.ch) + "; ";
        }
    return faults;
}

CellSet cells_of(std::initializer_list<int> upper_columns, std::initializer_list<int> lower_columns)
{
    CellSet cells;
    for (int row = 15; row <= 17; ++row)
        for (int column : upper_columns) cells.insert({row, column});
    for (int row = 18; row <= 19; ++row)
        for (int column : lower_columns) cells.insert({row, column});
    return cells;
}

TEST(KeyboardPicture, APlayedKeyShowsPressedWhileItSoundsThenReleased)
{
    struct Case {
        const char* name;
        KeyCode key;
        CellSet pressed;
        int key_row, key_column;
    };
    // clang-format off
    const Case cases[] = {
        {"Tab, the lower C", KEY_TAB, cells_of({19, 20}, {19, 20, 21}), 20, 20},
        {"1, the lower C sharp", '1', cells_of({21, 22}, {}), 13, 22},
        {"Enter, the upper B", KEY_ENTER, cells_of({59, 60}, {58, 59, 60}), 20, 59},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine m;
        m.start_quickly();
        m.keys.add_char(c.key);
        const std::size_t changes = m.sound.changes.size();
        const std::size_t frames = m.screen.frames.size();
        m.run_command_loop();
        const auto notes = m.notes(changes);
        ASSERT_EQ(notes.size(), 1u);

        int while_sounding = 0;
        for (std::size_t f = frames; f < m.screen.frames.size(); ++f) {
            const auto& frame = m.screen.frames[f];
            if (frame.at <= notes[0].start || frame.at >= notes[0].last) continue;
            ++while_sounding;
            EXPECT_EQ(keyboard_faults([&](int r, int col) { return frame.cell(r, col); }, c.pressed), "")
                << "frame at clock " << frame.at;
        }
        EXPECT_GT(while_sounding, 0);
        EXPECT_EQ(keyboard_faults([&](int r, int col) { return m.pc->video().cell(r, col); }, {}), "");
        EXPECT_EQ(m.state().key_row, c.key_row);
        EXPECT_EQ(m.state().key_column, c.key_column);
        // The loop waits for the next key with the cursor beside the key just played.
        EXPECT_EQ(m.pc->video().cursor(0).row, c.key_row);
        EXPECT_EQ(m.pc->video().cursor(0).column, c.key_column);
    }
}

TEST(KeyboardPicture, EveryShapeCoversItsKeyAndLeavesTheCursorColumnOnIt)
{
    struct Case {
        int shape;
        std::vector<int> upper, lower;  // offsets within the octave
        int column_offset;              // where key_column ends
    };
    // clang-format off
    const Case cases[] = {
        {0, {0, 1}, {0, 1, 2}, 1},   {1, {2, 3}, {}, 3},           {2, {4}, {3, 4, 5}, 4},
        {3, {5, 6}, {}, 6},          {4, {7, 8}, {6, 7, 8}, 7},     {5, {9, 10}, {9, 10, 11}, 10},
        {6, {11, 12}, {}, 12},       {7, {13}, {12, 13, 14}, 13},   {8, {14, 15}, {}, 15},
        {9, {16}, {15, 16, 17}, 16}, {10, {17, 18}, {}, 18},        {11, {19, 20}, {18, 19, 20}, 19},
    };
    // clang-format on
    test::Machine m;
    m.start_quickly();
    Program& p = *m.program;
    auto video = [&](int r, int col) { return m.pc->video().cell(r, col); };
    for (const Case& c : cases) {
        for (int half = 0; half <= 1; ++half) {
            SCOPED_TRACE("shape " + std::to_string(c.shape) + " half " + std::to_string(half));
            const int left = 19 + 21 * half;
            CellSet pressed;
            for (int row = 15; row <= 17; ++row)
                for (int offset : c.upper) pressed.insert({row, left + offset});
            for (int row = 18; row <= 19; ++row)
                for (int offset : c.lower) pressed.insert({row, left + offset});
            p.state.key_column = 0;
            draw_key(p, c.shape, half, 1);
            EXPECT_EQ(keyboard_faults(video, pressed), "");
            EXPECT_EQ(p.state.key_column, left + c.column_offset);
            p.state.key_column = 0;
            draw_key(p, c.shape, half, 0);
            EXPECT_EQ(keyboard_faults(video, {}), "");
            EXPECT_EQ(p.state.key_column, left + c.column_offset);
        }
    }
}

TEST(KeyboardPicture, OnlyAReleasedKeySetsTheCursorRowFromTheLastNoteKey)
{
    const std::pair<KeyCode, int> cases[] = {{KEY_TAB, 20}, {'Q', 20}, {']', 20},  {KEY_ENTER, 20},
                                             {'1', 13},     {'=', 13}, {'\\', 13}, {0, 13}};
    test::Machine m;
    m.start_quickly();
    Program& p = *m.program;
    for (const auto& [key, row] : cases) {
        p.state.last_note_key = key;
        p.state.key_row = 7;
        draw_key(p, 0, 0, 1);
        EXPECT_EQ(p.state.key_row, 7) << "key " << int(key) << " pressed";
        draw_key(p, 0, 0, 0);
        EXPECT_EQ(p.state.key_row, row) << "key " << int(key) << " released";
    }
}

// A screen touched or clicked gives the key it shows there: on the keyboard picture exactly the
// cells that light when the key sounds, and on every letter of the labels and panels (as start-up
// drew them) that letter's key; each octave on the cells where its range bar starts.
TEST(TouchedScreen, GivesTheKeyItShowsThere)
{
    test::Machine m;
    m.start_quickly();
    Program& p = *m.program;
    auto shown = [&](int row, int column) { return m.pc->video().cell(row, column).ch; };
    for (int half = 0; half <= 1; ++half)
        for (int shape = 0; shape < 12; ++shape) {
            const auto key = static_cast<KeyCode>(NOTE_KEYS[12 * half + shape]);
            draw_key(p, shape, half, 1);
            for (int row = 15; row <= 19; ++row)
                for (int column = 19; column <= 60; ++column)
                    EXPECT_EQ(key_shown_at(row, column) == key, shown(row, column) == 177)
                        << "key " << int(key) << " at row " << row << " column " << column;
            draw_key(p, shape, half, 0);
        }
    // Every cell of the labels and the panels that shows a key's letter, and the names of Tab,
    // Enter and Backspace (which plays as the backslash) on the keyboard's labels.
    std::vector<std::pair<int, int>> letters;
    for (int row : {13, 21, 24})
        for (int column = 19; column <= 60; ++column) letters.emplace_back(row, column);
    for (int row = 15; row <= 19; ++row) {
        letters.emplace_back(row, 11);
        letters.emplace_back(row, 68);
    }
    for (int column : {3, 9, 65, 72}) letters.emplace_back(21, column);
    for (const auto& [row, column] : letters) {
        const std::uint8_t c = shown(row, column);
        if (c == ' ' || c == 255) continue;
        KeyCode want = c;
        if (row == 13 && (c == 'b' || c == 's')) want = '\\';
        if (row == 21 && (c == 't' || c == 'b')) want = KEY_TAB;
        if (row == 21 && (c == 'c' || c == 'r')) want = KEY_ENTER;
        EXPECT_EQ(int(key_shown_at(row, column)), int(want)) << "'" << c << "' at row " << row << " column " << column;
    }
    for (int octave = 0; octave < 6; ++octave) {
        select_octave(p, static_cast<KeyCode>(OCTAVE_KEYS[octave]));
        for (int column = 19 + 6 * octave; column < 25 + 6 * octave; ++column) {
            ASSERT_EQ(shown(23, column), 219) << "the range bar of octave " << octave;
            EXPECT_EQ(int(key_shown_at(23, column)), OCTAVE_KEYS[octave]) << "column " << column;
        }
    }
    const std::tuple<int, int, KeyCode> others[] = {
        {4, 1, KEY_F1}, {8, 13, KEY_F9}, {4, 66, KEY_F2}, {8, 78, KEY_F10}, {16, 4, 'V'}, {17, 76, ';'},
        {0, 40, 0},     {5, 30, 0},      {12, 5, 0},      {21, 6, 0},       {21, 12, 0},  {14, 18, 0},
    };
    for (const auto& [row, column, key] : others)
        EXPECT_EQ(int(key_shown_at(row, column)), int(key)) << "row " << row << " column " << column;
}

}  // namespace
}  // namespace velmaro
