// The command loop, its dispatch and the exit confirmation.
#include <gtest/gtest.h>

#include "core/command_loop.h"
#include "screen/messages.h"
#include "core/startup.h"
#include "platform/pc.h"
#include "screen/primitives.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Why = platform::RunEnded::Why;

struct Loop : ::testing::Test {
    test::Machine m;
    Program& p = *m.program;
    void SetUp() override { m.start_quickly(); }
    Why run() { return m.run_command_loop(); }
};

TEST_F(Loop, LowerCaseLettersPlayAsUpperCase)
{
    m.press("q");
    const std::size_t from = m.sound.changes.size();
    EXPECT_EQ(run(), Why::NoMoreKeys);
    EXPECT_EQ(p.state.last_note_key, 'Q');
    const auto notes = m.notes(from);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].period, p.state.ToneTable[3][2]);  // D of the lower octave
}

TEST_F(Loop, BackspacePlaysTheBackslashNote)
{
    m.keys.add_char(KEY_BACKSPACE);
    const std::size_t from = m.sound.changes.size();
    run();
    EXPECT_EQ(p.state.last_note_key, '\\');
    ASSERT_EQ(m.notes(from).size(), 1u);
    EXPECT_EQ(m.notes(from)[0].period, p.state.ToneTable[4][10]);  // A# of the upper octave
}

TEST_F(Loop, AnArrowKeyDoesNothingAtAll)
{
    m.keys.add(platform::KeyEvent{72, 0});
    const std::size_t changes = m.sound.changes.size();
    const auto before = m.pc->video().cell_writes();
    run();
    EXPECT_EQ(m.sound.changes.size(), changes);      // no beep
    EXPECT_EQ(m.pc->video().cell_writes(), before);  // no message
}

TEST_F(Loop, CtrlCThenYEndsWithABlankScreenAndTheStartDrive)
{
    m.pc->dos().select_default_drive(0);
    m.keys.add_char(KEY_CTRL_C);
    m.keys.add_char('y', 2 * platform::TIMER_HZ);
    EXPECT_EQ(run(), Why::Terminated);
    for (int row = 0; row < 25; ++row) EXPECT_EQ(m.row_text(row), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(m.pc->video().cursor(0).row, 0);
    EXPECT_EQ(m.pc->video().cursor(0).column, 0);
    EXPECT_EQ(m.pc->dos().get_default_drive(), 2);
    // The question blinked: highlighted and plain by turns, every 300 ticks.
    EXPECT_GE(m.screen.count("Confirm: (Y)", ATTR_REVERSE, 12, 66), 3);
    EXPECT_GE(m.screen.count("Confirm: (Y)", ATTR_NORMAL, 12, 66), 3);
}

TEST_F(Loop, AnyOtherAnswerIsSwallowedAndTheHintComesBack)
{
    m.keys.add_char(KEY_CTRL_C);
    m.keys.add_char('q', platform::TIMER_HZ);
    const std::size_t changes = m.sound.changes.size();
    EXPECT_EQ(run(), Why::NoMoreKeys);
    EXPECT_EQ(m.row_text(12, 66, 77), "Exit: CNTL-C");
    EXPECT_EQ(m.attr(12, 70), ATTR_NORMAL);
    EXPECT_EQ(m.sound.changes.size(), changes);  // the 'q' was not played
}

TEST_F(Loop, AKeyAlreadyPendingIsTheAnswer)
{
    m.keys.add_char(KEY_CTRL_C);
    m.keys.add_char('Y');
    const std::uint64_t t0 = m.pc->now();
    EXPECT_EQ(run(), Why::Terminated);
    EXPECT_LT(m.pc->now() - t0, 1193u);  // no prompt, no wait
    EXPECT_EQ(m.screen.count("Confirm: (Y)", ATTR_REVERSE, 12, 66), 0);
}

TEST_F(Loop, EqualsIsANoteNotATempoKey)
{
    m.press("=");
    run();
    EXPECT_EQ(p.state.last_note_key, '=');
    EXPECT_EQ(p.state.tempo, 400);
}

TEST_F(Loop, EditKeysOutsideEditModeAreInvalid)
{
    m.press_f(2);
    m.keys.add_char(KEY_ESC);
    run();
    EXPECT_GE(m.screen.count(" Invalid Key ", ATTR_REVERSE, 11, 0), 1);
    EXPECT_EQ(p.state.mode, Mode::Idle);
}

// Keys that come only when asked for: the source answers poll alone, as the base keyboard
// interface lets it. The answer arrives at its time and never before. It counts the times the
// program said it waits for a key.
class PollOnlyKeys : public platform::KeySource {
public:
    void add(std::uint8_t ch, std::uint64_t at_clocks)
    {
        keys_.push_back({platform::KeyEvent{0, ch}, at_clocks});
        give_up_at_ = at_clocks + 10 * test::SECOND;
    }
    std::optional<platform::KeyEvent> poll(std::uint64_t now_clocks) override
    {
        if (keys_.empty() || keys_.front().at_clocks > now_clocks) return std::nullopt;
        const platform::KeyEvent key = keys_.front().key;
        keys_.pop_front();
        return key;
    }
    void program_idle(std::uint64_t) override { ++idle; }
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override
    {
        if (keys_.empty()) return std::nullopt;
        platform::TimedKey key = keys_.front();
        keys_.pop_front();
        key.at_clocks = std::max(key.at_clocks, now_clocks);
        return key;
    }
    // A key not taken ten seconds after it came never will be: the run ends.
    bool exhausted(std::uint64_t now_clocks) const override { return now_clocks > give_up_at_; }
    int idle = 0;

private:
    std::deque<platform::TimedKey> keys_ = {};
    std::uint64_t give_up_at_ = 0;
};

// The blinking question hears a key from a source that is only polled, however seldom the host
// is asked for keys (the instrument asks about every half millisecond). While it blinks the
// source is told that the program waits for a key.
TEST(ConfirmExit, APolledOnlySourceAnswersTheQuestion)
{
    for (const std::uint64_t poll_clocks : {0u, 600u, 1193u, 5000u}) {
        SCOPED_TRACE("host asked every " + std::to_string(poll_clocks) + " clocks");
        PollOnlyKeys keys;
        test::PcParts parts;
        platform::HostPorts ports = parts.ports(keys);
        ports.key_poll_clocks = poll_clocks;
        platform::Pc pc(ports);
        Program p(pc);
        keys.add('x', 0);  // cuts the notice's pauses short
        start_up(p);
        while (pc.keys_buffered()) pc.keyboard_read();
        const std::uint64_t asked = pc.now();
        keys.add('Y', asked + 2 * test::SECOND);
        keys.idle = 0;
        try {
            confirm_exit(p, KEY_CTRL_C);
            ADD_FAILURE() << "the question ended without the answer";
        } catch (const platform::RunEnded& end) {
            EXPECT_EQ(end.why(), Why::Terminated);
            EXPECT_LT(pc.now(), asked + 3 * test::SECOND);
            EXPECT_GT(keys.idle, 0);
        }
    }
}

// The program's idle call tells the source that it waits only when no key is there to read.
TEST(ReleaseTimeSlice, TellsTheSourceThatTheProgramWaitsOnlyWithNoKeyBuffered)
{
    PollOnlyKeys keys;
    test::PcParts parts;
    platform::Pc pc(parts.ports(keys));
    keys.add('a', 0);
    pc.release_time_slice();  // takes the key into the buffer
    EXPECT_EQ(pc.keys_buffered(), 1u);
    EXPECT_EQ(keys.idle, 0);
    pc.keyboard_read();
    pc.release_time_slice();
    EXPECT_EQ(keys.idle, 1);
}

}  // namespace
}  // namespace velmaro
