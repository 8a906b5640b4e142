// The bounded keyboard in a real terminal: a held key's autorepeat stops sounding soon after the
// release, and Ctrl-C is answered at once however many keys were typed before it. The bounds are
// generous (the sound after the release is heard in the sound file, not timed on the screen),
// so that a loaded machine does not fail them: the backlog they guard against lasted seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/tmux_harness.h"

namespace velmaro::test {
namespace {

using std::chrono::duration;
using std::chrono::steady_clock;

constexpr double NOTE_SECONDS = 0.15;  // a quarter note at tempo 400, the start-up setting
constexpr double SAMPLE_RATE = 48000;

// Seconds from the first loud sample to the last.
double sounding_seconds(const std::vector<float>& samples)
{
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) < 0.05f) continue;
        first = std::min(first, i);
        last = i;
    }
    return first < last ? static_cast<double>(last - first) / SAMPLE_RATE : 0.0;
}

TEST(KeyboardInTmux, AHeldKeyStopsSoundingWithinFifteenNotesOfTheRelease)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session({VELMARO_EXECUTABLE, "--audio", "wav:hold.wav"});
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    // Autorepeat: 30 keys a second for two seconds.
    const auto pressed = steady_clock::now();
    for (int i = 1; i <= 60; ++i) {
        session.send_text("w");
        std::this_thread::sleep_until(pressed + i * std::chrono::milliseconds(33));
    }
    const double held_seconds = duration<double>(steady_clock::now() - pressed).count();
    // Long enough for a backlog of 45 keys to be heard.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(session.leave_with_ctrl_c_then_y(), 0) << session.screen();

    const double sounding = sounding_seconds(read_wav((session.directory() / "hold.wav").string()));
    ASSERT_GT(sounding, 1.0) << "the held key was not heard";
    // The note sounding at the release, then at most the 15 keys the keyboard holds.
    EXPECT_LT(sounding - held_seconds, 2.5);
}

TEST(KeyboardInTmux, CtrlCIsAnsweredAtOnceAfterSixtyKeysTypedAhead)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session({VELMARO_EXECUTABLE, "--audio", "wav:ahead.wav"});
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    session.send_text(std::string(60, 'w'));
    const auto typed = steady_clock::now();
    session.send_keys({"C-c"});
    ASSERT_TRUE(session.wait_for_text("Confirm: (Y)")) << session.screen();
    // The goal is half a second; the bound leaves room for a loaded machine.
    EXPECT_LT(duration<double>(steady_clock::now() - typed).count(), 3.0);
    session.send_text("y");
    ASSERT_EQ(session.wait_for_exit(), 0);
    // At most the first key and the 15 the keyboard holds were played.
    EXPECT_LT(sounding_seconds(read_wav((session.directory() / "ahead.wav").string())), 16.5 * NOTE_SECONDS);
}

}  // namespace
}  // namespace velmaro::test
