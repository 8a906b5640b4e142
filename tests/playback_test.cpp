// Playing a roll back: transposition, the smallest octave move, the range, repetition and the
// keys that stop it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/command_loop.h"
#include "roll/record.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Why = platform::RunEnded::Why;

using test::BELL_DIVISOR;
using test::is_bell;
using test::SECOND;
const platform::KeyEvent CURSOR_UP{72, 0};

// The notes sounded from the level change `from` on, the bell of a message left out.
std::vector<test::Note> played(const test::Machine& m, std::size_t from)
{
    std::vector<test::Note> out;
    for (const test::Note& n : m.notes(from))
        if (!is_bell(n)) out.push_back(n);
    return out;
}

struct Player : ::testing::Test {
    test::Machine m;
    Program& p = *m.program;
    ProgramState& s = m.state();

    void SetUp() override { m.start_quickly(); }
    void run()
    {
        EXPECT_EQ(m.run_command_loop(), Why::NoMoreKeys);
        EXPECT_EQ(check_roll_links(p), "");
        EXPECT_EQ(p.events.in_use(), static_cast<std::size_t>(roll_length(s)));
    }
    void record(const std::string& key, const std::string& keys)
    {
        m.press_f(3);
        m.press(key + "\r" + keys);
        run();
    }
    std::uint64_t after(double seconds) const
    {
        return m.pc->now() + static_cast<std::uint64_t>(seconds * static_cast<double>(SECOND));
    }
    std::vector<test::Note> tunes(std::size_t from) const { return played(m, from); }
    int pitch_of(std::uint64_t period) const
    {
        for (int row = 0; row < 7; ++row)
            for (int semitone = 0; semitone < 12; ++semitone)
                if (s.ToneTable[row][semitone] == period) return row * 12 + semitone;
        return -1;
    }
    const test::ScreenRecorder::Frame* message_frame(const std::string& text) const;
};

// The first frame in which `text` stood in reverse video on the message line.
const test::ScreenRecorder::Frame* message_frame(const test::ScreenRecorder& screen, const std::string& text)
{
    for (const auto& f : screen.frames) {
        bool match = f.cell(11, 0).attr == ATTR_REVERSE;
        for (std::size_t i = 0; i < text.size() && match; ++i)
            match = f.cell(11, static_cast<int>(i)).ch == static_cast<std::uint8_t>(text[i]);
        if (match) return &f;
    }
    return nullptr;
}

const test::ScreenRecorder::Frame* Player::message_frame(const std::string& text) const
{
    return velmaro::message_frame(m.screen, text);
}

TEST_F(Player, ARollOfItsStartEventAloneStartsAndStopsAtOnce)
{
    record("c", "");
    const std::size_t from = m.sound.changes.size();
    const std::uint64_t start = m.pc->now();
    m.press_f(1);
    m.press("\r");
    run();
    EXPECT_EQ(m.sound.changes.size(), from);  // not even the start event's rest was waited out
    EXPECT_LT(m.pc->now() - start, 4144u * 40);
    EXPECT_EQ(s.mode, Mode::Idle);
    EXPECT_EQ(s.current_event, s.first_event());
    EXPECT_EQ(m.row_text(13, 0, 19), std::string(20, ' '));
}

TEST_F(Player, InGEveryNoteSoundsSevenSemitonesAboveTheRollInC)
{
    // Notes over both halves of the keyboard, three octaves and a rest.
    record("c", "\tqwe\\ g\r1 s\t8");
    ASSERT_EQ(roll_length(s), 12);
    std::size_t from = m.sound.changes.size();
    m.press_f(1);
    m.press("\r");
    run();
    const auto own = tunes(from);
    ASSERT_EQ(own.size(), 9u);

    from = m.sound.changes.size();
    m.press_f(1);
    m.press("g\r");
    run();
    EXPECT_EQ(s.key_semitone_shift, 7);
    const auto in_g = tunes(from);
    ASSERT_EQ(in_g.size(), own.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(pitch_of(in_g[i].period), pitch_of(own[i].period) + 7) << "note " << i;
    }
    EXPECT_EQ(s.mode, Mode::Idle);
    EXPECT_EQ(s.current_event->next, nullptr);  // the cursor stays on the last event played
}

TEST_F(Player, TheKeyboardMovesAsLittleAsItCanForATransposedNote)
{
    struct Case {
        const char* name;
        const char* recorded;  // octave key and note, after the start event
        const char* before;    // keys played in Idle before F1 (a different octave)
        const char* answer;    // to "In Key of:"
        char octave_key;       // selected while the note sounds
        int pitch;             // what sounds
    };
    // clang-format off
    const Case cases[] = {
        {"fits the keyboard as it is", "f\t", "", "g\r", 'F', 43},
        {"above: up one octave, into the upper half", "f\r", "", "g\r", 'G', 66},
        {"far above: still the upper half", "f\r", "", "1\r", 'G', 71},
        {"below: down into the lower half", "f\t", "", "-1\r", 'D', 24},
        {"far below", "f\t", "", "-2\r", 'S', 12},
        {"the top of the range", "h\r", "", "-1g\r", 'H', 78},
        {"own key, from another octave", "fq", "a", "\r", 'D', 38},
        {"own key, from octaves above", "a\r", "h", "\r", 'S', 23},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine mm;
        Program& pp = *mm.program;
        mm.start_quickly();
        mm.press_f(3);
        mm.press(std::string("c\r") + c.recorded);
        mm.run_command_loop();
        ASSERT_EQ(roll_length(pp.state), 2);
        mm.press(c.before);
        mm.press_f(1);
        mm.press(c.answer);
        const std::size_t from = mm.sound.changes.size();
        EXPECT_EQ(mm.run_command_loop(), Why::NoMoreKeys);
        const auto notes = mm.notes(from);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].period, pp.state.ToneTable[c.pitch / 12][c.pitch % 12]);
        EXPECT_EQ(pp.state.last_octave_key, c.octave_key);
        // The roll keeps the keys it was recorded with.
        EXPECT_EQ(pp.state.first_event()->next->octave_char, static_cast<std::uint8_t>(std::toupper(c.recorded[0])));
    }
}

TEST_F(Player, ANoteBeyondTheRangeEndsPlaybackAfterTheNotesBeforeIt)
{
    struct Case {
        const char* name;
        const char* recorded;
        const char* answer;
        int played;  // notes before the one out of range
    };
    // clang-format off
    const Case cases[] = {
        {"the last key of octave H, one octave up", "fqwh\rfq", "+1\r", 2},
        {"the first key of octave A, a semitone down", "fqa\tfw", "cb\r", 1},
        {"the first key of octave A, an octave down", "a\t", "-1\r", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine mm;
        Program& pp = *mm.program;
        mm.start_quickly();
        mm.press_f(3);
        mm.press(std::string("c\r") + c.recorded);
        mm.run_command_loop();
        const std::size_t from = mm.sound.changes.size();
        mm.press_f(1);
        mm.press(c.answer);
        mm.keys.add_char(KEY_ESC, mm.pc->now() + 2 * SECOND);  // the message blinks first
        EXPECT_EQ(mm.run_command_loop(), Why::NoMoreKeys);
        EXPECT_EQ(check_roll_links(pp), "");

        // The notes before the one out of range, then the bell of the message, then nothing.
        const auto notes = mm.notes(from);
        std::string heard;
        for (const test::Note& n : notes) heard += n.period == BELL_DIVISOR ? 'B' : is_bell(n) ? 'b' : 'n';
        EXPECT_EQ(heard, std::string(static_cast<std::size_t>(c.played), 'n') + "bB");
        const auto* shown = velmaro::message_frame(mm.screen, " Out of Range ");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->cursor_row, pp.state.key_row);
        EXPECT_EQ(shown->cursor_column, pp.state.key_column);
        EXPECT_EQ(pp.state.mode, Mode::Idle);
        for (int column = 0; column < 19; ++column) EXPECT_EQ(mm.ch(13, column), ' ') << "column " << column;
    }
}

// A roll whose first event is a note (its start event deleted, built by insertion into an
// emptied roll, or loaded from a file that begins with a note) plays from that note.
TEST_F(Player, ARollThatBeginsWithANotePlaysThatNoteFirst)
{
    struct Case {
        const char* name;
        std::function<void(test::Machine&)> build;
    };
    const std::vector<std::uint8_t> header = {'m', 'e', 0, 0, 0, 0, 0, 0, 0,    0,    0, 0,
                                              0,   0,   0, 0, 0, 0, 0, 0, 0x90, 0x01, 0, 0};
    // clang-format off
    const Case cases[] = {
        {"the start event deleted",
         [](test::Machine& mm) {
             mm.press_f(3);
             mm.press("c\rrty");
             mm.press_f(5);
             mm.press_f(8);
         }},
        {"inserted into an emptied roll",
         [](test::Machine& mm) {
             mm.press_f(3);
             mm.press("c\r");
             mm.press_f(5);
             mm.press_f(8);
             mm.press_f(6);
             mm.press("rty");
             mm.press_f(6);
         }},
        {"a file whose first record is a note",
         [&header](test::Machine& mm) {
             std::vector<std::uint8_t> bytes = header;
             for (const char note : std::string("RTY")) bytes.insert(bytes.end(), {std::uint8_t(note), ';', 'C', 'F'});
             bytes.insert(bytes.end(), {0, 0, 0, 26});
             test::write_bytes(mm.drive_c.file("RTY.ROL"), bytes);
             mm.press_f(9);
             mm.press("rty.rol\r");
         }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine mm;
        mm.start_quickly();
        c.build(mm);
        EXPECT_EQ(mm.run([](Program& prog) { command_loop(prog); }), Why::NoMoreKeys);
        ProgramState& st = mm.state();
        ASSERT_EQ(roll_length(st), 3);
        ASSERT_EQ(st.first_event()->note_char, 'R');
        const std::size_t from = mm.sound.changes.size();
        mm.press_f(1);
        mm.press("\r");
        EXPECT_EQ(mm.run([](Program& prog) { command_loop(prog); }), Why::NoMoreKeys);
        EXPECT_EQ(check_roll_links(*mm.program), "");
        std::vector<std::uint64_t> periods;
        for (const test::Note& n : played(mm, from)) periods.push_back(n.period);
        EXPECT_EQ(periods, (std::vector<std::uint64_t>{st.ToneTable[3][7], st.ToneTable[3][9], st.ToneTable[3][11]}));
        EXPECT_EQ(st.mode, Mode::Idle);
        EXPECT_EQ(st.current_event, st.first_event()->next->next);
    }
}

// Repetition: after the last event a pause of 3000 ticks, then the start event (a rest of its
// own note value), then the roll again. Cursor keys neither stop it nor cut the pause.
TEST_F(Player, ARepeatingRollPausesThenPlaysItsStartEventAndGoesRoundAgain)
{
    record("c", "vqw");  // half notes: about 0.3 s each
    const std::uint64_t t0 = m.pc->now();
    m.press_f(1);
    m.press("*\r");
    m.keys.add(CURSOR_UP, t0 + SECOND / 6);                // during the first Q
    m.keys.add(CURSOR_UP, t0 + 2 * SECOND);                // during the pause
    const std::uint64_t stop = t0 + 3900 * SECOND / 1000;  // during the second Q
    m.keys.add_char('q', stop);
    const std::size_t from = m.sound.changes.size();
    run();

    const auto notes = tunes(from);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].period, s.ToneTable[3][2]);
    EXPECT_EQ(notes[1].period, s.ToneTable[3][4]);
    EXPECT_EQ(notes[2].period, s.ToneTable[3][2]);
    const std::uint64_t w_end = notes[1].last + notes[1].period;
    const std::uint64_t pause = 3000ull * s.idle_divisor;
    const std::uint64_t start_rest = 43ull * 4144;  // the start event's quarter-note rest
    EXPECT_GE(notes[2].start - w_end, pause + start_rest);
    EXPECT_LE(notes[2].start - w_end, pause + start_rest + 2 * s.idle_divisor);
    // The stopping key came while the second Q sounded; nothing followed it.
    EXPECT_LT(notes[2].start, stop);
    EXPECT_GT(notes[2].last + notes[2].period, stop);
    EXPECT_EQ(s.mode, Mode::Idle);
    EXPECT_EQ(message_frame(" Discard Roll? "), nullptr);  // the Q was used up
    EXPECT_EQ(s.current_event, s.first_event()->next);
}

TEST_F(Player, AKeyDuringTheRepeatPauseCutsItShortAndPlaybackStopsAfterTheStartEvent)
{
    record("c", "vqw");
    const std::uint64_t t0 = m.pc->now();
    m.press_f(1);
    m.press("*\r");
    const std::uint64_t stop = t0 + 2 * SECOND;
    m.keys.add_char('x', stop);
    const std::size_t from = m.sound.changes.size();
    run();
    EXPECT_EQ(tunes(from).size(), 2u);
    // The rest of the start event, and nothing more, came after the key.
    EXPECT_GE(m.pc->now() - stop, 43ull * 4144);
    EXPECT_LT(m.pc->now() - stop, 43ull * 4144 + 2 * s.idle_divisor);
    EXPECT_EQ(s.current_event, s.first_event());
    EXPECT_EQ(s.last_time_key, 'C');  // the start event set its own note value back
    EXPECT_EQ(s.mode, Mode::Idle);
    EXPECT_EQ(message_frame(" Invalid Key "), nullptr);
}

TEST_F(Player, AKeyStopsPlaybackAfterTheSoundingNoteAndIsUsedUp)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> keys;  // the first during the second note, the rest a second apart
        bool confirmation;
    };
    // clang-format off
    const Case cases[] = {
        {"a note key", {'q'}, false},
        {"ESC", {KEY_ESC}, false},
        {"Ctrl-C, declined", {KEY_CTRL_C, 'n'}, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine mm;
        Program& pp = *mm.program;
        mm.start_quickly();
        mm.press_f(3);
        mm.press("c\rvqwe");
        mm.run_command_loop();
        const std::size_t from = mm.sound.changes.size();
        const std::size_t frames = mm.screen.frames.size();
        mm.press_f(1);
        mm.press("\r");
        std::uint64_t at = mm.pc->now() + SECOND * 45 / 100;  // W sounds from about 0.3 s to 0.6 s
        const std::uint64_t stop = at;
        for (std::uint8_t k : c.keys) {
            mm.keys.add_char(k, at);
            at += SECOND;
        }
        EXPECT_EQ(mm.run_command_loop(), Why::NoMoreKeys);
        EXPECT_EQ(check_roll_links(pp), "");

        const auto notes = mm.notes(from);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[1].period, pp.state.ToneTable[3][4]);
        EXPECT_LT(notes[1].start, stop);
        EXPECT_GT(notes[1].last + notes[1].period, stop);
        EXPECT_EQ(pp.state.mode, Mode::Idle);
        EXPECT_EQ(pp.state.current_event->note_char, 'W');
        EXPECT_EQ(mm.row_text(13, 0, 19), std::string(20, ' '));
        bool asked_to_confirm = false, asked_to_discard = false;
        for (std::size_t i = frames; i < mm.screen.frames.size(); ++i) {
            const auto& f = mm.screen.frames[i];
            asked_to_confirm = asked_to_confirm || (f.cell(12, 66).ch == 'C' && f.cell(12, 66).attr == ATTR_REVERSE);
            asked_to_discard = asked_to_discard || f.cell(11, 1).ch == 'D';
        }
        EXPECT_EQ(asked_to_confirm, c.confirmation);
        EXPECT_FALSE(asked_to_discard);
        EXPECT_EQ(mm.row_text(12, 66, 77), "Exit: CNTL-C");
    }
}

// Only a damaged roll file can hold an event whose octave or note is not one of its keys: such
// an event plays, and shows, as a rest, in playback, transposed or not, and in the edit scans.
TEST_F(Player, AnEventWithoutAnOctaveKeyOrANoteKeyPlaysAsARest)
{
    record("c", "qwer");
    RollEvent* w = s.first_event()->next->next;
    w->octave_char = 'Z';
    w->next->note_char = 'x';
    struct Step {
        const char* name;
        std::vector<int> f_keys;
        const char* typed;
    };
    // clang-format off
    const Step steps[] = {
        {"own key", {1}, "\r"},
        {"transposed", {1}, "-1g\r"},
        {"scan forward", {5, 2}, ""},
        {"review", {4}, ""},
        {"scan back", {10}, ""},
    };
    // clang-format on
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t from = m.sound.changes.size();
        for (int f : step.f_keys) m.press_f(f);
        m.press(step.typed);
        run();
        const auto notes = tunes(from);
        std::vector<int> pitches;
        for (const auto& n : notes) pitches.push_back(pitch_of(n.period));
        const int shift = step.typed[0] == '-' ? -5 : 0;
        const std::vector<int> forward = {38 + shift, 43 + shift}, back = {38};
        EXPECT_EQ(pitches, std::string(step.name) == "scan back" ? back : forward);
    }
    EXPECT_EQ(w->octave_char, 'Z');  // nothing rewrote the damaged events
    EXPECT_EQ(w->next->note_char, 'x');
}

TEST_F(Player, F1WithoutARollSaysSoAndEndsInIdle)
{
    m.press_f(1);
    m.keys.add_char(KEY_ESC, after(1.0));
    run();
    EXPECT_NE(message_frame(" No Roll! "), nullptr);
    EXPECT_EQ(s.mode, Mode::Idle);
}

}  // namespace
}  // namespace velmaro
