// A performance and its playback: the same notes, in the same order, of the same lengths.
#include <gtest/gtest.h>

#include "core/command_loop.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

TEST(Performance, PlaybackSoundsExactlyWhatWasRecorded)
{
    test::Machine m;
    m.start_quickly();
    auto run = [&] { m.run_command_loop(); };
    m.press_f(3);
    m.press("C\r");
    run();
    // Notes of every value, dynamics and octave, with rests between.
    const std::size_t performed_from = m.sound.changes.size();
    m.press("QWER X TY B\\ Z`1 2 L;S\tH[ C=");
    run();
    const auto performed = m.notes(performed_from);
    ASSERT_EQ(performed.size(), 12u);

    const std::size_t played_from = m.sound.changes.size();
    m.press_f(1);
    m.press("\r");
    run();
    const auto played = m.notes(played_from);
    ASSERT_EQ(played.size(), performed.size());
    // A typed note follows the one before it so closely that the speaker alone cannot always
    // tell which of the two owns the pulse between them: each note's count may be one off,
    // but the pulses add up.
    int performed_pulses = 0, played_pulses = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(played[i].period), static_cast<double>(performed[i].period), 3.0)
            << "note " << i;
        EXPECT_EQ(played[i].width, performed[i].width) << "note " << i;
        EXPECT_NEAR(played[i].pulses, performed[i].pulses, 1) << "note " << i;
        performed_pulses += performed[i].pulses;
        played_pulses += played[i].pulses;
    }
    EXPECT_EQ(played_pulses, performed_pulses);
    // The rests between them last as long as they did in the performance.
    for (std::size_t i = 1; i < played.size(); ++i) {
        const double performed_gap = static_cast<double>(performed[i].start - performed[i - 1].last);
        const double played_gap = static_cast<double>(played[i].start - played[i - 1].last);
        if (performed_gap > 2.0 * static_cast<double>(performed[i - 1].period) + 4144) {  // a rest
            EXPECT_NEAR(played_gap, performed_gap, 200.0) << "before note " << i;
        }
    }
}

}  // namespace
}  // namespace velmaro
