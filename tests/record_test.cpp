// Recording a roll: F3, the discard question, the start event and one event per note or rest.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/command_loop.h"
#include "roll/record.h"
#include "screen/primitives.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Why = platform::RunEnded::Why;

// Each event of the roll as its four keys: note, dynamics, time, octave.
std::vector<std::string> roll_events(const ProgramState& s)
{
    std::vector<std::string> out;
    for (const RollEvent* e = s.first_event(); e; e = e->next)
        out.push_back(std::string{static_cast<char>(e->note_char), static_cast<char>(e->dynamics_char),
                                  static_cast<char>(e->time_char), static_cast<char>(e->octave_char)});
    return out;
}

struct Recording : ::testing::Test {
    explicit Recording(std::size_t event_limit = EventPool::DEFAULT_LIMIT) : m(event_limit) {}
    test::Machine m;
    Program& p = *m.program;
    ProgramState& s = m.state();

    void SetUp() override { m.start_quickly(); }
    // The command loop until it waits for a key that the script no longer holds; then the
    // list must be sound and hold every event that was allocated.
    void run()
    {
        EXPECT_EQ(m.run_command_loop(), Why::NoMoreKeys);
        EXPECT_EQ(check_roll_links(p), "");
        EXPECT_EQ(p.events.in_use(), static_cast<std::size_t>(roll_length(s)));
    }
    // A key arriving `seconds` of virtual time from now, so that what waits for it is seen.
    void later(std::uint8_t ch, double seconds)
    {
        m.keys.add_char(ch, m.pc->now() + static_cast<std::uint64_t>(seconds * platform::TIMER_HZ));
    }
    void record(const std::string& key, const std::string& notes)
    {
        m.press_f(3);
        m.press(key + "\r" + notes);
        run();
    }
    // The frame that first showed `text` in reverse video on the message line.
    const test::ScreenRecorder::Frame* message_frame(const std::string& text) const
    {
        for (const auto& f : m.screen.frames) {
            bool match = true;
            for (std::size_t i = 0; i < text.size() && match; ++i)
                match = f.cell(11, static_cast<int>(i)).ch == static_cast<std::uint8_t>(text[i]) &&
                        f.cell(11, static_cast<int>(i)).attr == ATTR_REVERSE;
            if (match) return &f;
        }
        return nullptr;
    }
};

bool window_blank(const test::ScreenRecorder::Frame& f, std::uint8_t attr)
{
    for (int row = 2; row <= 10; ++row)
        for (int column = 17; column <= 62; ++column)
            if (f.cell(row, column).ch != ' ' || f.cell(row, column).attr != attr) return false;
    return true;
}

TEST_F(Recording, F3WithoutARollAsksNothingClearsTheWindowAndStartsWithTheStartEvent)
{
    std::string notice;
    for (int row = 2; row <= 10; ++row) notice += m.row_text(row, 17, 62);
    ASSERT_NE(notice, std::string(9 * 46, ' '));  // the start-up notice is in the window
    const std::size_t from = m.screen.frames.size();
    m.press_f(3);
    later('c', 5.0);  // the window clears meanwhile, pause by pause, and the prompt waits
    m.press("\r");
    run();
    EXPECT_EQ(message_frame(" Discard Roll? "), nullptr);
    bool cleared = false;
    for (std::size_t i = from; i < m.screen.frames.size(); ++i)
        cleared = cleared || window_blank(m.screen.frames[i], ATTR_NORMAL);
    EXPECT_TRUE(cleared);
    EXPECT_GT(m.screen.count("In Key of:    ", ATTR_NORMAL, 13, 0), 0);

    EXPECT_EQ(s.mode, Mode::Record);
    EXPECT_EQ(roll_events(s), std::vector<std::string>{" ;CF"});
    EXPECT_EQ(s.current_event, s.first_event());
    EXPECT_EQ(s.first_event()->previous, &s.roll_head);
    EXPECT_EQ(s.roll_key, 0);
    EXPECT_EQ(m.row_text(13, 0, 14), std::string(15, ' '));  // the prompt and the typed key are gone
    EXPECT_EQ(m.row_text(12, 0, 19), "Roll: (unnamed)     ");
    EXPECT_EQ(std::string(s.roll_name), "(unnamed)     ");
    EXPECT_EQ(std::string(s.composer), "(unknown)");
    EXPECT_EQ(std::string(s.date), "(today)");
    // The title block, in reverse video.
    EXPECT_EQ(m.row_text(4, 29, 43), "Roll: (unnamed)");
    EXPECT_EQ(m.row_text(6, 29, 47), "Composer: (unknown)");
    EXPECT_EQ(m.row_text(8, 29, 41), "Date: (today)");
    EXPECT_EQ(m.attr(6, 29), ATTR_REVERSE);
}

TEST_F(Recording, NotesAndRestsMakeEventsWithTheKeysInForceAndSettingsAloneMakeNone)
{
    record("c", "qwe");
    m.press("g");  // octave G: no event of its own
    run();
    EXPECT_EQ(roll_length(s), 4);
    put_char(p, ' ', 12, 5);
    m.press("rx ");  // time X, then a rest
    run();
    EXPECT_EQ(roll_events(s), (std::vector<std::string>{" ;CF", "Q;CF", "W;CF", "E;CF", "R;CG", " ;XG"}));
    EXPECT_EQ(s.current_event, s.first_event()->next->next->next->next->next);
    EXPECT_EQ(m.ch(12, 5), '*');
    EXPECT_EQ(m.row_text(10, 17, 62), std::string(46, ' '));  // the rest entered as an empty line
    EXPECT_EQ(m.attr(10, 40), ATTR_REVERSE);
    EXPECT_EQ(s.mode, Mode::Record);
}

TEST_F(Recording, EditKeysAreInvalidWhileRecordingAndTheRecordingGoesOn)
{
    record("c", "q");
    m.press_f(2);
    later('w', 1.0);
    run();
    EXPECT_GT(m.screen.count(" Invalid Key ", ATTR_REVERSE, 11, 0), 0);
    EXPECT_EQ(s.mode, Mode::Record);
    EXPECT_EQ(roll_events(s), (std::vector<std::string>{" ;CF", "Q;CF", "W;CF"}));
}

TEST_F(Recording, TheDiscardQuestionTakesOnlyYInEitherCase)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> answer;  // the keys after the question appears
        bool discarded;
    };
    // clang-format off
    const Case cases[] = {
        {"y", {'y'}, true},
        {"Y", {'Y'}, true},
        {"n", {'n'}, false},
        {"Enter", {KEY_ENTER}, false},
        {"Ctrl-C declined", {KEY_CTRL_C, 'n'}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine mm;
        Program& pp = *mm.program;
        mm.start_quickly();
        mm.press_f(3);
        mm.press("c\rqw");
        mm.run_command_loop();
        ASSERT_EQ(roll_length(pp.state), 3);
        const std::size_t frames_before = mm.screen.frames.size();

        mm.press_f(3);
        std::uint64_t at = mm.pc->now();
        for (std::uint8_t k : c.answer) mm.keys.add_char(k, at += platform::TIMER_HZ);  // the question blinks first
        if (c.discarded) mm.keys.add_text("g\r", at + 5 * platform::TIMER_HZ);          // the prompt waits
        EXPECT_EQ(mm.run_command_loop(), Why::NoMoreKeys);
        EXPECT_EQ(check_roll_links(pp), "");

        bool asked = false, prompted = false;
        for (std::size_t i = frames_before; i < mm.screen.frames.size(); ++i) {
            const auto& f = mm.screen.frames[i];
            if (f.cell(11, 1).ch == 'D' && f.cell(11, 1).attr == ATTR_REVERSE) {
                asked = true;
                EXPECT_EQ(f.cursor_row, 11);
                EXPECT_EQ(f.cursor_column, 14);
            }
            prompted = prompted || (f.cell(13, 0).ch == 'I' && f.cell(13, 3).ch == 'K');
        }
        EXPECT_TRUE(asked);
        EXPECT_EQ(prompted, c.discarded);
        if (c.discarded) {
            EXPECT_EQ(pp.state.mode, Mode::Record);
            EXPECT_EQ(roll_events(pp.state), std::vector<std::string>{" ;CF"});
            EXPECT_EQ(pp.events.in_use(), 1u);
            EXPECT_EQ(pp.state.roll_key, 7);
        } else {
            EXPECT_EQ(pp.state.mode, Mode::Idle);
            EXPECT_EQ(roll_events(pp.state), (std::vector<std::string>{" ;CF", "Q;CF", "W;CF"}));
            EXPECT_EQ(pp.state.current_event, pp.state.first_event()->next->next);
            EXPECT_EQ(mm.row_text(12, 6, 19), "(unnamed)     ");
        }
    }
}

TEST_F(Recording, EnterOnAnEmptyKeyLeavesNoRollAndTheConfirmedRollIsGone)
{
    record("c", "qw");
    m.press_f(3);
    m.press("y\r");
    run();
    EXPECT_EQ(s.mode, Mode::Idle);
    EXPECT_EQ(s.first_event(), nullptr);
    EXPECT_EQ(s.current_event, &s.roll_head);
    EXPECT_EQ(s.roll_name, nullptr);
    EXPECT_EQ(p.events.in_use(), 0u);
    EXPECT_EQ(m.row_text(12, 0, 19), std::string(20, ' '));
    EXPECT_EQ(m.row_text(13, 0, 14), std::string(15, ' '));
    // With no roll the keyboard plays again.
    const std::size_t from = m.sound.changes.size();
    m.press("q");
    run();
    EXPECT_EQ(m.notes(from).size(), 1u);
}

// The check that every test of the roll leans on must see each kind of damage.
TEST_F(Recording, TheLinkCheckSeesBrokenLinksAStrayCursorAndLostEvents)
{
    record("c", "qwe");
    ASSERT_EQ(check_roll_links(p), "");
    RollEvent* second = s.first_event()->next;
    RollEvent stray{};
    struct Case {
        const char* name;
        std::function<void()> damage, repair;
    };
    // clang-format off
    const Case cases[] = {
        {"a previous link", [&] { second->next->previous = s.first_event(); }, [&] { second->next->previous = second; }},
        {"roll_head's previous", [&] { s.roll_head.previous = second; }, [&] { s.roll_head.previous = nullptr; }},
        {"roll_head's keys", [&] { s.roll_head.octave_char = 'F'; }, [&] { s.roll_head.octave_char = 0; }},
        {"a cursor outside the roll", [&] { s.current_event = &stray; }, [&] { s.current_event = second->next->next; }},
        {"no cursor", [&] { s.current_event = nullptr; }, [&] { s.current_event = second->next->next; }},
        {"an event cut off", [&] { second->next->next->previous->next = nullptr; },
         [&] { second->next->next = s.current_event; }},
        {"a cycle", [&] { s.current_event->next = second; }, [&] { s.current_event->next = nullptr; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        EXPECT_NE(check_roll_links(p), "");
        c.repair();
        ASSERT_EQ(check_roll_links(p), "");
    }
}

struct RecordingWithFourEvents : Recording {
    RecordingWithFourEvents() : Recording(4) {}
};

TEST_F(RecordingWithFourEvents, NoSpaceKeepsEveryEventBeforeItAndEndsTheRecording)
{
    record("c", "qwe");
    ASSERT_EQ(roll_length(s), 4);
    const std::size_t from = m.sound.changes.size();
    m.press("r");
    later(KEY_ESC, 2.0);
    run();
    const auto* shown = message_frame(" No Space! ");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->cursor_row, s.key_row);
    EXPECT_EQ(shown->cursor_column, s.key_column);
    EXPECT_EQ(s.mode, Mode::Idle);
    EXPECT_EQ(roll_events(s), (std::vector<std::string>{" ;CF", "Q;CF", "W;CF", "E;CF"}));
    EXPECT_EQ(s.current_event->note_char, 'E');
    // R was sounded all the same (its note comes before the beep of the message).
    const auto notes = m.notes(from);
    ASSERT_GE(notes.size(), 1u);
    EXPECT_EQ(notes[0].period, s.ToneTable[3][7]);
}

struct RecordingWithNoSpace : Recording {
    RecordingWithNoSpace() : Recording(0) {}
};

TEST_F(RecordingWithNoSpace, NoRoomForTheStartEventLeavesNoRollAtAll)
{
    m.press_f(3);
    m.press("c\r");
    later(KEY_ESC, 2.0);
    m.press("q");  // with no roll the keyboard plays; no question
    run();
    EXPECT_NE(message_frame(" No Space! "), nullptr);
    EXPECT_EQ(s.mode, Mode::Idle);
    EXPECT_EQ(s.first_event(), nullptr);
    EXPECT_EQ(s.current_event, &s.roll_head);
    EXPECT_EQ(s.roll_name, nullptr);
    EXPECT_EQ(m.row_text(12, 0, 19), std::string(20, ' '));
    EXPECT_EQ(message_frame(" Discard Roll? "), nullptr);
}

}  // namespace
}  // namespace velmaro
