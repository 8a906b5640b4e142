// Editing a roll through its cursor: scans, review, insertion, deletion and the keys that
// change the event under the cursor. Every case runs through keys; after every step the list
// must be sound, hold every allocated event, and the roll window must show the cursor event
// on its bottom line with the events before it above.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_loop.h"
#include "roll/record.h"
#include "screen/primitives.h"
#include "screen/roll_window.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Why = platform::RunEnded::Why;

using test::is_bell;
using test::SECOND;
const platform::KeyEvent CURSOR_UP{72, 0};
// In the key lists below: function keys as FUNCTION + n, the cursor key as CURSOR, else a character.
constexpr int FUNCTION = 1000, CURSOR = -1;
constexpr int F1 = FUNCTION + 1, F2 = FUNCTION + 2, F4 = FUNCTION + 4, F5 = FUNCTION + 5, F6 = FUNCTION + 6,
              F7 = FUNCTION + 7, F8 = FUNCTION + 8, F10 = FUNCTION + 10;

// Nineteen different notes, all in octave F: with the start event a roll of 20 events.
const std::string NINETEEN = "1Q2WE4R5T6YU8I9OP-[";

struct Editor {
    test::Machine m;
    Program& p = *m.program;
    ProgramState& s = m.state();

    // Records, in sixteenth notes of octave F, a roll of the start event and `notes`.
    explicit Editor(const std::string& notes, std::size_t event_limit = EventPool::DEFAULT_LIMIT) : m(event_limit)
    {
        m.start_quickly();
        m.press_f(3);
        m.press("c\rz" + notes);
        run();
    }
    // One step: the command loop until it waits for a key that the script no longer holds.
    void run()
    {
        EXPECT_EQ(m.run_command_loop(), Why::NoMoreKeys);
        EXPECT_EQ(check_roll_links(p), "");
        EXPECT_EQ(p.events.in_use(), static_cast<std::size_t>(roll_length(s)));
    }
    void keys(const std::vector<int>& list)
    {
        for (int k : list) {
            if (k > FUNCTION)
                m.press_f(k - FUNCTION);
            else if (k == CURSOR)
                m.keys.add(CURSOR_UP);
            else
                m.keys.add_char(static_cast<std::uint8_t>(k));
        }
    }
    // Edit mode with the cursor on event `k` (1 the first): F5, then F2 stopped after one event
    // by a key already waiting, or F2 to the end.
    void go_to(int k)
    {
        keys({F5});
        if (k == roll_length(s) && k > 1) {
            keys({F2});
        } else {
            for (int i = 1; i < k; ++i) keys({F2, KEY_ESC});
        }
        run();
        ASSERT_EQ(cursor(), k);
        ASSERT_EQ(s.mode, Mode::Edit);
    }
    // The position of the cursor: 0 on roll_head, -1 outside the roll.
    int cursor() const
    {
        if (s.current_event == &s.roll_head) return 0;
        int k = 1;
        for (const RollEvent* e = s.first_event(); e; e = e->next, ++k)
            if (e == s.current_event) return k;
        return -1;
    }
    const RollEvent* event(int k) const
    {
        const RollEvent* e = &s.roll_head;
        for (int i = 0; i < k && e; ++i) e = e->next;
        return e;
    }
    std::string roll_notes() const
    {
        std::string out;
        for (const RollEvent* e = s.first_event(); e; e = e->next) out += static_cast<char>(e->note_char);
        return out;
    }
    // The notes sounded since level change `from`, as the keys that play them in octave F.
    std::string heard(std::size_t from) const
    {
        std::string out;
        for (const test::Note& n : m.notes(from)) {
            if (is_bell(n)) continue;
            char key = '?';
            for (int i = 0; i < 24; ++i)
                if (s.ToneTable[3 + i / 12][i % 12] == n.period) key = NOTE_KEYS[i];
            out += key;
        }
        return out;
    }
    // Rows 10 upwards must show the cursor event and the events before it: on a line of
    // reverse video, a note's label at its column, a rest as an empty line.
    std::string window_problems() const
    {
        const int k = cursor();
        for (int j = 0; j < ROLL_LINES && k - j >= 1; ++j) {
            const RollEvent* e = event(k - j);
            std::string want(46, ' ');
            const int n = key_position(NOTE_KEYS, e->note_char);
            const int o = key_position(OCTAVE_KEYS, e->octave_char);
            if (n >= 0 && o >= 0) {
                const int upper = n > 11 ? 1 : 0, semitone = n - 12 * upper;
                const std::string label = NOTE_LABELS[semitone].label;
                want.replace(static_cast<std::size_t>(6 * (o + upper) + semitone / 2), label.size(), label);
            }
            const int row = 10 - j;
            if (m.row_text(row, 17, 62) != want)
                return "row " + std::to_string(row) + " shows \"" + m.row_text(row, 17, 62) + "\" for event " +
                       std::to_string(k - j);
            for (int column = 17; column <= 62; ++column)
                if (m.attr(row, column) != ATTR_REVERSE)
                    return "row " + std::to_string(row) + " column " + std::to_string(column) + " not reversed";
        }
        return {};
    }
    bool showed_message(const std::string& text, std::size_t from_frame) const
    {
        for (std::size_t i = from_frame; i < m.screen.frames.size(); ++i) {
            const auto& f = m.screen.frames[i];
            bool match = f.cell(11, 0).attr == ATTR_REVERSE;
            for (std::size_t c = 0; c < text.size() && match; ++c)
                match = f.cell(11, static_cast<int>(c)).ch == static_cast<std::uint8_t>(text[c]);
            if (match) return true;
        }
        return false;
    }
    bool asked_to_confirm(std::size_t from_frame) const
    {
        for (std::size_t i = from_frame; i < m.screen.frames.size(); ++i)
            if (m.screen.frames[i].cell(12, 66).ch == 'C') return true;
        return false;
    }
};

std::string reversed(std::string text) { return {text.rbegin(), text.rend()}; }

struct EditCase {
    const char* name;
    std::string notes;      // recorded after the start event
    int from;               // the cursor event before the keys
    std::vector<int> keys;  // F-key numbers and characters
    std::string heard;      // what sounds, as keys of octave F
    int cursor;             // where the cursor ends (0: roll_head)
    std::string roll;       // the notes of the roll afterwards (a blank: the start event)
    Mode mode = Mode::Edit;
};

const std::string ROLL = " " + NINETEEN;

// clang-format off
const EditCase EDIT_CASES[] = {
    {"F2 on the last event", NINETEEN, 20, {F2}, "", 20, ROLL},
    {"F2 in a roll of one event", "", 1, {F2}, "", 1, " "},
    {"F2 plays to the end", NINETEEN, 1, {F2}, NINETEEN, 20, ROLL},
    {"F2 stopped by a waiting key, which is used up", NINETEEN, 1, {F2, 'Q'}, "1", 2, ROLL},
    {"F2 stopped by Ctrl-C, which only stops it", NINETEEN, 3, {F2, KEY_CTRL_C}, "2", 4, ROLL},
    {"F2 not stopped by a cursor key", NINETEEN, 1, {F2, CURSOR}, NINETEEN, 20, ROLL},
    {"F10 on the first event", NINETEEN, 1, {F10}, "", 1, ROLL},
    {"F10 from the fifth", NINETEEN, 5, {F10}, "2Q1", 1, ROLL},
    {"F10 stopped by a waiting key", NINETEEN, 20, {F10, 'Q'}, "-", 19, ROLL},
    {"F10 stopped by Ctrl-C", NINETEEN, 20, {F10, KEY_CTRL_C}, "-", 19, ROLL},
    {"F10 not stopped by a cursor key", NINETEEN, 20, {F10, CURSOR}, reversed(NINETEEN.substr(0, 18)), 1, ROLL},
    {"F4 on the third", NINETEEN, 3, {F4}, "1Q", 3, ROLL},
    {"F4 on the twentieth", NINETEEN, 20, {F4}, NINETEEN.substr(10), 20, ROLL},
    {"F4 on the first", NINETEEN, 1, {F4}, "", 1, ROLL},
    {"F4 is not stopped by a key, which is handled afterwards", NINETEEN, 20, {F4, 'Y'}, "YU8I9OP-[Y", 20,
     " 1Q2WE4R5T6YU8I9OP-Y"},
    {"F4 after a scan back", NINETEEN, 20, {F10, 'x', F10, 'x', F4}, "-P" + NINETEEN.substr(8, 9), 18, ROLL},
    {"F8 on the first of a longer roll", NINETEEN, 1, {F8}, "1", 1, NINETEEN},
    {"F8 on the fifth", NINETEEN, 5, {F8}, "E", 5, " 1Q2E4R5T6YU8I9OP-["},
    {"F8 on the last", NINETEEN, 20, {F8}, "", 19, " 1Q2WE4R5T6YU8I9OP-"},
    // The new cursor event's label is the one that a key then replaces, not the deleted one's.
    {"F8 on the last, then a note key", "\t\r", 3, {F8, 'W'}, "W", 2, " W"},
    {"F8 on the last, then an octave key", "\t\r", 3, {F8, 'G'}, "U", 2, " \t"},
    {"F8 on the only event", "", 1, {F8}, "", 0, ""},
    {"F8 twice on the last two", "QW", 3, {F8, F8}, "", 1, " "},
    {"insert on the first event of a recorded roll", "QW", 1, {F6, '\t', '=', F6}, "\t=", 3, " \t=QW"},
    {"insert in the middle, then on", "QWE", 3, {F6, 'R', ' ', 'T'}, "RT", 6, " QWR TE", Mode::Insert},
    {"insert after the last", "QW", 3, {F6, 'E'}, "E", 4, " QWE", Mode::Insert},
    {"F5 in Insert mode brings the cursor back to the first", "QW", 3, {F6, 'E', F5}, "E", 1, " QWE"},
};
// clang-format on

TEST(Edit, EdgeCasesThroughKeys)
{
    for (const EditCase& c : EDIT_CASES) {
        SCOPED_TRACE(c.name);
        Editor ed(c.notes);
        ed.go_to(c.from);
        const std::size_t from = ed.m.sound.changes.size();
        const std::size_t frames = ed.m.screen.frames.size();
        // One step per key, but a scan or a review shares its step with the key after it,
        // which is then waiting while it runs.
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const int k = c.keys[i];
            ed.keys({k});
            if ((k == F2 || k == F10 || k == F4) && i + 1 < c.keys.size()) ed.keys({c.keys[++i]});
            ed.run();
        }
        EXPECT_EQ(ed.heard(from), c.heard);
        EXPECT_EQ(ed.cursor(), c.cursor);
        EXPECT_EQ(ed.roll_notes(), c.roll);
        EXPECT_EQ(ed.s.mode, c.mode);
        EXPECT_EQ(ed.window_problems(), "");
        EXPECT_FALSE(ed.asked_to_confirm(frames));
        EXPECT_FALSE(ed.showed_message(" Invalid Key ", frames));
        EXPECT_FALSE(ed.showed_message(" Discard Roll? ", frames));
    }
}

// A key that arrives while a scan sounds an event stops the scan on that event.
TEST(Edit, AKeyDuringAScanStopsItAfterTheSoundingNote)
{
    struct Case {
        const char* name;
        int from;
        int scan;
        std::uint8_t key;
    };
    // clang-format off
    const Case cases[] = {
        {"F2, a note key", 1, F2, 'Q'},
        {"F2, Ctrl-C", 1, F2, KEY_CTRL_C},
        {"F10, a note key", 20, F10, 'Q'},
        {"F10, Ctrl-C", 20, F10, KEY_CTRL_C},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor ed(NINETEEN);
        ed.go_to(c.from);
        const std::size_t from = ed.m.sound.changes.size();
        const std::size_t frames = ed.m.screen.frames.size();
        ed.keys({c.scan});
        const std::uint64_t stop = ed.m.pc->now() + SECOND / 5;  // some five notes on
        ed.m.keys.add_char(c.key, stop);
        ed.run();
        const auto notes = ed.m.notes(from);
        ASSERT_GE(notes.size(), 3u);
        const test::Note& last = notes.back();
        EXPECT_LT(last.start, stop);
        EXPECT_GT(last.last + last.period, stop);
        const std::string heard = ed.heard(from);
        const std::string order = c.scan == F2 ? NINETEEN : reversed(NINETEEN.substr(0, 18));
        EXPECT_EQ(heard, order.substr(0, heard.size()));
        EXPECT_EQ(ed.cursor(), c.scan == F2 ? 1 + static_cast<int>(heard.size()) : 20 - static_cast<int>(heard.size()));
        EXPECT_EQ(ed.roll_notes(), ROLL);
        EXPECT_EQ(ed.s.mode, Mode::Edit);
        EXPECT_EQ(ed.window_problems(), "");
        EXPECT_FALSE(ed.asked_to_confirm(frames));
    }
}

// In Edit mode the keys of the keyboard rewrite the event under the cursor and sound it again.
TEST(Edit, KeysInEditModeRewriteTheCursorEventInPlace)
{
    struct Case {
        const char* name;
        std::uint8_t key;
        const char* event;  // the cursor event afterwards: note, dynamics, time, octave
        int sounds_row;     // the ToneTable entry that sounds, or -1 for silence
        int sounds_semitone;
        bool marked;
    };
    // clang-format off
    const Case cases[] = {
        {"a note key", 'Y', "Y;ZF", 3, 11, true},
        {"the space bar", ' ', " ;ZF", -1, 0, true},
        {"an octave key", 'G', "W;ZG", 4, 4, true},
        {"a time key", 'B', "W;BF", 3, 4, true},
        {"a dynamics key", '`', "W`ZF", 3, 4, true},
        {"the octave already selected", 'F', "W;ZF", 3, 4, true},
        {"a tempo key", '>', "W;ZF", -1, 0, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor ed(NINETEEN);
        ed.go_to(5);  // W
        put_char(ed.p, ' ', 12, 5);
        const std::size_t from = ed.m.sound.changes.size();
        const std::size_t frames = ed.m.screen.frames.size();
        ed.m.keys.add_char(c.key);
        ed.run();
        const RollEvent* e = ed.event(5);
        EXPECT_EQ(std::string({static_cast<char>(e->note_char), static_cast<char>(e->dynamics_char),
                               static_cast<char>(e->time_char), static_cast<char>(e->octave_char)}),
                  c.event);
        EXPECT_EQ(ed.cursor(), 5);
        EXPECT_EQ(roll_length(ed.s), 20);
        EXPECT_EQ(ed.m.ch(12, 5), c.marked ? '*' : ' ');
        const auto notes = ed.m.notes(from);
        if (c.sounds_row < 0) {
            EXPECT_TRUE(notes.empty());
        } else {
            ASSERT_EQ(notes.size(), 1u);
            const std::uint16_t divisor = ed.s.ToneTable[c.sounds_row][c.sounds_semitone];
            EXPECT_EQ(notes[0].period, divisor);
            EXPECT_EQ(notes[0].pulses, static_cast<int>(ed.s.note_ticks / divisor) + 1);
        }
        // The bottom line shows the new event in place of the old one: nothing scrolled.
        EXPECT_EQ(ed.window_problems(), "");
        EXPECT_FALSE(ed.showed_message(" Invalid Key ", frames));
    }
}

// F4 rolls the window back one line per 100 ticks, pauses for 500 more, then replays; a key
// that is waiting only cuts those pauses short, and the command loop takes it afterwards.
TEST(Edit, TheReviewPausesUnlessAKeyIsWaiting)
{
    for (const bool key_waiting : {false, true}) {
        SCOPED_TRACE(key_waiting ? "a key waiting" : "no key");
        Editor ed(NINETEEN);
        ed.go_to(20);
        const std::uint64_t before = ed.m.pc->now();
        const std::size_t from = ed.m.sound.changes.size();
        ed.keys({F4});
        if (key_waiting) ed.keys({KEY_ESC});
        ed.run();
        const auto notes = ed.m.notes(from);
        ASSERT_EQ(notes.size(), 9u);
        const std::uint64_t pauses = (9 * 100 + 500) * static_cast<std::uint64_t>(ed.s.idle_divisor);
        const std::uint64_t waited = notes[0].start - before;
        if (key_waiting) {
            EXPECT_LT(waited, 2u * ed.s.idle_divisor);
        } else {
            EXPECT_GE(waited, pauses);
            EXPECT_LT(waited, pauses + 20u * ed.s.idle_divisor);
        }
        EXPECT_EQ(ed.cursor(), 20);
    }
}

// While an edit operation runs the menu shows its active label; afterwards Edit's again.
TEST(Edit, TheMenuShowsTheOperationWhileItRuns)
{
    struct Case {
        const char* name;
        int from;
        int key;
        int row, column;
        const char* active;
        const char* normal;
    };
    // clang-format off
    const Case cases[] = {
        {"scan forward", 1, F2, 4, 66, "ANY:Stop Fwd ", "F2: Scan Fwd "},
        {"scan back", 20, F10, 8, 66, "ANY:Stop Rev ", "F10:Scan Rev "},
        {"review", 20, F4, 5, 66, "F4: Reviewing", "F4: Review   "},
        {"delete", 3, F8, 7, 66, "F8: Deleting ", "F8: Delete   "},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor ed(NINETEEN);
        ed.go_to(c.from);
        const std::size_t frames = ed.m.screen.frames.size();
        ed.keys({c.key});
        ed.run();
        EXPECT_GT(ed.m.screen.count(c.active, ATTR_REVERSE, c.row, c.column), 0);
        for (std::size_t i = frames; i < ed.m.screen.frames.size(); ++i) {
            const auto& f = ed.m.screen.frames[i];
            EXPECT_EQ(f.cell(6, 1).attr, ATTR_REVERSE) << "Edit's label stays highlighted";
        }
        EXPECT_EQ(ed.m.row_text(c.row, c.column, c.column + 12), c.normal);
        EXPECT_EQ(ed.m.attr(c.row, c.column), ATTR_NORMAL);
        EXPECT_EQ(ed.m.row_text(6, 1, 13), "F5: Editing  ");
        EXPECT_EQ(ed.m.attr(6, 1), ATTR_REVERSE);
    }
}

TEST(Edit, ADynamicsKeyChangesHowLoudTheEventSounds)
{
    Editor ed(NINETEEN);
    const std::size_t scan = ed.m.sound.changes.size();
    ed.go_to(5);  // the scan ends on W, sounded at the recorded dynamics
    const test::Note recorded = ed.m.notes(scan).back();
    const std::size_t from = ed.m.sound.changes.size();
    ed.m.press("`");
    ed.run();
    const auto louder = ed.m.notes(from);
    ASSERT_EQ(louder.size(), 1u);
    EXPECT_EQ(louder[0].period, recorded.period);
    EXPECT_GT(louder[0].width, recorded.width);
}

// After the last event is deleted the cursor rests on roll_head: the roll is empty but Edit
// mode and the roll's name stay. Nothing there may free, unlink or step past roll_head.
TEST(Edit, OnAnEmptiedRollTheEditKeysFindNothingAndInsertionBuildsANewRoll)
{
    Editor ed("");
    ed.go_to(1);
    put_char(ed.p, ' ', 12, 5);
    ed.keys({F8});
    ed.run();
    ASSERT_EQ(ed.s.first_event(), nullptr);
    EXPECT_EQ(ed.s.current_event, &ed.s.roll_head);
    EXPECT_EQ(ed.s.mode, Mode::Edit);
    ASSERT_NE(ed.s.roll_name, nullptr);
    EXPECT_EQ(std::string(ed.s.roll_name), "(unnamed)     ");
    EXPECT_EQ(ed.m.row_text(12, 0, 19), "Roll:*(unnamed)     ");

    // F8, F10, F2 and F4 find nothing; a note sounds but changes no roll, a setting key neither.
    put_char(ed.p, ' ', 12, 5);
    std::size_t from = ed.m.sound.changes.size();
    ed.keys({F8, F10, F2, F4, 'G', 'B', 'Q'});
    ed.run();
    EXPECT_EQ(ed.s.first_event(), nullptr);
    EXPECT_EQ(ed.s.current_event, &ed.s.roll_head);
    EXPECT_EQ(ed.s.roll_head.previous, nullptr);
    EXPECT_EQ(ed.s.roll_head.note_char, 0);
    EXPECT_EQ(ed.s.roll_head.octave_char, 0);
    EXPECT_EQ(ed.s.roll_head.time_char, 0);
    EXPECT_EQ(ed.m.ch(12, 5), ' ');
    EXPECT_EQ(ed.m.notes(from).size(), 1u);  // the Q alone
    EXPECT_EQ(ed.s.mode, Mode::Edit);

    // F6 and notes: a new roll from roll_head on.
    from = ed.m.sound.changes.size();
    ed.keys({F6, 'Q', 'W', F6});
    ed.run();
    EXPECT_EQ(ed.roll_notes(), "QW");
    EXPECT_EQ(ed.s.first_event()->previous, &ed.s.roll_head);
    EXPECT_EQ(ed.s.first_event()->octave_char, 'G');
    EXPECT_EQ(ed.s.first_event()->time_char, 'B');
    EXPECT_EQ(ed.cursor(), 2);
    EXPECT_EQ(ed.s.mode, Mode::Edit);
    EXPECT_EQ(ed.m.ch(12, 5), '*');
    ed.keys({F5, F2});
    from = ed.m.sound.changes.size();
    ed.run();
    EXPECT_EQ(ed.cursor(), 2);
    ASSERT_EQ(ed.m.notes(from).size(), 1u);
    EXPECT_EQ(ed.m.notes(from)[0].period, ed.s.ToneTable[4][4]);  // W in octave G
}

TEST(Edit, NoSpaceForAnInsertedNoteLeavesTheRollAsItWasAndReturnsToEdit)
{
    Editor ed("QW", 4);
    ed.go_to(2);
    ed.keys({F6, 'E'});
    ed.run();
    ASSERT_EQ(ed.roll_notes(), " QEW");
    const std::size_t from = ed.m.sound.changes.size();
    const std::size_t frames = ed.m.screen.frames.size();
    ed.keys({'R'});
    ed.m.keys.add_char(KEY_ESC, ed.m.pc->now() + SECOND);
    ed.run();
    EXPECT_TRUE(ed.showed_message(" No Space! ", frames));
    EXPECT_EQ(ed.heard(from), "R");  // sounded, but not inserted
    EXPECT_EQ(ed.roll_notes(), " QEW");
    EXPECT_EQ(ed.cursor(), 3);
    EXPECT_EQ(ed.s.mode, Mode::Edit);
    // Edit mode goes on: F2 plays on from the last inserted event.
    const std::size_t scan = ed.m.sound.changes.size();
    ed.keys({F2});
    ed.run();
    EXPECT_EQ(ed.heard(scan), "W");
    EXPECT_EQ(ed.cursor(), 4);
}

TEST(Edit, OnAnEmptiedRollF1F5AndF7SayThereIsNoRoll)
{
    for (const int f : {F1, F5, F7}) {
        SCOPED_TRACE("F" + std::to_string(f - FUNCTION));
        Editor ed("");
        ed.go_to(1);
        ed.keys({F8});
        ed.run();
        const std::size_t frames = ed.m.screen.frames.size();
        ed.keys({f});
        ed.m.keys.add_char(KEY_ESC, ed.m.pc->now() + SECOND);
        ed.run();
        EXPECT_TRUE(ed.showed_message(" No Roll! ", frames));
        EXPECT_EQ(ed.s.mode, Mode::Idle);
        EXPECT_EQ(ed.s.first_event(), nullptr);
    }
}

TEST(Edit, F5WithoutARollSaysSo)
{
    test::Machine m;
    m.start_quickly();
    m.press_f(5);
    m.keys.add_char(KEY_ESC, m.pc->now() + SECOND);
    EXPECT_EQ(m.run_command_loop(), Why::NoMoreKeys);
    EXPECT_GT(m.screen.count(" No Roll! ", ATTR_REVERSE, 11, 0), 0);
    EXPECT_EQ(m.state().mode, Mode::Idle);
}

}  // namespace
}  // namespace velmaro
