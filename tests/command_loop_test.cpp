// The command loop, its dispatch and the exit confirmation.
#include <gtest/gtest.h>

#include "core/command_loop.h"
#include "core/startup.h"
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

}  // namespace
}  // namespace velmaro
