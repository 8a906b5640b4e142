// The note keys and the space bar: pitch, length and loudness as the speaker shows them, the
// roll window and the roll event in each mode.
#include <gtest/gtest.h>

#include <string>

#include "core/startup.h"
#include "screen/primitives.h"
#include "sound/dynamics_table.h"
#include "sound/note.h"
#include "tests/instrument_fixture.h"

namespace velmaro {
namespace {

using test::Instrument;
using test::pulse_clocks;

std::string volume_keys(int volume)
{
    return std::string(static_cast<std::size_t>(volume < 0 ? -volume : volume), volume < 0 ? '{' : '}');
}

TEST(DynamicsTable, RowsReadBackAsTabulated)
{
    struct Row {
        int row, semitone;
        std::uint16_t widths[5];
    };
    // clang-format off
    const Row rows[] = {
        {0, 0, {18, 19, 22, 27, 3219}},  // the widest pulse
        {0, 1, {18, 19, 21, 26, 3039}},
        {2, 3, {18, 19, 22, 29, 674}},
        {2, 4, {18, 19, 22, 29, 674}},   // D# and E of row 2 share their loudest width
        {3, 0, {17, 19, 22, 31, 401}},
        {4, 9, {10, 11, 12, 22, 122}},
        {5, 6, {7, 8, 11, 66, 74}},      // level 3 almost as wide as level 4
        {5, 9, {6, 8, 28, 53, 63}},
        {6, 2, {5, 6, 13, 18, 33}},
        {6, 11, {3, 4, 7, 10, 25}},      // the narrowest
    };
    // clang-format on
    for (const Row& r : rows)
        for (int level = 0; level < 5; ++level)
            EXPECT_EQ(DynamicsTable[r.row][r.semitone][level], r.widths[level])
                << "row " << r.row << " semitone " << r.semitone << " level " << level;
}

TEST_F(Instrument, EachKeySoundsItsRowAndSemitone)
{
    struct Case {
        char octave_key;
        char note_key;
        int row, semitone;
    };
    // clang-format off
    const Case cases[] = {
        {'F', '\t', 3, 0},  {'F', '\r', 4, 11}, {'F', 'Y', 3, 11}, {'F', 'U', 4, 0},
        {'F', '=', 4, 8},   {'H', '\t', 5, 0},  {'H', '\r', 6, 11}, {'A', '\t', 0, 0},
        {'A', '\\', 1, 10}, {'D', '4', 2, 6},
    };
    // clang-format on
    play("C");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("octave key ") + c.octave_key + ", note key " + std::to_string(c.note_key));
        const auto notes = play(std::string{c.octave_key, c.note_key});
        ASSERT_EQ(notes.size(), 1u);
        // Noticing each reload takes a clock or two; neighbouring divisors lie 17 or more apart.
        EXPECT_NEAR(static_cast<double>(notes[0].period), s.ToneTable[c.row][c.semitone], 3.0);
        EXPECT_EQ(notes[0].width, pulse_clocks(DynamicsTable[c.row][c.semitone][2]));
        EXPECT_EQ(s.last_note_key, static_cast<std::uint8_t>(c.note_key));
    }
}

// The level is volume + dynamics level, clamped to 0..4; read back from C of row 3, whose
// widths are 17, 19, 22, 31 and 401.
TEST(NoteLevel, VolumeShiftsTheDynamicsLevelWithinZeroToFour)
{
    struct Case {
        int volume;
        char dynamics_key;
        std::uint16_t width;
    };
    const Case cases[] = {
        {-4, ';', 17},  {4, 'L', 401}, {0, ';', 22}, {-1, 'K', 17},
        {1, '\'', 401}, {-2, '`', 22}, {3, 'K', 31}, {-3, '\'', 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("volume " + std::to_string(c.volume) + ", dynamics key " + c.dynamics_key);
        test::Machine m;
        m.start_quickly();
        const std::size_t from = m.sound.changes.size();
        m.press(volume_keys(c.volume) + c.dynamics_key + "Z\t");
        m.run_command_loop();
        const auto notes = m.notes(from);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].width, pulse_clocks(c.width));
    }
}

// Calibration 1193, tempo 400, a quarter note: note_ticks 178950.
TEST_F(Instrument, AQuarterNoteAndAQuarterRestLastWholePeriods)
{
    ASSERT_EQ(s.idle_divisor, 1193);
    ASSERT_EQ(s.note_ticks, 178950);
    constexpr std::uint64_t SLACK = 16;  // programming the timer, noticing the last reload

    const std::size_t from = m.sound.changes.size();
    std::uint64_t start = m.pc->now();
    m.run([](Program& prog) { note_key(prog, '\t'); });
    std::uint64_t took = m.pc->now() - start;
    const auto notes = m.notes(from);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].pulses, 40);  // 178950 / 4560 = 39 periods, and one more
    EXPECT_EQ(notes[0].period, 4560u);
    EXPECT_GE(took, 40u * 4560);
    EXPECT_LT(took, 40u * 4560 + SLACK);
    EXPECT_FALSE(m.pc->speaker().level());

    const std::size_t changes = m.sound.changes.size();
    start = m.pc->now();
    m.run([](Program& prog) { note_key(prog, ' '); });
    took = m.pc->now() - start;
    EXPECT_EQ(m.sound.changes.size(), changes);  // silent
    EXPECT_EQ(m.pc->timer().reload(), REST_DIVISOR);
    EXPECT_GE(took, 43u * 4144);  // 178950 / 4144 = 43 whole periods, the remainder dropped
    EXPECT_LT(took, 43u * 4144 + SLACK);
    EXPECT_EQ(s.last_note_key, ' ');
}

// A calibration below 2 leaves zeros in the tone table: such a note sounds one period of
// 65536 clocks instead of dividing by zero.
TEST_F(Instrument, AZeroDivisorSoundsOneLongPeriod)
{
    set_timer_clock(s, 1);
    build_tone_table(s);
    ASSERT_EQ(s.ToneTable[6][11], 0);
    s.octave = 5;
    const std::size_t from = m.sound.changes.size();
    const std::uint64_t start = m.pc->now();
    m.run([](Program& prog) { note_key(prog, '\r'); });
    const auto notes = m.notes(from);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].pulses, 1);
    EXPECT_NEAR(static_cast<double>(m.pc->now() - start), 65536.0, 16.0);
}

TEST_F(Instrument, OtherKeysAreRefusedAndChangeNothing)
{
    for (const KeyCode key : {KeyCode{'A'}, KeyCode{'Z'}, KeyCode{'K'}, KeyCode{'<'}, KeyCode{'{'}, KeyCode{'q'},
                              KEY_BACKSPACE, KeyCode{0}, KEY_F1, KeyCode{255}}) {
        const std::size_t changes = m.sound.changes.size();
        const auto writes = m.pc->video().cell_writes();
        const std::uint64_t start = m.pc->now();
        int taken = -1;
        m.run([&](Program& prog) { taken = note_key(prog, key); });
        EXPECT_EQ(taken, 0) << "key " << int{key};
        EXPECT_EQ(s.last_note_key, 0) << "key " << int{key};
        EXPECT_EQ(m.sound.changes.size(), changes) << "key " << int{key};
        EXPECT_EQ(m.pc->video().cell_writes(), writes) << "key " << int{key};
        EXPECT_EQ(m.pc->now(), start) << "key " << int{key};
    }
}

// Row 10 is the roll window's bottom line, columns 17 to 62. It is filled with 'M' before the
// key; the note shown last (Tab of octave 3) is marked at columns 35 to 39.
TEST_F(Instrument, TheRollWindowAndTheEventFollowTheMode)
{
    struct Case {
        Mode mode;
        bool scrolls;
        std::uint8_t new_line_attr;  // when it scrolls
        bool edits_event;            // note_char, the '*' mark, the old mark erased
    };
    // clang-format off
    const Case cases[] = {
        {Mode::Idle, true, ATTR_NORMAL, false},     {Mode::Record, true, ATTR_REVERSE, false},
        {Mode::Insert, true, ATTR_REVERSE, false},  {Mode::Edit, false, 0, true},
        {Mode::Delete, false, 0, true},             {Mode::ScanRev, false, 0, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(mode_number(c.mode)));
        test::Machine fresh;
        fresh.start_quickly();
        Program& prog = *fresh.program;
        ProgramState& st = prog.state;
        RollEvent* e = link_new_event(prog, &st.roll_head);
        *e = RollEvent{'\t', ';', 'C', 'F', nullptr, &st.roll_head};
        if (c.mode != Mode::Idle) st.roll_name = UNNAMED_ROLL;  // Idle with a roll would not play
        st.current_event = e;
        st.mode = c.mode;
        st.shown_note_index = 0;
        st.shown_note_octave = 3;
        for (int column = 17; column <= 62; ++column) put_char(prog, 'M', 10, column);
        const std::size_t from = fresh.sound.changes.size();
        fresh.run([](Program& q) { note_key(q, 'W'); });

        const std::string row9 = fresh.row_text(9, 17, 62), row10 = fresh.row_text(10, 17, 62);
        EXPECT_EQ(row9.find('M') != std::string::npos, c.scrolls) << row9;
        if (c.scrolls) {
            EXPECT_EQ(fresh.ch(10, 20), ' ');
            EXPECT_EQ(fresh.attr(10, 20), c.new_line_attr);
        } else {
            EXPECT_EQ(fresh.ch(10, 20), 'M');
        }
        // E of row 3 is shown from column 17 + 6 * 3 + 2.
        EXPECT_EQ(fresh.row_text(10, 37, 39), " E\xDD");
        EXPECT_EQ(e->note_char, c.edits_event ? 'W' : '\t');
        EXPECT_EQ(fresh.ch(12, 5), c.edits_event ? '*' : ' ');
        if (!c.scrolls) {
            EXPECT_EQ(fresh.ch(10, 35) == ' ' && fresh.attr(10, 35) == ATTR_REVERSE, c.edits_event) << row10;
        }
        EXPECT_EQ(st.shown_note_index, 4);

        const auto notes = fresh.notes(from);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].period, st.ToneTable[3][4]);
        EXPECT_EQ(check_roll_links(prog), "");
    }
}

// In Idle mode with a roll present the keyboard does not play: the roll may be discarded
// first, and then " Press ESC " waits.
TEST_F(Instrument, OverALoadedRollANoteKeyOffersToDiscardIt)
{
    struct Case {
        char answer;
        bool kept;
    };
    for (const Case c : {Case{'N', true}, Case{'Y', false}}) {
        SCOPED_TRACE(std::string("answer ") + c.answer);
        test::Machine fresh;
        fresh.start_quickly();
        Program& prog = *fresh.program;
        ASSERT_NE(link_new_event(prog, &prog.state.roll_head), nullptr);
        prog.state.roll_name = UNNAMED_ROLL;
        prog.state.current_event = prog.state.first_event();
        const std::size_t from = fresh.sound.changes.size();
        fresh.press("Q");
        const std::uint64_t now = fresh.pc->now();
        fresh.keys.add_char(static_cast<std::uint8_t>(c.answer), now + platform::TIMER_HZ);
        fresh.keys.add_char(KEY_ESC, now + 8 * platform::TIMER_HZ);  // after the roll window is cleared
        fresh.run_command_loop();

        EXPECT_EQ(prog.state.last_note_key, 0);
        for (const test::Note& n : fresh.notes(from)) EXPECT_NE(n.period, prog.state.ToneTable[3][2]);
        EXPECT_GE(fresh.screen.count(" Discard Roll? ", ATTR_REVERSE, 11, 0), 1);
        EXPECT_GE(fresh.screen.count(" Press ESC ", ATTR_REVERSE, 11, 0), 1);
        EXPECT_EQ(prog.state.first_event() != nullptr, c.kept);
        EXPECT_EQ(fresh.keys.pending(), 0u);
    }
}

}  // namespace
}  // namespace velmaro
