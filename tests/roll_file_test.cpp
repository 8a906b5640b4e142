// Roll files: the bytes a save writes, what a load makes of every kind of file, and every way
// either can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "controls/controls.h"
#include "core/command_loop.h"
#include "files/roll_file.h"
#include "roll/record.h"
#include "base/roll_texts.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Cursor = std::pair<int, int>;

// tests/fixtures/song.rol, written out byte by byte from the format:
//   composer  "Ann", 0, "nnes B", 0      (the tail of an earlier "Johannes B")
//   date      "1-2-86", 0, "5", 0        (the tail of an earlier "12-31-85")
//   tempo     410 = 9Ah 01h;  key -1 (C flat) = FFh FFh
//   events    " ;CF" Tab";CF" Enter";CF" " ;ZF" "Q;ZF" "P`ZF" " `ZF"
//   end       0 0 0 26
const std::string SONG_FIXTURE = VELMARO_SOURCE_DIR "/tests/fixtures/song.rol";

struct Event {
    std::uint8_t note, dynamics, time, octave;
    bool operator==(const Event&) const = default;
};
const std::vector<Event> SONG_EVENTS = {
    {' ', ';', 'C', 'F'}, {'\t', ';', 'C', 'F'}, {'\r', ';', 'C', 'F'}, {' ', ';', 'Z', 'F'},
    {'Q', ';', 'Z', 'F'}, {'P', '`', 'Z', 'F'},  {' ', '`', 'Z', 'F'},
};

std::vector<Event> events_of(const ProgramState& s)
{
    std::vector<Event> events;
    for (const RollEvent* e = s.first_event(); e; e = e->next)
        events.push_back({e->note_char, e->dynamics_char, e->time_char, e->octave_char});
    return events;
}

Bytes song_bytes() { return test::read_bytes(SONG_FIXTURE); }

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A header: the composer and date fields filled up with zero bytes, then tempo and key.
Bytes header(Bytes composer, Bytes date, std::uint16_t tempo, std::int16_t key)
{
    composer.resize(11);
    date.resize(9);
    Bytes h = concat(composer, date);
    const auto k = static_cast<std::uint16_t>(key);
    for (std::uint16_t v : {tempo, k}) {
        h.push_back(static_cast<std::uint8_t>(v & 0xFF));
        h.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return h;
}

// One program on the emulated PC, started, with drive C: in a scratch folder.
struct Session {
    explicit Session(std::size_t event_limit = EventPool::DEFAULT_LIMIT, platform::FileSystem* fs = nullptr)
        : m(event_limit, fs), s(m.state())
    {
        m.start_quickly();
    }
    test::Machine m;
    ProgramState& s;
    std::uint64_t later_ = 0;

    void run() { m.run_command_loop(); }
    // A key that arrives well after the ones before it, so that what the program shows while it
    // waits for it is seen in the frames.
    void press_later(KeyCode key)
    {
        later_ = std::max(later_, m.pc->now()) + 6 * platform::TIMER_HZ;
        m.keys.add_char(key, later_);
    }
    void record_a_roll()  // the start event, Q and W: a 40-byte file
    {
        m.press_f(3);
        m.press("C\rqw");
    }
    void load(const std::string& name)
    {
        m.press_f(9);
        m.press(name + "\r");
    }
    std::string file(const std::string& name) const { return m.drive_c.file(name); }
    std::vector<std::string> files() const { return test::dir_entries(m.drive_c.path()); }
    std::set<Cursor> blinked(const std::string& message) const
    {
        return test::cursors_showing(m.screen, message, ATTR_REVERSE, 11, 0);
    }
    std::string tempo_shown() const { return m.row_text(21, 12, 14); }
};

struct RollFiles : ::testing::Test, Session {};

TEST_F(RollFiles, ASavedRecordingIsTheFileWrittenByHand)
{
    m.press_f(3);
    m.press("cb\r");         // in the key of C flat
    m.press("\t\r>z q`p ");  // Tab and Enter are notes; tempo 410, sixteenths, loudest
    m.press_f(7);
    m.press("song.rol\rJohannes B\r12-31-85\r");
    m.press_f(7);
    m.press("\rA");  // same name; a key other than Enter replaces the composer
    press_later('n');
    m.press("n\r1-2-86\ry");  // shorter texts over the longer ones
    run();
    const auto typing = test::first_showing(m.screen, "Composer: A          ", 13, 0);
    ASSERT_NE(typing, nullptr);
    EXPECT_EQ(Cursor(typing->cursor_row, typing->cursor_column), Cursor(13, 11));
    EXPECT_EQ(m.row_text(13, 0, 19), std::string(20, ' '));
    ASSERT_EQ(files(), std::vector<std::string>{"SONG.ROL"});
    const Bytes saved = test::read_bytes(file("SONG.ROL"));
    EXPECT_EQ(saved.size(), 28u + 4u * SONG_EVENTS.size());
    EXPECT_EQ(saved, song_bytes());
    EXPECT_EQ(m.ch(12, 5), ' ');  // saved: no changed mark
    EXPECT_EQ(s.mode, Mode::Idle);
    EXPECT_EQ(m.pc->dos().open_files(), 0);
}

TEST_F(RollFiles, LoadingTheFileWrittenByHandGivesTheRollBack)
{
    std::filesystem::copy_file(SONG_FIXTURE, file("Song.Rol"));
    load("song.rol");
    run();
    EXPECT_EQ(events_of(s), SONG_EVENTS);
    EXPECT_EQ(check_roll_links(*m.program), "");
    EXPECT_EQ(s.current_event, s.first_event()->next->next->next->next->next->next);
    EXPECT_EQ(s.tempo, 410);
    EXPECT_EQ(tempo_shown(), "410");
    EXPECT_EQ(s.note_ticks, compute_note_ticks(s.timer_clock, 2, 410));
    EXPECT_EQ(s.roll_key, -1);
    EXPECT_EQ(s.composer, s.composer_field);
    EXPECT_STREQ(s.composer, "Ann");
    EXPECT_EQ(s.date, s.date_field);
    EXPECT_STREQ(s.date, "1-2-86");
    EXPECT_EQ(s.roll_name, s.name_field);
    EXPECT_EQ(m.row_text(12, 0, 19), "Roll: song.rol      ");
    EXPECT_EQ(m.row_text(4, 29, 48), "Roll: song.rol      ");
    EXPECT_EQ(m.row_text(6, 29, 48), "Composer: Ann       ");
    EXPECT_EQ(m.row_text(8, 29, 48), "Date: 1-2-86        ");
    EXPECT_EQ(s.mode, Mode::Idle);
    EXPECT_EQ(m.pc->dos().open_files(), 0);
    EXPECT_TRUE(blinked(" Load Error! ").empty());
}

TEST(RollFileLoad, TheTempoIsBroughtIntoRange)
{
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {
        {0, 50}, {5, 50}, {49, 50}, {50, 50}, {282, 282}, {990, 990}, {991, 990}, {2000, 990}, {65535, 990},
    };
    for (const auto& [in_file, loaded] : cases) {
        SCOPED_TRACE(in_file);
        Session r;
        test::write_bytes(r.file("T.ROL"),
                          concat(header(text("Ann"), text("1-2-86"), in_file, 3), {'Q', ';', 'C', 'F'}));
        r.load("T.ROL");
        r.run();
        ASSERT_EQ(roll_length(r.s), 1);
        EXPECT_EQ(r.s.tempo, loaded);
        const std::string shown = std::to_string(loaded);
        EXPECT_EQ(r.tempo_shown(), std::string(3 - shown.size(), ' ') + shown);
        EXPECT_EQ(r.s.note_ticks, compute_note_ticks(r.s.timer_clock, 2, loaded));
    }
}

TEST_F(RollFiles, AFileOfTheHeaderAloneIsAnEmptyRoll)
{
    const Bytes song = song_bytes();
    test::write_bytes(file("EMPTY.ROL"), Bytes(song.begin(), song.begin() + 24));
    load("EMPTY.ROL");
    run();
    EXPECT_TRUE(blinked(" Load Error! ").empty());
    EXPECT_EQ(s.first_event(), nullptr);
    EXPECT_EQ(s.current_event, &s.roll_head);
    EXPECT_EQ(m.row_text(12, 0, 19), "Roll: EMPTY.ROL     ");
    EXPECT_STREQ(s.composer, "Ann");
    EXPECT_EQ(s.roll_key, -1);
    for (const int command : {1, 5}) {
        SCOPED_TRACE(command);
        m.screen.frames.clear();
        m.press_f(command);
        press_later(KEY_ESC);
        run();
        EXPECT_FALSE(blinked(" No Roll! ").empty());
        EXPECT_EQ(s.mode, Mode::Idle);
    }
}

TEST(RollFileLoad, TheRollEndsAtTheFirstRecordWithAZeroOrAtTheEndOfTheFile)
{
    const Bytes first = {' ', ';', 'C', 'F'};
    struct Case {
        const char* what;
        Bytes after_first;  // the bytes behind the header and the first record
        int events;         // -1: a load error
        long bytes_read;
    };
    // clang-format off
    const Case cases[] = {
        {"the end record, with more behind it", {0, 0, 0, 26, 'Q', ';', 'C', 'F'}, 1, 32},
        {"no end record after a whole record", {'Q', ';', 'C', 'F'}, 2, 32},
        {"a zero note", {0, ';', 'C', 'F', 'W', ';', 'C', 'F'}, 1, 32},
        {"a zero dynamics", {'Q', 0, 'C', 'F', 'W', ';', 'C', 'F'}, 1, 32},
        {"a zero time", {'Q', ';', 0, 'F', 'W', ';', 'C', 'F'}, 1, 32},
        {"a zero octave", {'Q', ';', 'C', 0, 'W', ';', 'C', 'F'}, 1, 32},
        {"a cut record holding a zero", {'Q', 0}, 1, 30},
        {"one byte of a record", {'Q'}, -1, 29},
        {"two bytes of a record", {'Q', ';'}, -1, 30},
        {"three bytes of a record", {'Q', ';', 'C'}, -1, 31},
        {"the end record cut short", {0, 0, 0}, 1, 31},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FaultyFiles counting;
        Session r(EventPool::DEFAULT_LIMIT, &counting);
        test::write_bytes(r.file("R.ROL"),
                          concat(concat(header(text("Ann"), text("1-2-86"), 410, 3), first), c.after_first));
        r.load("R.ROL");
        r.press_later(KEY_ESC);
        r.run();
        EXPECT_EQ(counting.bytes_read, c.bytes_read);
        EXPECT_EQ(r.s.tempo, 410);
        EXPECT_EQ(r.s.roll_key, 3);
        if (c.events < 0) {
            EXPECT_EQ(r.blinked(" Load Error! "), (std::set<Cursor>{{12, 11}}));
            EXPECT_EQ(r.s.first_event(), nullptr);
            EXPECT_EQ(r.m.program->events.in_use(), 0u);
            EXPECT_EQ(r.s.roll_name, nullptr);
            EXPECT_EQ(r.m.row_text(12, 0, 19), std::string(20, ' '));
        } else {
            EXPECT_TRUE(r.blinked(" Load Error! ").empty());
            EXPECT_EQ(roll_length(r.s), c.events);
            EXPECT_EQ(r.s.current_event->note_char, c.events == 1 ? ' ' : 'Q');
        }
        EXPECT_EQ(r.s.mode, Mode::Idle);
        EXPECT_EQ(r.m.pc->dos().open_files(), 0);
    }
}

// A file that ends inside the header or inside the first record: every field read whole keeps
// its new value, and a field read in part holds what was read over its old text.
TEST(RollFileLoad, AFileCutShortLeavesNoRollButTheFieldsReadSoFar)
{
    const Bytes song = song_bytes();
    for (std::size_t length = 0; length <= 27; ++length) {
        if (length == 24) continue;  // the header alone is a whole file
        SCOPED_TRACE(length);
        Session r;
        test::write_bytes(r.file("CUT.ROL"), Bytes(song.begin(), song.begin() + static_cast<long>(length)));
        r.record_a_roll();
        r.m.press_f(9);
        r.m.press("yCUT.ROL\r");  // the recording is discarded first
        r.press_later(KEY_ESC);
        r.run();

        EXPECT_EQ(r.blinked(" Load Error! "), (std::set<Cursor>{{12, 13}}));
        EXPECT_EQ(r.s.first_event(), nullptr);
        EXPECT_EQ(r.s.current_event, &r.s.roll_head);
        EXPECT_EQ(r.m.program->events.in_use(), 0u);
        EXPECT_EQ(r.s.roll_name, nullptr);
        EXPECT_EQ(r.m.row_text(12, 0, 19), std::string(20, ' '));
        EXPECT_EQ(r.s.mode, Mode::Idle);
        EXPECT_EQ(r.m.pc->dos().open_files(), 0);

        // The composer field is taken up before its bytes are read.
        EXPECT_EQ(r.s.composer, r.s.composer_field);
        const std::string composer(song.begin(), song.begin() + static_cast<long>(std::min<std::size_t>(length, 11)));
        EXPECT_STREQ(r.s.composer, composer.c_str());
        if (length < 11) {
            EXPECT_EQ(r.s.date, UNKNOWN_DATE);
        } else {
            EXPECT_EQ(r.s.date, r.s.date_field);
            const std::string date(song.begin() + 11,
                                   song.begin() + static_cast<long>(std::min<std::size_t>(length, 20)));
            EXPECT_STREQ(r.s.date, date.c_str());
        }
        EXPECT_EQ(r.s.tempo, length >= 22 ? 410 : 400);
        EXPECT_EQ(r.tempo_shown(), length >= 22 ? "410" : "400");
        EXPECT_EQ(r.s.roll_key, length >= 24 ? -1 : 0);
    }
}

// A field read only in part over an older text that has no zero byte where the new one ends is
// still held to its 10 or 8 characters.
TEST(RollFileLoad, AFieldReadInPartIsHeldToItsLength)
{
    const Bytes earlier = concat(header({'A', 'B', 0, 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'},
                                        {'1', '2', 0, '4', '5', '6', '7', '8', '9'}, 400, 0),
                                 {'Q', ';', 'C', 'F'});
    struct Case {
        Bytes cut;
        const char* composer;
        const char* date;
    };
    // clang-format off
    const Case cases[] = {
        {{'V', 'W', 'X', 'Y', 'Z'}, "VWXYZFGHIJ", "12"},
        {concat(text("Ann"), Bytes(8, 0)), "Ann", "12"},  // a whole composer and no date
        {concat(concat(text("Ann"), Bytes(8, 0)), {'9', '8', '7'}), "Ann", "98745678"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.composer + std::string(" ") + c.date);
        Session r;
        test::write_bytes(r.file("EARLIER.ROL"), earlier);
        test::write_bytes(r.file("CUT.ROL"), c.cut);
        r.load("EARLIER.ROL");
        r.m.press_f(9);
        r.m.press("yCUT.ROL\r\x1b");
        r.run();
        EXPECT_EQ(r.s.first_event(), nullptr);
        EXPECT_STREQ(r.s.composer, c.composer);
        EXPECT_STREQ(r.s.date, c.date);
    }
}

// The tempo is brought into range as soon as it is read, so a file that ends after it leaves a
// tempo that the controls and the note lengths can work with.
TEST(RollFileLoad, ATempoReadBeforeTheFileEndsIsInRangeToo)
{
    for (const auto& [in_file, kept] : {std::pair<std::uint16_t, int>{0, 50}, {2000, 990}}) {
        SCOPED_TRACE(in_file);
        Session r;
        Bytes cut = header(text("Ann"), text("1-2-86"), in_file, 0);
        cut.resize(23);
        test::write_bytes(r.file("CUT.ROL"), cut);
        r.load("CUT.ROL");
        r.m.press("\x1b");
        r.run();
        EXPECT_EQ(r.s.first_event(), nullptr);
        EXPECT_EQ(r.s.tempo, kept);
        const std::string shown = std::to_string(kept);
        EXPECT_EQ(r.tempo_shown(), std::string(3 - shown.size(), ' ') + shown);
        EXPECT_EQ(r.s.note_ticks, compute_note_ticks(r.s.timer_clock, 2, static_cast<std::uint16_t>(kept)));
    }
}

TEST(RollFileLoad, NoMemoryForAnEventLeavesNoRoll)
{
    for (const std::size_t limit : {std::size_t{6}, std::size_t{7}}) {
        SCOPED_TRACE(limit);
        Session r(limit);
        std::filesystem::copy_file(SONG_FIXTURE, r.file("SONG.ROL"));
        r.load("SONG.ROL");
        r.press_later(KEY_ESC);
        r.run();
        const bool fits = limit >= SONG_EVENTS.size();
        EXPECT_EQ(r.blinked(" Load Error! ").empty(), fits);
        EXPECT_EQ(roll_length(r.s), fits ? 7 : 0);
        EXPECT_EQ(r.m.program->events.in_use(), fits ? 7u : 0u);
        EXPECT_EQ(r.s.roll_name == r.s.name_field, fits);
        EXPECT_EQ(r.s.tempo, 410);  // read before the error, and kept
        EXPECT_EQ(r.s.roll_key, -1);
        EXPECT_EQ(r.m.pc->dos().open_files(), 0);
    }
}

TEST(RollFileLoad, AFileThatCannotBeOpenedOrReadIsReported)
{
    struct Case {
        const char* name;
        long read_budget;  // bytes the host delivers before its reads fail
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"NOSUCH.ROL", -1, " Not Found! "},
        {"D:SONG.ROL", -1, " Not Found! "},  // drive D: is not there
        {"B:", -1, " Not Found! "},          // a drive and no name
        {"SUB.ROL", -1, " Not Found! "},     // a folder
        {"SONG.ROL", 0, " Load Error! "},
        {"SONG.ROL", 15, " Load Error! "},
        {"SONG.ROL", 30, " Load Error! "},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.read_budget));
        test::FaultyFiles fs;
        fs.read_budget = c.read_budget;
        Session r(EventPool::DEFAULT_LIMIT, &fs);
        std::filesystem::copy_file(SONG_FIXTURE, r.file("SONG.ROL"));
        std::filesystem::create_directory(r.file("SUB.ROL"));
        r.load(c.name);
        r.press_later(KEY_ESC);
        r.run();
        const int column = 6 + static_cast<int>(std::strlen(c.name));
        EXPECT_EQ(r.blinked(c.message), (std::set<Cursor>{{12, column}}));
        EXPECT_EQ(r.s.first_event(), nullptr);
        EXPECT_EQ(r.m.program->events.in_use(), 0u);
        EXPECT_EQ(r.s.roll_name, nullptr);
        EXPECT_EQ(r.m.row_text(12, 0, 19), std::string(20, ' '));
        EXPECT_EQ(r.s.mode, Mode::Idle);
        EXPECT_EQ(r.m.pc->dos().open_files(), 0);
    }
}

TEST_F(RollFiles, KeepingTheRollAtTheDiscardQuestionStopsTheLoad)
{
    std::filesystem::copy_file(SONG_FIXTURE, file("SONG.ROL"));
    record_a_roll();
    m.press_f(9);
    m.press("nSONG.ROL\r");
    run();
    EXPECT_EQ(roll_length(s), 3);
    EXPECT_EQ(s.roll_name, UNNAMED_ROLL);
    EXPECT_EQ(s.tempo, 400);
    EXPECT_EQ(s.mode, Mode::Idle);
}

// A field without a zero byte is held as its first 10 (composer) or 8 (date) characters: shown
// so, offered so, and written back so.
TEST_F(RollFiles, AFieldWithoutAZeroByteIsHeldAsItsFirstCharacters)
{
    test::write_bytes(file("FULL.ROL"), concat(header({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'},
                                                      {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 400, 0),
                                               {'Q', ';', 'C', 'F', 0, 0, 0, 26}));
    load("FULL.ROL");
    m.press_f(7);
    m.press("\r");
    press_later(KEY_ENTER);  // the composer is offered until then
    press_later(KEY_ENTER);  // and the date
    m.press("y");
    run();
    EXPECT_STREQ(s.composer, "ABCDEFGHIJ");
    EXPECT_STREQ(s.date, "12345678");
    EXPECT_EQ(m.row_text(6, 29, 49), "Composer: ABCDEFGHIJ ");
    EXPECT_EQ(m.row_text(8, 29, 43), "Date: 12345678 ");
    const auto composer_offer = test::first_showing(m.screen, "Composer: ABCDEFGHIJ ", 13, 0);
    ASSERT_NE(composer_offer, nullptr);
    EXPECT_EQ(Cursor(composer_offer->cursor_row, composer_offer->cursor_column), Cursor(13, 20));
    const auto date_offer = test::first_showing(m.screen, "Date: 12345678 ", 13, 0);
    ASSERT_NE(date_offer, nullptr);
    EXPECT_EQ(Cursor(date_offer->cursor_row, date_offer->cursor_column), Cursor(13, 14));
    EXPECT_EQ(test::read_bytes(file("FULL.ROL")),
              concat(header(text("ABCDEFGHIJ"), text("12345678"), 400, 0), {'Q', ';', 'C', 'F', 0, 0, 0, 26}));
}

// Every byte value goes through unchanged: Ctrl-Z, line ends and stale tails in the header,
// Tab and Enter in the events.
TEST_F(RollFiles, ALoadedRollSavesBackByteForByte)
{
    const Bytes file_bytes = concat(
        header({'A', 0, '\r', '\n', 26, '\n', '\r', 26, 0, 'x', 0}, {0, 26, '\r', '\n', 0, '\n', 0, 0, 0}, 282, 10),
        {'\t', ';', 'C', 'F', '\r', '`', 'Z', 'A', 0, 0, 0, 26});
    test::write_bytes(file("BYTES.ROL"), file_bytes);
    load("BYTES.ROL");
    m.press_f(7);
    m.press("\r\r\ry");
    run();
    EXPECT_EQ(s.tempo, 282);
    EXPECT_EQ(s.roll_key, 10);
    EXPECT_EQ(roll_length(s), 2);
    EXPECT_EQ(test::read_bytes(file("BYTES.ROL")), file_bytes);
}

TEST_F(RollFiles, SavingAnEmptyRollSaysNoRollAndDoesNothingElse)
{
    m.press_f(7);
    press_later(KEY_ESC);
    m.press("SONG.ROL\r");
    run();
    EXPECT_FALSE(blinked(" No Roll! ").empty());
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(s.mode, Mode::Idle);
    EXPECT_EQ(s.roll_name, nullptr);
    EXPECT_EQ(m.row_text(12, 0, 19), std::string(20, ' '));
}

TEST_F(RollFiles, DecliningTheOverwriteKeepsTheFileAndTheNewTexts)
{
    std::filesystem::copy_file(SONG_FIXTURE, file("SONG.ROL"));
    record_a_roll();
    m.press_f(7);
    m.press("song.rol\rBob\r3-3-93\r");
    press_later('n');
    run();
    EXPECT_EQ(blinked(" Overwrite Old? "), (std::set<Cursor>{{11, 15}}));
    EXPECT_EQ(test::read_bytes(file("SONG.ROL")), song_bytes());
    EXPECT_EQ(files(), std::vector<std::string>{"SONG.ROL"});
    EXPECT_EQ(s.roll_name, s.name_field);
    EXPECT_STREQ(s.roll_name, "song.rol");
    EXPECT_STREQ(s.composer, "Bob");
    EXPECT_STREQ(s.date, "3-3-93");
    EXPECT_EQ(m.row_text(4, 29, 48), "Roll: song.rol      ");
    EXPECT_EQ(m.row_text(6, 29, 48), "Composer: Bob       ");
    EXPECT_EQ(m.row_text(8, 29, 48), "Date: 3-3-93        ");
    EXPECT_EQ(m.ch(12, 5), '*');  // not saved
    EXPECT_EQ(s.mode, Mode::Idle);

    // Saving again offers all three; Enter keeps each.
    m.screen.frames.clear();
    m.press_f(7);
    press_later(KEY_ENTER);
    press_later(KEY_ENTER);
    press_later(KEY_ENTER);
    m.press("Y");
    run();
    EXPECT_NE(test::first_showing(m.screen, "Roll: song.rol", 12, 0), nullptr);
    EXPECT_NE(test::first_showing(m.screen, "Composer: Bob ", 13, 0), nullptr);
    EXPECT_NE(test::first_showing(m.screen, "Date: 3-3-93 ", 13, 0), nullptr);
    EXPECT_EQ(test::read_bytes(file("SONG.ROL")),
              concat(header(text("Bob"), text("3-3-93"), 400, 0),
                     {' ', ';', 'C', 'F', 'Q', ';', 'C', 'F', 'W', ';', 'C', 'F', 0, 0, 0, 26}));
    EXPECT_EQ(m.ch(12, 5), ' ');
}

TEST_F(RollFiles, ANewRecordingsPromptsStartEmpty)
{
    record_a_roll();
    m.press_f(7);
    m.press("OLD.ROL\rBob\r3-3-93\r");
    m.press_f(3);
    m.press("yC\re");  // a new recording
    m.press_f(7);
    m.press("NEW.ROL\r");
    press_later(KEY_ENTER);  // the composer prompt waits empty until then
    press_later(KEY_ENTER);
    run();
    const auto composer = test::first_showing(m.screen, "Composer:           ", 13, 0);
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(Cursor(composer->cursor_row, composer->cursor_column), Cursor(13, 10));
    const auto date = test::first_showing(m.screen, "Date:               ", 13, 0);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(Cursor(date->cursor_row, date->cursor_column), Cursor(13, 6));
    // The empty answers leave the earlier texts' tails behind their zero bytes.
    EXPECT_EQ(test::read_bytes(file("NEW.ROL")), concat(header({0, 'o', 'b'}, {0, '-', '3', '-', '9', '3'}, 400, 0),
                                                        {' ', ';', 'C', 'F', 'E', ';', 'C', 'F', 0, 0, 0, 26}));
    EXPECT_STREQ(s.composer, "");
}

TEST(RollFileSave, AFileThatCannotBeCreatedIsASaveError)
{
    struct Case {
        const char* name;
        bool fail_create;
    };
    for (const Case c : {Case{"D:SONG.ROL", false}, Case{"SONG.ROL", true}, Case{"B:", false}}) {
        SCOPED_TRACE(c.name);
        test::FaultyFiles fs;
        fs.fail_create = c.fail_create;
        Session r(EventPool::DEFAULT_LIMIT, &fs);
        r.record_a_roll();
        r.m.press_f(7);
        r.m.press(std::string(c.name) + "\rBob\r3-3-93\r");
        r.press_later(KEY_ESC);
        r.run();
        EXPECT_EQ(r.blinked(" Save Error! "), (std::set<Cursor>{{12, 6 + static_cast<int>(std::strlen(c.name))}}));
        EXPECT_TRUE(r.files().empty());
        EXPECT_EQ(roll_length(r.s), 3);
        EXPECT_EQ(r.m.ch(12, 5), '*');
        EXPECT_EQ(r.s.mode, Mode::Idle);
    }
}

// A save that fails anywhere, at any byte, in the flush or in the rename, leaves the old file
// as it was and nothing beside it.
TEST(RollFileSave, AFailedSaveLeavesTheOldFileWhole)
{
    const Bytes new_file = concat(header(text("Bob"), text("3-3-93"), 400, 0),
                                  {' ', ';', 'C', 'F', 'Q', ';', 'C', 'F', 'W', ';', 'C', 'F', 0, 0, 0, 26});
    struct Case {
        long write_budget;
        bool fail_sync, fail_rename;
    };
    std::vector<Case> cases;
    for (long n = 0; n <= static_cast<long>(new_file.size()); ++n) cases.push_back({n, false, false});
    cases.push_back({-1, true, false});
    cases.push_back({-1, false, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "budget " << c.write_budget << " sync " << c.fail_sync << " rename " << c.fail_rename);
        test::FaultyFiles fs;
        fs.write_budget = c.write_budget;
        fs.fail_sync = c.fail_sync;
        fs.fail_rename = c.fail_rename;
        Session r(EventPool::DEFAULT_LIMIT, &fs);
        std::filesystem::copy_file(SONG_FIXTURE, r.file("SONG.ROL"));
        r.record_a_roll();
        r.m.press_f(7);
        r.m.press("SONG.ROL\rBob\r3-3-93\ry");
        r.press_later(KEY_ESC);
        r.run();
        const bool whole = c.write_budget == static_cast<long>(new_file.size());
        EXPECT_EQ(r.files(), std::vector<std::string>{"SONG.ROL"});
        EXPECT_EQ(test::read_bytes(r.file("SONG.ROL")), whole ? new_file : song_bytes());
        EXPECT_EQ(r.blinked(" Save Error! ").empty(), whole);
        if (!whole) {
            EXPECT_EQ(r.blinked(" Save Error! "), (std::set<Cursor>{{12, 14}}));
        }
        EXPECT_EQ(r.m.ch(12, 5), whole ? ' ' : '*');
        EXPECT_EQ(roll_length(r.s), 3);
        EXPECT_EQ(r.s.mode, Mode::Idle);
        EXPECT_EQ(r.m.pc->dos().open_files(), 0);
    }
}

}  // namespace
}  // namespace velmaro
