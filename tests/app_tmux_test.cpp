// The real executable in a real terminal: it starts, beeps through its sound file, and leaves on
// Ctrl-C then Y with status 0 and the terminal as it found it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "tests/harness.h"
#include "tests/tmux_harness.h"

namespace velmaro::test {
namespace {

// Runs velmaro in a shell that records the terminal's settings before and after.
TmuxSession start_velmaro(const std::string& options)
{
    const std::string script = "stty -g > stty.before; " + std::string(VELMARO_EXECUTABLE) + " " + options +
                               "; s=$?; stty -g > stty.after; exit $s";
    return TmuxSession({"sh", "-c", script});
}

TEST(VelmaroInTmux, StartsAndLeavesOnCtrlCThenYWithTheTerminalRestored)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session = start_velmaro("--audio none");
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    session.send_keys({"C-c"});
    ASSERT_TRUE(session.wait_until([](const std::string& screen) {
        return screen.find(std::string(66, ' ') + "Confirm: (Y)") != std::string::npos;
    })) << session.screen();
    session.send_text("y");
    const auto status = session.wait_for_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(session.file("stty.before").empty());
    EXPECT_EQ(session.file("stty.before"), session.file("stty.after"));
}

TEST(VelmaroInTmux, AKeyNoHandlerTakesRingsTheBellIntoTheSoundFile)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session = start_velmaro("--audio wav:bell.wav");
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    session.send_text("M");
    ASSERT_TRUE(session.wait_for_text("Invalid Key")) << session.screen();
    session.send_keys({"C-c"});
    ASSERT_TRUE(session.wait_for_text("Confirm: (Y)")) << session.screen();
    session.send_text("y");
    ASSERT_EQ(session.wait_for_exit(), 0);

    const std::vector<float> samples = read_wav((session.directory() / "bell.wav").string());
    ASSERT_FALSE(samples.empty());
    // The bell is the only long sound: the longest run of loud samples, its pitch from the
    // sign changes of the square wave.
    std::size_t best_start = 0, best_length = 0;
    for (std::size_t i = 0; i < samples.size();) {
        if (std::fabs(samples[i]) < 0.05f) {
            ++i;
            continue;
        }
        std::size_t j = i, quiet = 0;
        while (j < samples.size() && quiet < 200) quiet = std::fabs(samples[j++]) < 0.05f ? quiet + 1 : 0;
        if (j - i > best_length) best_start = i, best_length = j - i;
        i = j;
    }
    ASSERT_GT(best_length, 48000u / 3) << "no bell of about half a second";
    int crossings = 0;
    const std::size_t from = best_start + 2400, to = best_start + best_length - 2400;
    for (std::size_t i = from + 1; i < to; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    const double hz = crossings / 2.0 / (static_cast<double>(to - from) / 48000.0);
    EXPECT_NEAR(hz, static_cast<double>(platform::TIMER_HZ) / 1331, 5.0);
    EXPECT_NEAR(static_cast<double>(best_length) / 48000.0, 0.5, 0.08);
}

}  // namespace
}  // namespace velmaro::test
