// The bounded keyboard in a real terminal: a held key's autorepeat stops sounding soon after the
// release, and Ctrl-C is answered at once however many keys were typed before it. What follows
// the release or the Ctrl-C is measured in the program's own time, in the sound file it writes as
// it goes, so that a busy machine, slow to send the keys or to run the program, changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/tmux_harness.h"

namespace velmaro::test {
namespace {

using std::chrono::steady_clock;

constexpr double NOTE_SECONDS = 0.15;  // a quarter note at tempo 400, the start-up setting
constexpr double SAMPLE_RATE = 48000;

// Where the loud samples begin and end, in seconds of the file (of the program's own time).
struct Loud {
    double first = 0.0, last = 0.0;
    bool heard = false;
};
Loud loud_part(const std::vector<float>& samples)
{
    Loud loud;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) < 0.05f) continue;
        if (!loud.heard) loud.first = static_cast<double>(i) / SAMPLE_RATE;
        loud.last = static_cast<double>(i) / SAMPLE_RATE;
        loud.heard = true;
    }
    return loud;
}

// Seconds of sound the running program has written to the session's sound file so far.
double written_seconds(const TmuxSession& session, const char* name)
{
    return static_cast<double>(read_wav((session.directory() / name).string()).size()) / SAMPLE_RATE;
}

// Until the sound file stops growing for half a second: the program writes it as the sound
// goes, a batch every 85 ms of sound, and not while it waits in silence for a key. (Were the
// program to stall that long, the test would stop early and hear less: it can only pass then.)
bool wait_for_quiet(const TmuxSession& session, const char* name)
{
    const std::filesystem::path path = session.directory() / name;
    const auto give_up = steady_clock::now() + TMUX_WAIT_TIMEOUT;
    std::uintmax_t size = 0;
    auto unchanged_since = steady_clock::now();
    for (;;) {
        std::error_code error;
        const std::uintmax_t now = std::filesystem::file_size(path, error);
        if (error || now != size) {
            size = error ? 0 : now;
            unchanged_since = steady_clock::now();
        } else if (steady_clock::now() - unchanged_since >= std::chrono::milliseconds(500)) {
            return true;
        }
        if (steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// How much later than the moment a key is sent the sound file may show it taken: the file is
// written in batches of 4096 samples (85 ms), and the key goes through tmux's server on its way.
constexpr double FILE_AND_TMUX_SECONDS = 0.2;

TEST(KeyboardInTmux, AHeldKeyStopsSoundingWithinFifteenNotesOfTheRelease)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session({VELMARO_EXECUTABLE, "--audio", "wav:hold.wav"});
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    // Autorepeat: 30 keys a second for two seconds (fewer when the machine is busy: the bound
    // below is on what follows the release, however the keys came).
    const auto pressed = steady_clock::now();
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_until(pressed + i * std::chrono::milliseconds(33));
        session.send_text("w");
    }
    // The release, in the program's own time: the sound it had written by then.
    const double released_at = written_seconds(session, "hold.wav");
    ASSERT_TRUE(wait_for_quiet(session, "hold.wav")) << "the sound did not end";
    ASSERT_EQ(session.leave_with_ctrl_c_then_y(), 0) << session.screen();

    const Loud loud = loud_part(read_wav((session.directory() / "hold.wav").string()));
    ASSERT_GT(loud.last - loud.first, 1.0) << "the held key was not heard";
    // The note sounding at the release, then at most the 15 keys the keyboard holds.
    std::printf("sound after the release: %.3f s\n", loud.last - released_at);
    EXPECT_LT(loud.last - released_at, 16 * NOTE_SECONDS + FILE_AND_TMUX_SECONDS);
}

TEST(KeyboardInTmux, CtrlCIsAnsweredAtOnceAfterSixtyKeysTypedAhead)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session({VELMARO_EXECUTABLE, "--audio", "wav:ahead.wav"});
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    session.send_text(std::string(60, 'w'));
    session.send_keys({"C-c"});
    // Ctrl-C, in the program's own time: the sound it had written by then.
    const double typed_at = written_seconds(session, "ahead.wav");
    ASSERT_TRUE(session.wait_for_text("Confirm: (Y)")) << session.screen();
    session.send_text("y");
    ASSERT_EQ(session.wait_for_exit(), 0);
    const Loud loud = loud_part(read_wav((session.directory() / "ahead.wav").string()));
    // At most the first key and the 15 the keyboard holds were played; after the Ctrl-C, at most
    // the note then sounding.
    EXPECT_LT(loud.last - loud.first, 16.5 * NOTE_SECONDS);
    std::printf("sound after the Ctrl-C: %.3f s\n", loud.last - typed_at);
    EXPECT_LT(loud.last - typed_at, NOTE_SECONDS + FILE_AND_TMUX_SECONDS);
}

}  // namespace
}  // namespace velmaro::test
