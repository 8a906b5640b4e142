// The menu panel, the blinking messages of row 11 and line input.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/command_loop.h"
#include "core/startup.h"
#include "screen/messages.h"
#include "screen/primitives.h"
#include "sound/timer_speaker.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

constexpr std::uint64_t TICK = 1193;  // one idle period, in timer input clocks

struct Messages : ::testing::Test {
    test::Machine m;
    Program& p = *m.program;
    ProgramState& s = m.state();
    void SetUp() override
    {
        m.start_quickly();
        m.keys.set_grace(60 * platform::TIMER_HZ);  // the waits here poll for long without a key
    }

    // Queues a key that arrives `ticks` idle periods from now.
    void key_later(KeyCode ch, std::uint64_t ticks) { m.keys.add_char(ch, m.pc->now() + ticks * TICK); }
    bool beeped_since(std::size_t changes) const { return m.sound.changes.size() > changes; }
    // How often `text` came up at row 11, column 0 (blinking or not), in the frames from `from` on.
    int appearances(const std::string& text, std::size_t from = 0) const
    {
        int n = 0;
        bool shown = false;
        for (std::size_t f = from; f < m.screen.frames.size(); ++f) {
            bool now = true;
            for (std::size_t i = 0; i < text.size(); ++i)
                now = now && m.screen.frames[f].cell(11, static_cast<int>(i)).ch == static_cast<std::uint8_t>(text[i]);
            n += now && !shown;
            shown = now;
        }
        return n;
    }
};

// The labels of the menu panel, by mode.
struct Label {
    Mode mode;
    int row, column;
    const char* normal;
    const char* active;
};
// clang-format off
const Label LABELS[] = {
    {Mode::Playback, 4, 1, "F1: Playback ", "ANY:Stop Play"}, {Mode::Record, 5, 1, "F3: Record   ", "F3: Recording"},
    {Mode::Edit, 6, 1, "F5: Edit Roll", "F5: Editing  "},     {Mode::Save, 7, 1, "F7: Save Roll", "F7: Saving   "},
    {Mode::Load, 8, 1, "F9: Load Roll", "F9: Loading  "},     {Mode::ScanFwd, 4, 66, "F2: Scan Fwd ", "ANY:Stop Fwd "},
    {Mode::Review, 5, 66, "F4: Review   ", "F4: Reviewing"},  {Mode::Insert, 6, 66, "F6: Insert   ", "F6: End Ins  "},
    {Mode::Delete, 7, 66, "F8: Delete   ", "F8: Deleting "},  {Mode::ScanRev, 8, 66, "F10:Scan Rev ", "ANY:Stop Rev "},
};
// clang-format on

// Every label of the panel that is not as `active` says: highlighted in its active form, or normal.
std::string panel_faults(const test::Machine& m, const std::set<Mode>& active)
{
    std::string faults;
    for (const Label& l : LABELS) {
        const bool on = active.count(l.mode) != 0;
        const std::string want = on ? l.active : l.normal;
        const std::string got = m.row_text(l.row, l.column, l.column + 12);
        bool attr_ok = true;
        for (int column = l.column; column <= l.column + 12; ++column)
            attr_ok = attr_ok && m.attr(l.row, column) == (on ? ATTR_REVERSE : ATTR_NORMAL);
        if (got != want || !attr_ok)
            faults += "\"" + got + "\" for \"" + want + "\"" + (attr_ok ? "" : " (attribute)") + "; ";
    }
    return faults;
}

TEST(ShowMode, HighlightsTheModeAndKeepsTheEditLabelThroughItsSubModes)
{
    struct Step {
        Mode mode;
        std::set<Mode> active;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // clang-format off
    const Case cases[] = {
        {"Idle after an edit sub-mode", {{Mode::Edit, {Mode::Edit}}, {Mode::ScanFwd, {Mode::Edit, Mode::ScanFwd}}, {Mode::Idle, {}}}},
        {"Edit, ScanFwd and back", {{Mode::Edit, {Mode::Edit}}, {Mode::ScanFwd, {Mode::Edit, Mode::ScanFwd}}, {Mode::Edit, {Mode::Edit}}}},
        {"sub-modes after one another",
         {{Mode::Edit, {Mode::Edit}}, {Mode::ScanRev, {Mode::Edit, Mode::ScanRev}}, {Mode::Review, {Mode::Edit, Mode::Review}}, {Mode::Insert, {Mode::Edit, Mode::Insert}}, {Mode::Delete, {Mode::Edit, Mode::Delete}}}},
        {"a main-menu mode ends the editing", {{Mode::Edit, {Mode::Edit}}, {Mode::Insert, {Mode::Edit, Mode::Insert}}, {Mode::Save, {Mode::Save}}}},
        {"the mode already shown stays highlighted", {{Mode::Record, {Mode::Record}}, {Mode::Record, {Mode::Record}}}},
        {"main-menu modes replace one another", {{Mode::Playback, {Mode::Playback}}, {Mode::Load, {Mode::Load}}, {Mode::Record, {Mode::Record}}, {Mode::Idle, {}}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine m;
        m.start_quickly();
        ASSERT_EQ(panel_faults(m, {}), "");
        for (const Step& step : c.steps) {
            m.state().mode = Mode::Record;
            EXPECT_EQ(show_mode(*m.program, step.mode), step.mode);
            EXPECT_EQ(m.state().mode, Mode::Record);  // the mode itself is the caller's
            EXPECT_EQ(panel_faults(m, step.active), "") << "after mode " << mode_number(step.mode);
        }
    }
}

TEST_F(Messages, AKeyAlreadyPendingMeansTheMessageIsNeverDrawn)
{
    put_text(p, "####################", ATTR_REVERSE, 11, 0);
    m.press("k");
    ASSERT_EQ(peek_key(p), 'k');
    const auto writes = m.pc->video().cell_writes();
    flash_message(p, " Some text ", 20, 33);
    EXPECT_EQ(m.pc->video().cell_writes() - writes, 11u);  // the eleven blanks, nothing else
    EXPECT_EQ(m.row_text(11, 0, 11), "           #");
    for (int column = 0; column <= 10; ++column) EXPECT_EQ(m.attr(11, column), ATTR_NORMAL) << column;
    EXPECT_EQ(m.pc->video().cursor(0).row, 20);
    EXPECT_EQ(m.pc->video().cursor(0).column, 33);
    EXPECT_EQ(read_key(p), 'k');
}

TEST_F(Messages, AMessageBlinksEvery300IdlePeriodsUntilAKey)
{
    set_divisor(p, 4144);  // a rest's divisor, left over: the blinking counts idle periods all the same
    const std::uint64_t t0 = m.pc->now();
    key_later('k', 1000);
    const std::size_t from = m.screen.frames.size();
    flash_message(p, " Blink ", 20, 33);
    m.pc->flush_screen();
    // Each change of the text's attribute, with its time.
    std::vector<std::pair<std::uint64_t, std::uint8_t>> phases;
    for (std::size_t f = from; f < m.screen.frames.size(); ++f) {
        const auto& frame = m.screen.frames[f];
        const std::uint8_t attr = frame.cell(11, 1).ch == 'B' ? frame.cell(11, 1).attr : 0;
        if (phases.empty() || phases.back().second != attr) phases.push_back({frame.at, attr});
        if (attr != 0) {
            EXPECT_EQ(frame.cursor_row, 20);
            EXPECT_EQ(frame.cursor_column, 33);
        }
    }
    const std::uint8_t expected[] = {ATTR_REVERSE, ATTR_NORMAL, ATTR_REVERSE, ATTR_NORMAL, 0};
    ASSERT_EQ(phases.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(phases[i].second, expected[i]) << "phase " << i;
        const double at = i < 4 ? 300.0 * static_cast<double>(i) : 1000.0;
        EXPECT_NEAR(static_cast<double>(phases[i].first - t0), at * TICK, 2.0 * TICK) << "phase " << i;
    }
    EXPECT_EQ(m.row_text(11, 0, 6), "       ");
    EXPECT_EQ(read_key(p), 'k');
}

TEST_F(Messages, InvalidKeyBeepsForEveryKeyButTheGapKeysAndEscape)
{
    const std::pair<KeyCode, bool> cases[] = {
        {'3', false}, {'7', false}, {'0', false}, {KEY_ESC, false}, {'2', true},
        {'8', true},  {'M', true},  {'/', true},  {KEY_F2, true},
    };
    for (const auto& [key, beeps] : cases) {
        SCOPED_TRACE("key " + std::to_string(key));
        s.key_row = 20;
        s.key_column = 44;
        const std::size_t changes = m.sound.changes.size();
        const std::size_t frames = m.screen.frames.size();
        key_later('x', 700);  // after the bell
        EXPECT_EQ(invalid_key(p, key), 1);
        EXPECT_EQ(beeped_since(changes), beeps);
        EXPECT_EQ(appearances(" Invalid Key ", frames), 1);
        EXPECT_EQ(m.pc->video().cursor(0).row, 20);
        EXPECT_EQ(m.pc->video().cursor(0).column, 44);
        EXPECT_EQ(read_key(p), 'x');
    }
}

TEST_F(Messages, AnErrorBeepsBlinksGoesIdleAndWaitsForEscape)
{
    struct Case {
        const char* name;
        std::vector<KeyCode> keys;  // one every 800 ticks
        bool press_esc;             // whether " Press ESC " came up
    };
    // clang-format off
    const Case cases[] = {
        {"Escape at once", {KEY_ESC}, false},
        {"another key first", {'q', KEY_ESC}, true},
        {"keys that are not Escape are swallowed", {'q', 'W', KEY_ENTER, KEY_F1, KEY_ESC}, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.mode = Mode::Record;
        show_mode(p, Mode::Record);
        const std::uint64_t escape_at = m.pc->now() + 800 * c.keys.size() * TICK;
        for (std::size_t i = 0; i < c.keys.size(); ++i) key_later(c.keys[i], 800 * (i + 1));
        const std::size_t changes = m.sound.changes.size();
        const std::size_t frames = m.screen.frames.size();
        show_error(p, " No Roll! ", 20, 44);
        EXPECT_TRUE(beeped_since(changes));
        EXPECT_EQ(appearances(" No Roll! ", frames), 1);
        EXPECT_EQ(appearances(" Press ESC ", frames), c.press_esc ? 1 : 0);
        EXPECT_GE(m.pc->now(), escape_at);
        EXPECT_EQ(s.mode, Mode::Idle);
        EXPECT_EQ(panel_faults(m, {}), "");
        EXPECT_EQ(m.pc->keys_buffered(), 0u);
        EXPECT_EQ(m.keys.pending(), 0u);
    }
}

struct ReadLine : Messages {
    // Runs read_line at row 13, column 10 with the keys queued; the line, or "(no Enter)".
    std::string read(int max_length)
    {
        char buffer[32];
        std::fill(std::begin(buffer), std::end(buffer), '?');
        buffer[31] = 0;  // a line left unterminated shows as question marks
        bool returned = false;
        m.run([&](Program& q) {
            read_line(q, buffer, 13, 10, max_length);
            returned = true;
        });
        return returned ? std::string(buffer) : "(no Enter)";
    }
};

TEST_F(ReadLine, EnterFirstGivesAnEmptyLine)
{
    m.keys.add_char(KEY_ENTER);
    const std::size_t changes = m.sound.changes.size();
    EXPECT_EQ(read(5), "");
    EXPECT_FALSE(beeped_since(changes));
}

TEST_F(ReadLine, BackspaceErasesTheLastCharacterAndDoesNothingAtTheStart)
{
    m.keys.add_char(KEY_BACKSPACE);
    m.press("abc\b\bd\r");
    const std::size_t changes = m.sound.changes.size();
    EXPECT_EQ(read(5), "ad");
    EXPECT_FALSE(beeped_since(changes));
    EXPECT_EQ(m.row_text(13, 10, 12), "ad ");
}

TEST_F(ReadLine, AtTheLimitEveryKeyButBackspaceAndEnterIsTooLong)
{
    m.press("abcde");
    key_later('f', 100);
    key_later(KEY_TAB, 1000);  // illegal, but the length comes first
    key_later(KEY_ENTER, 1900);
    const std::size_t frames = m.screen.frames.size();
    EXPECT_EQ(read(5), "abcde");
    EXPECT_EQ(appearances(" Too long ", frames), 2);
    EXPECT_EQ(appearances(" Illegal char ", frames), 0);
    for (std::size_t f = frames; f < m.screen.frames.size(); ++f) {
        if (m.screen.frames[f].cell(11, 1).ch != 'T') continue;
        EXPECT_EQ(m.screen.frames[f].cursor_row, 13);
        EXPECT_EQ(m.screen.frames[f].cursor_column, 15);
    }
    EXPECT_EQ(m.row_text(13, 10, 15), "abcde ");
}

TEST_F(ReadLine, KeysOutsidePrintableAsciiAreIllegal)
{
    m.press("a");
    const KeyCode illegal[] = {KEY_TAB, KEY_ESC, 127, 200, 31};
    std::uint64_t at = 100;
    for (KeyCode key : illegal) key_later(key, at += 900);
    m.keys.add_function_key(1, m.pc->now() + (at += 900) * TICK);
    key_later(KEY_ENTER, at += 900);
    const std::size_t frames = m.screen.frames.size();
    const std::size_t changes = m.sound.changes.size();
    EXPECT_EQ(read(5), "a");
    EXPECT_EQ(appearances(" Illegal char ", frames), 6);
    EXPECT_TRUE(beeped_since(changes));
    EXPECT_EQ(m.row_text(13, 10, 11), "a ");
}

TEST_F(ReadLine, LettersAreCapitalisedByWordInRecordAndPlaybackOnly)
{
    struct Case {
        Mode mode;
        const char* typed;
        const char* stored;
    };
    // clang-format off
    const Case cases[] = {
        {Mode::Record, "eb", "Eb"},   {Mode::Record, "c#", "C#"},     {Mode::Record, "FF", "Ff"},   {Mode::Record, "b b", "B B"},
        {Mode::Playback, "eb", "Eb"}, {Mode::Playback, "gA", "Ga"},   {Mode::Idle, "eb", "eb"},     {Mode::Idle, "c#", "c#"},
        {Mode::Idle, "FF", "FF"},     {Mode::Idle, "b b", "b b"},     {Mode::Save, "aBc", "aBc"},   {Mode::Edit, "x y", "x y"},
        {Mode::Record, "1a", "1A"},   {Mode::Record, "a1b", "A1B"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(mode_number(c.mode)) + " typed \"" + c.typed + "\"");
        s.mode = c.mode;
        m.press(std::string(c.typed) + "\r");
        EXPECT_EQ(read(5), c.stored);
        EXPECT_EQ(m.row_text(13, 10, 10 + static_cast<int>(std::string(c.stored).size()) - 1), c.stored);
    }
}

TEST_F(ReadLine, ADeclinedCtrlCAndExtendedKeysLeaveTheLineAsItWas)
{
    m.press("ab");
    m.keys.add_char(KEY_CTRL_C);
    key_later('n', 1000);                   // the question blinks meanwhile
    m.keys.add(platform::KeyEvent{71, 0});  // Home: key code 0
    m.press("c\r");
    const std::size_t frames = m.screen.frames.size();
    const std::size_t changes = m.sound.changes.size();
    EXPECT_EQ(read(5), "abc");
    EXPECT_FALSE(beeped_since(changes));
    EXPECT_GE(m.screen.count("Confirm: (Y)", ATTR_REVERSE, 12, 66), 1);
    EXPECT_EQ(m.row_text(12, 66, 77), "Exit: CNTL-C");
    EXPECT_EQ(m.row_text(13, 10, 13), "abc ");
    EXPECT_EQ(appearances(" Illegal char ", frames), 0);
}

// A keyboard that notes, for every key it hands over, whether the program was reading text then.
class TextWatchingKeys : public host::ScriptedKeys {
public:
    void program_reads_text(bool reading) override { reading_ = reading; }
    std::optional<platform::KeyEvent> poll(std::uint64_t now_clocks) override
    {
        return noted(host::ScriptedKeys::poll(now_clocks));
    }
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override
    {
        auto key = host::ScriptedKeys::wait(now_clocks);
        if (key) noted(key->key);
        return key;
    }
    std::string log;

private:
    std::optional<platform::KeyEvent> noted(std::optional<platform::KeyEvent> key)
    {
        if (!key) return key;
        std::string name(1, static_cast<char>(key->ch));
        if (key->ch == KEY_ENTER) name = "Enter";
        if (key->ch == KEY_ESC) name = "Esc";
        if (key->ch == KEY_CTRL_C) name = "Ctrl-C";
        if (key->ch == 0) name = "F" + std::to_string(key->scan - platform::scan::F1 + 1);
        log += (log.empty() ? "" : " ") + name + (reading_ ? ":text" : "");
        return key;
    }
    bool reading_ = false;
};

// The host hears when the program reads text, so that a keyboard known by its places can hand over
// what the user's layout types there: at the name, the composer and date, the key to play in, and
// the questions' answers; never for the instrument's keys.
TEST(TextEntry, TheKeySourceHearsWhileTheProgramReadsText)
{
    TextWatchingKeys keys;
    test::CaptureSink sound;
    test::ProgramOnPc run(keys, nullptr, sound, EventPool::DEFAULT_LIMIT, nullptr, std::nullopt);
    // Past the start-up notice, a key every three seconds: each comes where the program reads it
    // (F3 first clears the roll window, which takes two).
    std::uint64_t at = 5 * test::SECOND;
    const auto type = [&](const std::string& text) {
        for (const char c : text) keys.add_char(static_cast<std::uint8_t>(c), at += 3 * test::SECOND);
    };
    const auto f_key = [&](int n) { keys.add_function_key(n, at += 3 * test::SECOND); };
    type("q");
    f_key(3);      // record: In Key of:
    type("c\rw");  // a note recorded
    f_key(7);      // save: the name (a Ctrl-C declined in it), the composer, the date
    type("A\x03nB\rm\r\r");
    type("\x03n");   // Ctrl-C, and no to the question
    type("en\x1b");  // a note over the roll: " Discard Roll? ", no, then ESC
    f_key(7);        // the offered name, composer and date kept, and yes to " Overwrite Old? "
    type("\r\r\ry");
    type("z");
    run.run([](Program& p) {
        start_up(p);
        command_loop(p);
    });
    EXPECT_EQ(keys.log, "q F3 c:text Enter:text w F7 A:text Ctrl-C:text n:text B:text Enter:text m:text Enter:text "
                        "Enter:text Ctrl-C n:text e n:text Esc F7 Enter:text Enter:text Enter:text y:text z");
    EXPECT_FALSE(run.pc->reading_text());
    EXPECT_EQ(test::read_bytes(run.drive_c.file("AB")).size(), 24u + 3 * 4);  // the header, two events, the end
}

}  // namespace
}  // namespace velmaro
