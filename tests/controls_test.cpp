// The octave, note value, tempo, volume and dynamics keys: their settings, their indicators cell
// by cell, their limits, and what they do to the event under the cursor in Edit mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "screen/primitives.h"
#include "sound/dynamics_table.h"
#include "sound/note.h"
#include "tests/instrument_fixture.h"

namespace velmaro {
namespace {

using test::Instrument;
using test::pulse_clocks;

constexpr char FULL = '\xDB';   // 219
constexpr char SHADE = '\xB0';  // 176

// Row 23, columns 19 to 60, with the bar of `octave`.
std::string range_track(int octave)
{
    std::string track(42, SHADE);
    track.replace(static_cast<std::size_t>(6 * octave), 12, 12, FULL);
    return track;
}

// A bar graph column, rows 15 (top) to 19, holding `level` + 1 filled cells.
std::string graph(int level)
{
    std::string cells(5, SHADE);
    for (int j = 0; j <= level; ++j) cells[static_cast<std::size_t>(4 - j)] = FULL;
    return cells;
}

struct Indicators {
    std::string range, time_left, time_right, dynamics_left, dynamics_right, tempo, volume;
};

Indicators indicators(const test::Machine& m)
{
    auto column = [&](int c) {
        std::string cells;
        for (int row = 15; row <= 19; ++row) cells += static_cast<char>(m.ch(row, c));
        return cells;
    };
    return {m.row_text(23, 19, 60), column(13), column(14), column(65), column(66), m.row_text(21, 12, 14),
            m.row_text(21, 75, 76)};
}

// Note, dynamics, time and octave key of an event.
std::string event_keys(const RollEvent& e)
{
    return {static_cast<char>(e.note_char), static_cast<char>(e.dynamics_char), static_cast<char>(e.time_char),
            static_cast<char>(e.octave_char)};
}

std::string tempo_keys(int from, int to)
{
    return std::string(static_cast<std::size_t>(std::abs(to - from) / 10), to < from ? '<' : '>');
}

TEST_F(Instrument, StartUpSelectsOctaveThreeQuarterNotesAndLevelTwo)
{
    const Indicators shown = indicators(m);
    EXPECT_EQ(shown.range, range_track(3));  // columns 37 to 48 full, the rest of the track shaded
    EXPECT_EQ(shown.time_left, graph(2));
    EXPECT_EQ(shown.time_right, graph(2));
    EXPECT_EQ(shown.dynamics_left, graph(2));
    EXPECT_EQ(shown.dynamics_right, graph(2));
    EXPECT_EQ(shown.tempo, "400");
    EXPECT_EQ(shown.volume, "+0");
    for (int c : {13, 14, 65, 66, 19, 60}) {
        EXPECT_EQ(m.attr(c < 19 || c > 60 ? 17 : 23, c), ATTR_NORMAL) << "column " << c;
    }

    EXPECT_EQ(s.octave, 3);
    EXPECT_EQ(s.last_octave_key, 'F');
    EXPECT_EQ(s.range_column, 37);
    EXPECT_EQ(s.last_time_key, 'C');
    EXPECT_EQ(s.note_ticks, 178950);
    EXPECT_EQ(s.tempo, 400);
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.last_dynamics_key, ';');
    EXPECT_EQ(s.dynamics_level, 2);
    EXPECT_EQ(s.drawn_volume, 0);
}

// A move by one octave redraws one half of each bar; a longer move clears the old bar and
// draws the new one. Either way only the cells that change are written, and the key already
// selected writes none.
TEST_F(Instrument, OctaveKeysRedrawOnlyTheRangeCellsThatChange)
{
    for (int from = 0; from < 6; ++from) {
        for (int to = 0; to < 6; ++to) {
            SCOPED_TRACE(std::string("from ") + OCTAVE_KEYS[from] + " to " + OCTAVE_KEYS[to]);
            ASSERT_EQ(select_octave(p, static_cast<KeyCode>(OCTAVE_KEYS[from])), 1);
            const std::string before = m.row_text(23, 19, 60);
            const auto writes = m.pc->video().cell_writes();
            ASSERT_EQ(select_octave(p, static_cast<KeyCode>(OCTAVE_KEYS[to])), 1);
            const std::string after = m.row_text(23, 19, 60);
            EXPECT_EQ(after, range_track(to));
            int changed = 0;
            for (std::size_t i = 0; i < after.size(); ++i) changed += before[i] != after[i];
            EXPECT_EQ(m.pc->video().cell_writes() - writes, static_cast<std::uint64_t>(changed));
            EXPECT_EQ(s.octave, to);
            EXPECT_EQ(s.range_column, 19 + 6 * to);
            EXPECT_EQ(s.last_octave_key, OCTAVE_KEYS[to]);
        }
    }
}

TEST_F(Instrument, FThenGAndFThenAMoveTheBar)
{
    struct Case {
        char key;
        int first_cleared, last_cleared, first_filled, last_filled;
    };
    for (const Case c : {Case{'G', 37, 42, 49, 54}, Case{'A', 37, 48, 19, 30}}) {
        SCOPED_TRACE(std::string("F then ") + c.key);
        test::Machine fresh;
        fresh.start_quickly();
        const std::string before = fresh.row_text(23, 0, 79);
        const auto writes = fresh.pc->video().cell_writes();
        fresh.press(std::string("F") + c.key);
        fresh.run_command_loop();
        const std::string after = fresh.row_text(23, 0, 79);
        for (int column = 0; column < 80; ++column) {
            const auto i = static_cast<std::size_t>(column);
            if (column >= c.first_cleared && column <= c.last_cleared)
                EXPECT_EQ(after[i], SHADE) << "column " << column;
            else if (column >= c.first_filled && column <= c.last_filled)
                EXPECT_EQ(after[i], FULL) << "column " << column;
            else
                EXPECT_EQ(after[i], before[i]) << "column " << column;
        }
        const int moved = (c.last_cleared - c.first_cleared + 1) + (c.last_filled - c.first_filled + 1);
        EXPECT_EQ(fresh.pc->video().cell_writes() - writes, static_cast<std::uint64_t>(moved));
    }
}

TEST(NoteTicks, NoteValueAndTempoGiveTheLengthInClocks)
{
    struct Case {
        int tempo;
        char time_key;
        std::int32_t ticks;
        int bar_level;
    };
    const Case cases[] = {
        {400, 'Z', 44737, 0},  {400, 'X', 89475, 1},  {400, 'C', 178950, 2}, {400, 'V', 357900, 3},
        {400, 'B', 715800, 4}, {50, 'B', 5726400, 4}, {990, 'Z', 18075, 0},  {50, 'Z', 357900, 0},
    };
    for (const Case& c : cases) {
        // The time key before the tempo keys and after them: either order gives the same length.
        for (const bool time_first : {true, false}) {
            SCOPED_TRACE("tempo " + std::to_string(c.tempo) + ", key " + c.time_key +
                         (time_first ? ", time key first" : ", tempo keys first"));
            test::Machine m;
            m.start_quickly();
            const std::string tempo = tempo_keys(400, c.tempo);
            m.press(time_first ? c.time_key + tempo : tempo + c.time_key);
            m.run_command_loop();
            EXPECT_EQ(m.state().note_ticks, c.ticks);
            EXPECT_EQ(m.state().tempo, c.tempo);
            EXPECT_EQ(m.state().last_time_key, c.time_key);
            const Indicators shown = indicators(m);
            EXPECT_EQ(shown.time_left, graph(c.bar_level));
            EXPECT_EQ(shown.time_right, graph(c.bar_level));
        }
    }
}

// The tempo stands right-aligned in columns 12 to 14, a zero in the tens only from 100 up.
// Loading a roll sets any tempo from 50 to 990 and calls refresh_tempo.
TEST_F(Instrument, TempoDigitsStandRightAligned)
{
    struct Case {
        std::uint16_t tempo;
        const char* shown;
    };
    const Case cases[] = {{50, " 50"},  {60, " 60"},  {99, " 99"},  {100, "100"},
                          {105, "105"}, {400, "400"}, {909, "909"}, {990, "990"}};
    for (const Case& c : cases) {
        s.tempo = c.tempo;
        refresh_tempo(p);
        EXPECT_EQ(m.row_text(21, 12, 14), c.shown) << "tempo " << c.tempo;
        EXPECT_EQ(m.row_text(21, 3, 11), "<Tempo>: ") << "tempo " << c.tempo;
    }
    s.tempo = 50;
    refresh_tempo(p);
    EXPECT_EQ(s.note_ticks, 1431600);  // a quarter note, the time key still C
}

// At a limit the tempo stays, yet the key is taken and the length and digits are worked out
// again (here from a note_ticks and digits spoiled beforehand).
TEST_F(Instrument, TempoStopsAtFiftyAndNineHundredNinety)
{
    struct Case {
        int start;
        KeyCode key;
        std::uint16_t tempo;
        std::int32_t ticks;
        const char* shown;
    };
    const Case cases[] = {{50, '<', 50, 1431600, " 50"},  {60, '<', 50, 1431600, " 50"},
                          {990, '>', 990, 72303, "990"},  {980, '>', 990, 72303, "990"},
                          {400, '<', 390, 183538, "390"}, {400, '>', 410, 174585, "410"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("tempo " + std::to_string(c.start) + " key " + static_cast<char>(c.key));
        s.tempo = static_cast<std::uint16_t>(c.start);
        s.note_ticks = -1;
        for (int column = 12; column <= 14; ++column) put_char(p, '?', 21, column);
        EXPECT_EQ(change_tempo(p, c.key), 1);
        EXPECT_EQ(s.tempo, c.tempo);
        EXPECT_EQ(s.note_ticks, c.ticks);
        EXPECT_EQ(m.row_text(21, 12, 14), c.shown);
    }
}

TEST_F(Instrument, VolumeShowsItsSignAndShiftsTheDynamicsGraph)
{
    // From +0: '{' five times (the last at -4 stays there), then '}' nine times.
    struct Step {
        KeyCode key;
        int volume;
        const char* shown;
        int graph_level;
    };
    // clang-format off
    const Step steps[] = {
        {'{', -1, "-1", 1}, {'{', -2, "-2", 0}, {'{', -3, "-3", 0}, {'{', -4, "-4", 0}, {'{', -4, "-4", 0},
        {'}', -3, "-3", 0}, {'}', -2, "-2", 0}, {'}', -1, "-1", 1}, {'}', 0, "+0", 2},  {'}', 1, "+1", 3},
        {'}', 2, "+2", 4},  {'}', 3, "+3", 4},  {'}', 4, "+4", 4},  {'}', 4, "+4", 4},
    };
    // clang-format on
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("key ") + static_cast<char>(step.key) + " to " + step.shown);
        EXPECT_EQ(change_volume(p, step.key), 1);
        EXPECT_EQ(s.volume, step.volume);
        const Indicators shown = indicators(m);
        EXPECT_EQ(shown.volume, step.shown);
        EXPECT_EQ(shown.dynamics_left, graph(step.graph_level));
        EXPECT_EQ(shown.dynamics_right, graph(step.graph_level));
        EXPECT_EQ(s.dynamics_level, 2);  // the key stays ';'; only the graph moves
        EXPECT_EQ(s.drawn_volume, step.volume);
    }
}

TEST_F(Instrument, DynamicsKeysFillTheGraphUpToTheEffectiveLevel)
{
    struct Case {
        int volume;
        char key;
        int level;
        int effective;
    };
    const Case cases[] = {
        {0, 'K', 0, 0}, {0, 'L', 1, 1},  {0, '\'', 3, 3}, {0, '`', 4, 4}, {0, ';', 2, 2},
        {4, ';', 2, 4}, {-4, ';', 2, 0}, {-4, '`', 4, 0}, {2, 'K', 0, 2}, {-1, 'L', 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("volume " + std::to_string(c.volume) + ", key " + c.key);
        s.volume = static_cast<std::int16_t>(c.volume);
        EXPECT_EQ(select_dynamics(p, static_cast<KeyCode>(c.key)), 1);
        EXPECT_EQ(s.dynamics_level, c.level);
        EXPECT_EQ(s.last_dynamics_key, c.key);
        EXPECT_EQ(effective_level(s), c.effective);
        const Indicators shown = indicators(m);
        EXPECT_EQ(shown.dynamics_left, graph(c.effective));
        EXPECT_EQ(shown.dynamics_right, graph(c.effective));
        // The same key again, with the volume the graph was drawn with, writes nothing.
        const auto writes = m.pc->video().cell_writes();
        EXPECT_EQ(select_dynamics(p, static_cast<KeyCode>(c.key)), 1);
        EXPECT_EQ(m.pc->video().cell_writes(), writes);
    }
}

TEST_F(Instrument, TheKeyAlreadySelectedWritesNothing)
{
    const auto writes = m.pc->video().cell_writes();
    s.note_ticks = 12345;  // not worked out again either
    EXPECT_EQ(select_time(p, 'C'), 1);
    EXPECT_EQ(select_octave(p, 'F'), 1);
    EXPECT_EQ(m.pc->video().cell_writes(), writes);
    EXPECT_EQ(s.note_ticks, 12345);
}

TEST_F(Instrument, EachControlRefusesOtherKeysAndChangesNothing)
{
    struct Case {
        KeyHandler handler;
        const char* name;
        std::vector<KeyCode> keys;
    };
    // clang-format off
    const Case cases[] = {
        {select_octave, "select_octave", {'J', 'Z', 'a', 'f', 0, KEY_F1}},
        {select_time, "select_time", {'A', 'N', 'z', 'c', 0}},
        {select_dynamics, "select_dynamics", {'J', ':', '"', '~', 'k', 0}},
        {change_tempo, "change_tempo", {'=', ',', '.', '-', 0}},
        {change_volume, "change_volume", {'|', '[', ']', '(', 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const KeyCode key : c.keys) {
            SCOPED_TRACE(std::string(c.name) + " key " + std::to_string(key));
            const ProgramState before = s;
            const auto writes = m.pc->video().cell_writes();
            EXPECT_EQ(c.handler(p, key), 0);
            EXPECT_EQ(m.pc->video().cell_writes(), writes);
            EXPECT_EQ(s.octave, before.octave);
            EXPECT_EQ(s.last_octave_key, before.last_octave_key);
            EXPECT_EQ(s.last_time_key, before.last_time_key);
            EXPECT_EQ(s.note_ticks, before.note_ticks);
            EXPECT_EQ(s.tempo, before.tempo);
            EXPECT_EQ(s.volume, before.volume);
            EXPECT_EQ(s.last_dynamics_key, before.last_dynamics_key);
            EXPECT_EQ(s.dynamics_level, before.dynamics_level);
        }
    }
}

// ---- Edit mode ----------------------------------------------------------------------------

// The event under the cursor is W with dynamics K, an eighth note, octave D; the settings are
// still those of start-up (F, C, ';', volume +0).
TEST_F(Instrument, InEditModeASettingKeyRewritesTheEventAndSoundsIt)
{
    struct Case {
        std::string keys;
        std::string after;  // the event's four keys afterwards
        int row;            // the event sounds with the settings now selected
        int level;
        std::int32_t ticks;
    };
    // clang-format off
    const Case cases[] = {
        {"F", "WKXF", 3, 2, 178950},    // already selected: still written and sounded
        {"C", "WKCD", 3, 2, 178950},
        {";", "W;XD", 3, 2, 178950},
        {"G", "WKXG", 4, 2, 178950},
        {"B", "WKBD", 3, 2, 715800},
        {"`", "W`XD", 3, 4, 178950},
        {"}", "W;XD", 3, 3, 178950},    // the volume writes the dynamics key selected
        {"{", "W;XD", 3, 1, 178950},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("key " + c.keys);
        test::Machine fresh;
        fresh.start_quickly();
        Program& prog = *fresh.program;
        RollEvent* e = link_new_event(prog, &prog.state.roll_head);
        *e = RollEvent{'W', 'K', 'X', 'D', nullptr, &prog.state.roll_head};
        prog.state.roll_name = UNNAMED_ROLL;
        prog.state.mode = Mode::Edit;
        prog.state.current_event = e;

        const std::size_t from = fresh.sound.changes.size();
        fresh.press(c.keys);
        fresh.run_command_loop();
        EXPECT_EQ(event_keys(*e), c.after);
        EXPECT_EQ(fresh.ch(12, 5), '*');
        EXPECT_EQ(prog.state.mode, Mode::Edit);
        EXPECT_EQ(prog.state.current_event, e);
        EXPECT_EQ(roll_length(prog.state), 1);  // re-sounding adds no event

        const auto notes = fresh.notes(from);
        ASSERT_EQ(notes.size(), 1u);
        const std::uint16_t divisor = prog.state.ToneTable[c.row][4];  // E
        EXPECT_NEAR(static_cast<double>(notes[0].period), divisor, 3.0);
        EXPECT_EQ(notes[0].width, pulse_clocks(DynamicsTable[c.row][4][c.level]));
        EXPECT_EQ(notes[0].pulses, c.ticks / divisor + 1);
    }
}

TEST_F(Instrument, InEditModeTempoKeysChangeNoEvent)
{
    edit_roll({"WKXD"});
    RollEvent* e = s.current_event;
    const std::size_t changes = m.sound.changes.size();
    play("<<>");
    EXPECT_EQ(s.tempo, 390);
    EXPECT_EQ(s.note_ticks, 183538);
    EXPECT_EQ(event_keys(*e), "WKXD");
    EXPECT_EQ(m.ch(12, 5), ' ');
    EXPECT_EQ(m.sound.changes.size(), changes);
}

// Outside Edit mode (scanning, reviewing and deleting included) a setting key only selects.
TEST_F(Instrument, OutsideEditModeSettingKeysLeaveTheEventAlone)
{
    for (const Mode mode : {Mode::Idle, Mode::Playback, Mode::Record, Mode::ScanFwd, Mode::Review, Mode::Insert,
                            Mode::Delete, Mode::ScanRev}) {
        for (const KeyCode key : {KeyCode{'G'}, KeyCode{'B'}, KeyCode{'`'}, KeyCode{'}'}}) {
            SCOPED_TRACE("mode " + std::to_string(mode_number(mode)) + " key " + static_cast<char>(key));
            test::Machine fresh;
            fresh.start_quickly();
            Program& prog = *fresh.program;
            RollEvent* e = link_new_event(prog, &prog.state.roll_head);
            *e = RollEvent{'W', 'K', 'X', 'D', nullptr, &prog.state.roll_head};
            prog.state.roll_name = UNNAMED_ROLL;
            prog.state.current_event = e;
            prog.state.mode = mode;
            const std::size_t changes = fresh.sound.changes.size();
            dispatch_key(prog, key);
            EXPECT_EQ(event_keys(*e), "WKXD");
            EXPECT_EQ(fresh.ch(12, 5), ' ');
            EXPECT_EQ(fresh.sound.changes.size(), changes);
        }
    }
}

// Once the only event has been deleted the cursor rests on the start of the list: the edit
// keys then select and sound as usual but write nothing into the roll.
TEST_F(Instrument, WithTheCursorOnTheListStartEditKeysLeaveTheRollAlone)
{
    edit_roll({});
    s.current_event = &s.roll_head;
    const std::string head = event_keys(s.roll_head);
    play("GB`}W");
    EXPECT_EQ(event_keys(s.roll_head), head);
    EXPECT_EQ(s.first_event(), nullptr);
    EXPECT_EQ(m.ch(12, 5), ' ');
    EXPECT_EQ(s.octave, 4);
    EXPECT_EQ(s.last_time_key, 'B');
    EXPECT_EQ(s.volume, 1);
    EXPECT_EQ(check_roll_links(p), "");
}

}  // namespace
}  // namespace velmaro
