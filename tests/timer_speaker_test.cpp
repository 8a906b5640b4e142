// The timer and speaker primitives, read from the speaker's level changes.
#include <gtest/gtest.h>

#include "core/startup.h"
#include "screen/primitives.h"
#include "sound/timer_speaker.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

// The program reference is bound to the machine's program, so m has to be declared, and thus
// built, before p. SetUp calibrates the timer before each test body runs.
struct Fixture : ::testing::Test {
    test::Machine m;
    Program& p = *m.program;
    void SetUp() override { calibrate_timer(p); }
};

using SoundPulses = Fixture;

TEST_F(SoundPulses, SoundsPeriodsPlusOnePulsesOfTheDivisor)
{
    struct Case {
        std::uint16_t periods;
        int pulses;
    };
    for (const Case c : {Case{0, 1}, Case{99, 100}}) {
        const std::size_t from = m.sound.changes.size();
        const std::uint64_t start = m.pc->now();
        // With periods 99 the note is 100 pulses of 4560 clocks, so the clock must advance by
        // 456000, give or take 12.
        sound_pulses(p, 4560, c.periods, 20);
        const auto notes = m.notes(from);
        ASSERT_EQ(notes.size(), 1u) << "periods " << c.periods;
        EXPECT_EQ(notes[0].pulses, c.pulses);
        EXPECT_EQ(notes[0].width, 20u * platform::CLOCKS_PER_WIDTH_UNIT + 1);  // the loop, then the write
        // A lone pulse has no successor to measure a period against, so the period is checked only
        // for the longer note.
        if (c.pulses > 1) {
            EXPECT_EQ(notes[0].period, 4560u);
        }
        EXPECT_NEAR(static_cast<double>(m.pc->now() - start), 4560.0 * c.pulses, 12.0);
        EXPECT_FALSE(m.pc->speaker().level());
        EXPECT_TRUE(m.pc->interrupts_enabled());
    }
}

TEST_F(SoundPulses, WidthZeroIsSilentButLastsAsLong)
{
    const std::uint64_t t0 = m.pc->now();
    sound_pulses(p, 2000, 9, 30);
    const std::uint64_t loud = m.pc->now() - t0;
    // Counted after the loud note, so that a change added by the silent one would show.
    const std::size_t changes = m.sound.changes.size();
    const std::uint64_t t1 = m.pc->now();
    sound_pulses(p, 2000, 9, 0);
    const std::uint64_t silent = m.pc->now() - t1;
    EXPECT_EQ(m.sound.changes.size(), changes);
    EXPECT_NEAR(static_cast<double>(silent), static_cast<double>(loud), 3.0);
}

TEST_F(SoundPulses, KeysWaitUntilTheNoteEnds)
{
    // Due 100 clocks into a note of ten periods, 40000 clocks in all, so it falls well inside.
    m.keys.add_char('a', m.pc->now() + 100);
    sound_pulses(p, 4000, 9, 20);
    EXPECT_EQ(m.pc->keys_buffered(), 0u);  // not read while interrupts were off
    EXPECT_EQ(peek_key(p), 'a');
}

using WaitTicks = Fixture;

TEST_F(WaitTicks, ZeroTicksReturnsWithoutPolling)
{
    m.keys.add_char('k');
    const std::uint64_t t0 = m.pc->now();
    wait_ticks(p, 0);
    // The clock has not moved, and the key already due has not been taken into the buffer.
    EXPECT_EQ(m.pc->now(), t0);
    EXPECT_EQ(m.pc->keys_buffered(), 0u);
}

TEST_F(WaitTicks, APendingKeyEndsTheWaitAndStays)
{
    set_divisor(p, 1193);
    m.keys.add_char('k');
    const std::uint64_t t0 = m.pc->now();
    wait_ticks(p, 1000);
    // Less than one period has passed although 1000 were asked for; the read that follows shows
    // that the wait left the key in place.
    EXPECT_LT(m.pc->now() - t0, 1193u);
    EXPECT_EQ(read_key(p), 'k');
}

TEST_F(WaitTicks, WaitsWholePeriodsOfTheDivisorSet)
{
    set_divisor(p, 1193);
    // Starts the measurement at a period boundary, since a start partway through could shift the
    // total by more than the 6 clocks allowed.
    wait_period(p);
    const std::uint64_t t0 = m.pc->now();
    wait_ticks(p, 100);
    EXPECT_NEAR(static_cast<double>(m.pc->now() - t0), 119300.0, 6.0);
}

TEST_F(WaitTicks, AKeyArrivingMidwayEndsTheWaitWithinAPeriod)
{
    set_divisor(p, 1193);
    const std::uint64_t t0 = m.pc->now();
    m.keys.add_char('k', t0 + 50 * 1193);
    wait_ticks(p, 1000);
    // The key comes after 50 periods, and an end between 50 and 52 periods is accepted, 59650 to
    // 62036 clocks.
    EXPECT_NEAR(static_cast<double>(m.pc->now() - t0), 51 * 1193.0, 1193.0);
}

TEST_F(WaitTicks, WaitPeriodRightAfterSetDivisorLastsAboutOnePeriod)
{
    // Taken before the divisor is set, so the cost of setting it counts towards the 3000 clocks.
    const std::uint64_t t0 = m.pc->now();
    set_divisor(p, 3000);
    wait_period(p);
    EXPECT_NEAR(static_cast<double>(m.pc->now() - t0), 3000.0, 8.0);
}

}  // namespace
}  // namespace velmaro
