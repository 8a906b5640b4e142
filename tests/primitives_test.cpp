// Key codes and the video primitives.
#include <gtest/gtest.h>

#include "screen/primitives.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

// Drives the key and video primitives against an emulated machine and checks both what they return
// and the state they leave in it. Keys are queued as pairs of scan code and character, then taken
// with peek_key and read_key; text, cursor and video state are read back from the machine's video.
// The bell is judged by the recorded speaker changes and the emulated clock, so no real time or
// sound is involved. Each test has a fresh machine.
struct Primitives : ::testing::Test {
    test::Machine m;
    Program& p = *m.program;
    void key(std::uint8_t scan, std::uint8_t ch) { m.keys.add(platform::KeyEvent{scan, ch}); }
};

TEST_F(Primitives, FunctionKeysAreSeventyPlusTheirScanCode)
{
    for (int n = 1; n <= 10; ++n) {
        key(static_cast<std::uint8_t>(58 + n), 0);
        // F1 has scan code 59, and 59 + 70 = 129. Peeking leaves the key queued, so the read below
        // must give the same value.
        EXPECT_EQ(peek_key(p), 128 + n) << "F" << n;
        EXPECT_EQ(read_key(p), 128 + n) << "F" << n;
    }
}

TEST_F(Primitives, ExtendedKeysReadAsZero)
{
    const std::uint8_t scans[] = {84 /* Shift-F1 */, 94 /* Ctrl-F1 */, 104 /* Alt-F1 */, 72 /* Up */, 71 /* Home */};
    for (std::uint8_t scan : scans) {
        key(scan, 0);
        EXPECT_EQ(read_key(p), 0) << "scan " << int(scan);
    }
    // Reading zero still consumed each key.
    EXPECT_EQ(m.pc->keys_buffered(), 0u);
}

TEST_F(Primitives, PeekDropsExtendedKeysAndLeavesTheNextPending)
{
    key(71, 0);  // Home
    key(30, 'A');
    // Peeking is not free of side effects: Home is taken out of the queue to reach the A, which
    // stays for the read.
    EXPECT_EQ(peek_key(p), 'A');
    EXPECT_EQ(read_key(p), 'A');
}

TEST_F(Primitives, PeekWithOnlyCursorKeysPendingRemovesThem)
{
    key(72, 0);
    key(80, 0);
    key(75, 0);
    EXPECT_EQ(peek_key(p), 0);
    EXPECT_EQ(m.pc->keys_buffered(), 0u);
}

TEST_F(Primitives, AnAltKeypadCodeCannotBeToldFromAFunctionKey)
{
    // A character with no scan code passes through unchanged, and 129 is also the value F1 reads
    // as.
    key(0, 129);
    EXPECT_EQ(read_key(p), KEY_F1);
}

TEST_F(Primitives, PutTextWritesAlongTheRowAndLeavesTheCursorAfterIt)
{
    put_text(p, "abc", ATTR_REVERSE, 5, 10);
    EXPECT_EQ(m.row_text(5, 10, 12), "abc");
    EXPECT_EQ(m.attr(5, 11), ATTR_REVERSE);
    EXPECT_EQ(m.pc->video().cursor(0).column, 13);
    // Empty text writes nothing but still moves the cursor to the given place.
    put_text(p, "", ATTR_NORMAL, 7, 3);
    EXPECT_EQ(m.pc->video().cursor(0).row, 7);
    EXPECT_EQ(m.pc->video().cursor(0).column, 3);
    EXPECT_EQ(m.ch(7, 3), ' ');
}

TEST_F(Primitives, PutCharAlwaysWritesAttributeSeven)
{
    put_text(p, "x", ATTR_REVERSE, 3, 3);
    put_char(p, 'y', 3, 3);
    EXPECT_EQ(m.ch(3, 3), 'y');
    EXPECT_EQ(m.attr(3, 3), ATTR_NORMAL);
}

TEST_F(Primitives, HideCursorReplacesTheOddShapeAndShowRestoresIt)
{
    m.pc->video().set_cursor_shape(0x0067);
    hide_cursor(p);
    // The shape is replaced, not just marked hidden: setting the 0x2000 bit on 0x0067 would give
    // 0x2067. Showing clears that bit from 0x2607, leaving 0x0607.
    EXPECT_EQ(m.pc->video().cursor(0).shape, 0x2607);
    EXPECT_FALSE(m.pc->video().cursor_visible());
    show_cursor(p);
    EXPECT_EQ(m.pc->video().cursor(0).shape, 0x0607);
}

TEST_F(Primitives, VideoOffKeepsTheContents)
{
    put_text(p, "kept", ATTR_NORMAL, 0, 0);
    video_off(p);
    EXPECT_FALSE(m.pc->video().video_enabled());
    // Written while the video is off, yet it must appear once it is on again.
    put_text(p, "!", ATTR_NORMAL, 0, 4);
    video_on(p);
    EXPECT_TRUE(m.pc->video().video_enabled());
    EXPECT_EQ(m.row_text(0, 0, 4), "kept!");
}

TEST_F(Primitives, BeepSoundsTheBellNear896HzAndRestoresPort61)
{
    m.pc->out(platform::PORT_SYSTEM_CONTROL, 1);
    const std::uint64_t t0 = m.pc->now();
    beep(p);
    const auto& c = m.sound.changes;
    // Half a second near 896 Hz is about 448 cycles of two changes each; this also guards front()
    // and back() below.
    ASSERT_GT(c.size(), 800u);
    const double seconds = static_cast<double>(c.back().at - c.front().at) / platform::TIMER_HZ;
    const double hz = static_cast<double>(c.size() / 2) / seconds;
    // 1331 is the timer divisor of the bell's pitch.
    EXPECT_NEAR(hz, static_cast<double>(platform::TIMER_HZ) / 1331, 5.0);
    EXPECT_NEAR(static_cast<double>(m.pc->now() - t0) / platform::TIMER_HZ, 0.5, 0.01);
    EXPECT_EQ(m.pc->speaker().read_port61(), 1);
    EXPECT_FALSE(m.pc->speaker().level());
}

}  // namespace
}  // namespace velmaro
