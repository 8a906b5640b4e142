// The roll's file name: its check, the prompt on row 12 with the reuse offer, and the
// directory listing in the roll window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/command_loop.h"
#include "files/file_name.h"
#include "roll/record.h"
#include "base/roll_texts.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Cursor = std::pair<int, int>;

const std::string SONG_FIXTURE = VELMARO_SOURCE_DIR "/tests/fixtures/song.rol";

TEST(CheckFileName, AcceptsShortNamesAndPointsAtTheFirstFault)
{
    struct Case {
        const char* name;
        int position;
    };
    // clang-format off
    const Case cases[] = {
        {"SONG.ROL", 0},
        {"b:song", 0},
        {"A:12345678.ABC", 0},   // the longest name there is
        {"#1.$$$", 0},
        {"#$%&'(){.}!@", 0},     // every extra character, in name and extension
        {"^_-~`", 0},
        {"B:", 0},               // a drive alone
        {"z:x", 0},              // any letter is a drive to the check
        {".ROL", 0},
        {"SONG.", 0},
        {"12345678", 0},
        {"123456789", 9},        // the ninth character
        {"A:123456789", 11},     // the ninth character of the name after the drive
        {"123456789.A", 9},      // the character before the point
        {"SONG.ROLL", 8},        // the third character of the extension
        {"A:SONG.ROLL", 10},
        {"123456789.ABCD", 13},  // a long extension is told before a long name
        {"1234 56789", 9},       // a long name is told before a bad character
        {"1:SONG", 1},
        {":", 1},
        {"MY SONG", 3},
        {"A.B.C", 4},
        {"SONG*", 5},
        {"S?", 2},
        {"A:B:C", 4},            // a colon anywhere but second
        {"SONG+", 5},
        {"A,B", 2},
        {"SONG.R*", 7},
        {"SONG.RO ", 8},
        {"A;B", 2},
        {"A[]", 2},
        {"A\"", 2},
        {"\x80", 1},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(check_file_name(c.name), c.position) << '"' << c.name << '"';
}

TEST(CheckFileName, TheNameTables)
{
    EXPECT_STREQ(NAME_EXTRA_CHARS, "#$%&'(){}!@^_-~`");
    EXPECT_STREQ(DRIVE_LETTERS, "ABCDEF");
}

// One program on the emulated PC, started, with helpers for scripting file commands.
struct Session {
    test::Machine m;
    ProgramState& s = m.state();
    std::uint64_t later_ = 0;

    Session() { m.start_quickly(); }
    void run() { m.run_command_loop(); }
    // A key that arrives well after the ones before it, so that what blinks meanwhile is seen.
    void press_later(KeyCode key)
    {
        later_ = std::max(later_, m.pc->now()) + 5 * platform::TIMER_HZ;
        m.keys.add_char(key, later_);
    }
    void record_a_roll()
    {
        m.press_f(3);
        m.press("C\rqw");
    }
    // Where the cursor stood while `text` blinked highlighted on the message line.
    std::set<Cursor> cursors_while(const std::string& text) const
    {
        return test::cursors_showing(m.screen, text, ATTR_REVERSE, 11, 0);
    }
    const test::ScreenRecorder::Frame* frame_showing(const std::string& text, int row, int column) const
    {
        return test::first_showing(m.screen, text, row, column);
    }
};

using test::frame_text;

void put_song(const std::string& dir, const std::string& name)
{
    std::filesystem::copy_file(SONG_FIXTURE, dir + "/" + name);
}

struct FileNames : ::testing::Test, Session {};

TEST(FileNamePrompt, ABadNameBlinksOnItsCharacterAndLeavesTheRollUnnamed)
{
    struct Case {
        const char* typed;
        int column;
    };
    const Case cases[] = {{"SONG.ROLL", 13}, {"MY SONG", 8}, {"S?", 7}, {"1:SONG", 6}, {"123456789.A", 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Session r;
        r.record_a_roll();
        r.m.press_f(7);
        r.m.press(std::string(c.typed) + "\r");
        r.press_later(KEY_ESC);
        r.run();
        EXPECT_EQ(r.cursors_while(" Bad Filename! "), (std::set<Cursor>{{12, c.column}}));
        EXPECT_EQ(r.m.row_text(12, 0, 19), std::string(20, ' '));
        EXPECT_EQ(r.s.roll_name, nullptr);
        EXPECT_EQ(r.s.mode, Mode::Idle);
        EXPECT_EQ(roll_length(r.s), 3);  // the start event and the two notes
        EXPECT_TRUE(test::dir_entries(r.m.drive_c.path()).empty());
    }
}

TEST(FileNamePrompt, AnEmptyNameStopsQuietlyAndShowsTheNameBefore)
{
    struct Case {
        const char* what;
        int command;
        bool loaded_first, recorded_first;
        const char* keys;   // after the command key
        const char* row12;  // columns 0 to 19 afterwards
        bool named;
    };
    // clang-format off
    const Case cases[] = {
        {"load with no roll", 9, false, false, "\r", "                    ", false},
        {"save of a new recording", 7, false, true, "\r", "Roll:*(unnamed)     ", false},
        // Backspace at the offer drops the name, and deletes nothing from the empty line.
        {"save of a loaded roll", 7, true, false, "\b\r", "Roll: SONG.ROL      ", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session r;
        put_song(r.m.drive_c.path(), "SONG.ROL");
        if (c.loaded_first) {
            r.m.press_f(9);
            r.m.press("SONG.ROL\r");
        }
        if (c.recorded_first) r.record_a_roll();
        r.m.press_f(c.command);
        r.m.press(c.keys);
        r.run();
        EXPECT_EQ(r.m.row_text(12, 0, 19), c.row12);
        EXPECT_EQ(r.s.mode, Mode::Idle);
        EXPECT_EQ(r.s.roll_name == r.s.name_field, c.named);
        EXPECT_EQ(r.m.row_text(13, 0, 16), std::string(17, ' '));
        EXPECT_EQ(r.cursors_while(" Bad Filename! ").size(), 0u);
        EXPECT_EQ(test::dir_entries(r.m.drive_c.path()), std::vector<std::string>{"SONG.ROL"});
    }
}

TEST(FileNamePrompt, TheOfferedNameIsKeptWithEnterAndDroppedByAnyOtherKey)
{
    struct Case {
        const char* what;
        const char* keys;  // from the offer to the end of the save
        const char* saved_as;
        bool listed;  // on drive A
    };
    // clang-format off
    const Case cases[] = {
        {"Enter keeps it", "\r\r\ry", "SONG.ROL", false},
        {"a letter starts a new name", "new.rol\r\r\r", "NEW.ROL", false},
        {"'?' lists drive A first, which then holds the file", "?aother\r\r\r", "OTHER", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session r;
        test::TempDir a;
        r.m.drives.map('A', a.path());
        test::write_bytes(a.file("ON_A"), {});
        put_song(r.m.drive_c.path(), "SONG.ROL");
        r.m.press_f(9);
        r.m.press("SONG.ROL\r");
        r.m.press_f(7);
        r.press_later(static_cast<KeyCode>(c.keys[0]));  // the offer is on screen until then
        r.m.press(c.keys + 1);
        r.run();
        const auto offer = r.frame_showing("SONG.ROL", 12, 6);
        ASSERT_NE(offer, nullptr);
        EXPECT_EQ(r.s.mode, Mode::Idle);
        EXPECT_EQ(r.m.ch(12, 5), ' ');  // saved
        EXPECT_TRUE(std::filesystem::exists((c.listed ? a.path() : r.m.drive_c.path()) + "/" + c.saved_as));
        EXPECT_EQ(r.m.pc->dos().get_default_drive(), c.listed ? 0 : 2);
    }
}

TEST_F(FileNames, DuringTheOfferTheCursorRestsBehindTheName)
{
    put_song(m.drive_c.path(), "SONG.ROL");
    m.press_f(9);
    m.press("song.rol\r");
    m.press_f(7);
    press_later(KEY_ENTER);
    m.press("\r\rn");
    run();
    bool offered = false;
    for (const auto& f : m.screen.frames) {
        if (frame_text(f, 12, 0, 19) != "Roll: song.rol      " || f.cell(13, 0).ch != ' ') continue;
        if (f.cursor_row == 12 && f.cursor_column == 14) offered = true;
    }
    EXPECT_TRUE(offered);
}

TEST_F(FileNames, ANameLongerThanFourteenCannotBeTyped)
{
    m.press_f(9);
    m.press("A:12345678.ABC");
    m.press("X");
    press_later(KEY_ENTER);
    m.keys.add_char(KEY_ESC);  // after " Not Found! ": drive A: is not there
    run();
    EXPECT_EQ(cursors_while(" Too long "), (std::set<Cursor>{{12, 20}}));
    EXPECT_STREQ(s.name_field, "A:12345678.ABC");
}

TEST_F(FileNames, AQuestionMarkFirstListsAndThenAsksAgain)
{
    test::TempDir a;
    m.drives.map('A', a.path());
    test::write_bytes(a.file("ON_A"), {});
    put_song(m.drive_c.path(), "TUNE.ROL");
    m.press_f(9);
    m.press("?a");
    press_later('?');  // the hint is back below the listing until then
    m.press("\r");     // not a drive letter: the start drive
    press_later('C');
    m.press(":TUNE.ROL\r");
    run();
    EXPECT_STREQ(s.name_field, "C:TUNE.ROL");
    EXPECT_EQ(roll_length(s), 7);
    const auto first = frame_showing("(Drive A: is now the default drive.)", 10, 22);
    const auto second = frame_showing("(Drive C: is now the default drive.)", 10, 22);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(frame_text(*first, 9, 20, 31), "ON_A    .   ");
    EXPECT_EQ(frame_text(*second, 9, 20, 31), "TUNE    .ROL");
    for (const auto* f : {first, second}) {
        EXPECT_EQ(frame_text(*f, 13, 0, 16), "(? for directory)");
        EXPECT_EQ(f->cursor_row, 12);
        EXPECT_EQ(f->cursor_column, 6);
    }
    EXPECT_EQ(m.pc->dos().get_default_drive(), 2);
}

// Sixteen files: the blank line, the heading, the dashes and five lines of three fill the window,
// then the listing waits before the sixteenth.
TEST_F(FileNames, SixteenFilesPauseBeforeTheLastOne)
{
    for (int i = 1; i <= 16; ++i)
        test::write_bytes(m.drive_c.file((i < 10 ? "F0" : "F1") + std::to_string(i % 10) + ".ROL"), {});
    m.press_f(9);
    m.press("?c");
    press_later('x');  // any key goes on
    m.press("\r");
    run();

    const auto pause = frame_showing("(More - Hit Any Key.)", 10, 31);
    ASSERT_NE(pause, nullptr);
    // clang-format off
    const std::vector<std::string> window = {
        "                                              ",
        "              Directory of drive C:           ",
        "              ---------------------           ",
        "   F01     .ROL  F02     .ROL  F03     .ROL   ",
        "   F04     .ROL  F05     .ROL  F06     .ROL   ",
        "   F07     .ROL  F08     .ROL  F09     .ROL   ",
        "   F10     .ROL  F11     .ROL  F12     .ROL   ",
        "   F13     .ROL  F14     .ROL  F15     .ROL   ",
        "              (More - Hit Any Key.)           ",
    };
    // clang-format on
    for (int row = 2; row <= 10; ++row)
        EXPECT_EQ(frame_text(*pause, row, 17, 62), window[static_cast<std::size_t>(row - 2)]) << "row " << row;

    EXPECT_EQ(m.row_text(8, 17, 62), "   F13     .ROL  F14     .ROL  F15     .ROL   ");
    EXPECT_EQ(m.row_text(9, 17, 62), "   F16     .ROL                               ");
    EXPECT_EQ(m.row_text(10, 17, 62), "     (Drive C: is now the default drive.)     ");
    for (int column = 17; column <= 62; ++column) EXPECT_EQ(m.attr(9, column), ATTR_NORMAL) << column;
}

// After the first pause, the listing waits again after every eight lines of names, when the
// window holds nothing but names not yet seen and the prompt.
TEST_F(FileNames, LaterPausesComeAfterEveryEightLines)
{
    auto name = [](int i) { return "N" + std::string(i < 10 ? "0" : "") + std::to_string(i); };
    for (int i = 1; i <= 41; ++i) test::write_bytes(m.drive_c.file(name(i)), {});
    m.press_f(9);
    m.press("?c");
    press_later('x');
    press_later('x');
    m.press("\r");
    run();
    const test::ScreenRecorder::Frame* second = nullptr;
    for (const auto& f : m.screen.frames)
        if (frame_text(f, 10, 31, 51) == "(More - Hit Any Key.)" && frame_text(f, 2, 20, 22) == "N16") second = &f;
    ASSERT_NE(second, nullptr);
    for (int line = 0; line < 8; ++line) {
        std::string want = "   ";
        for (int k = 0; k < 3; ++k) want += name(16 + 3 * line + k) + "     .     ";  // 12 and 2 blanks
        want.resize(46, ' ');
        EXPECT_EQ(frame_text(*second, 2 + line, 17, 62), want) << "row " << 2 + line;
    }
    EXPECT_EQ(m.row_text(9, 17, 62), "   N40     .     N41     .                    ");
    EXPECT_EQ(m.keys.pending(), 0u);
}

TEST(DirectoryListing, AnyKeyButADriveLetterListsTheStartDrive)
{
    for (const KeyCode key : {KeyCode('g'), KeyCode('G'), KeyCode('1'), KeyCode(' '), KEY_ENTER}) {
        SCOPED_TRACE(static_cast<int>(key));
        Session r;
        test::TempDir a;
        r.m.drives.map('A', a.path());
        test::write_bytes(a.file("ON_A.ROL"), {});
        test::write_bytes(r.m.drive_c.file("ON_C.ROL"), {});
        test::write_bytes(r.m.drive_c.file("LONGNAME1.ROL"), {});  // not a DOS name: not listed
        std::filesystem::create_directory(r.m.drive_c.file("SUB.DIR"));
        r.m.press_f(9);
        r.m.press("?a?");  // the default drive is A after the first listing
        r.m.keys.add_char(key);
        r.m.press("\r");
        r.run();
        EXPECT_EQ(r.m.row_text(7, 17, 62), "              Directory of drive C:           ");
        EXPECT_EQ(r.m.row_text(8, 31, 51), "---------------------");
        EXPECT_EQ(r.m.row_text(9, 17, 62), "   ON_C    .ROL                               ");
        EXPECT_EQ(r.m.row_text(10, 22, 57), "(Drive C: is now the default drive.)");
        EXPECT_EQ(r.m.pc->dos().get_default_drive(), 2);
    }
}

TEST(DirectoryListing, NoFilesLeavesTheDefaultDriveAsItWas)
{
    for (const char letter : {'b', 'D', 'f'}) {  // B: is empty, D: and F: are not there
        SCOPED_TRACE(letter);
        Session r;
        test::TempDir a, b;
        r.m.drives.map('A', a.path());
        r.m.drives.map('B', b.path());
        test::write_bytes(a.file("SONG"), {});
        std::filesystem::create_directory(b.file("SUB"));
        r.m.press_f(9);
        r.m.press(std::string("?a?") + letter + "\r");
        r.run();
        std::string heading = "Directory of drive ?:";
        heading[19] = static_cast<char>(letter & ~0x20);
        EXPECT_EQ(r.m.row_text(4, 20, 31), "SONG    .   ");  // A's file: its name with no extension
        EXPECT_EQ(r.m.row_text(5, 22, 57), "(Drive A: is now the default drive.)");
        EXPECT_EQ(r.m.row_text(7, 31, 51), heading);
        EXPECT_EQ(r.m.row_text(9, 17, 62), "                   (No files.)                ");
        EXPECT_EQ(r.m.row_text(10, 22, 57), "(Drive A: is now the default drive.)");
        EXPECT_EQ(r.m.pc->dos().get_default_drive(), 0);
        EXPECT_EQ(r.m.row_text(13, 0, 16), std::string(17, ' '));
    }
}

// Playback leaves the window's lines marked with one column each; the listing's lines still
// enter across the whole window, in normal video.
TEST_F(FileNames, AListingAfterPlaybackIsInNormalVideoAcrossTheWindow)
{
    m.press_f(3);
    m.press("C\rzqwertyuiop");  // more notes than the window has lines
    m.press_f(1);
    m.press("\r");
    run();  // to the end of the roll
    m.press_f(7);
    m.press("?c");
    run();
    EXPECT_EQ(m.row_text(10, 22, 57), "(Drive C: is now the default drive.)");
    for (int row = 6; row <= 10; ++row)  // the blank line, the heading, the dashes, no files, the drive
        for (int column = 17; column <= 62; ++column)
            EXPECT_EQ(m.attr(row, column), ATTR_NORMAL) << "row " << row << " column " << column;
}

TEST_F(FileNames, AfterAListingANameWithoutDriveMeansTheListedDrive)
{
    test::TempDir a;
    m.drives.map('A', a.path());
    put_song(a.path(), "song.rol");
    m.press_f(9);
    m.press("?aSONG.ROL\r");
    run();
    EXPECT_EQ(roll_length(s), 7);
    EXPECT_EQ(m.row_text(12, 0, 19), "Roll: SONG.ROL      ");
    EXPECT_EQ(m.pc->dos().get_default_drive(), 0);
}

}  // namespace
}  // namespace velmaro
