// What the real executable says: each start-up notice once, in one line under 80 columns,
// prefixed velmaro:, the error first when there is one; and what its log records of a run (the
// version, the audio, the terminal, how the run ended).
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tmux_harness.h"

namespace velmaro::test {
namespace {

// Runs the built executable inside tmux sessions and compares what it leaves behind: text on the
// pane, an exit status, the redirected standard error and the log under the session's state
// folder. Keys and signals go in only after the expected text has appeared, and files are read
// only once the exit has been seen, so that no check races the program.
const char* const NO_DEVICE = "velmaro: no audio device, so no sound; --audio wav:FILE writes it to FILE";

// Searches again one character past each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// SDL finds no driver of this name, so opening the audio fails even on a machine that has a sound
// card.
TmuxOptions without_a_device()
{
    TmuxOptions options;
    options.environment = {{"SDL_AUDIODRIVER", "no-such-driver"}};
    return options;
}

TEST(MessagesInTmux, TheNoDeviceNoticeOnceAndTheLogTellsTheRun)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    // Standard error goes to a file, apart from the screen drawn on the pane; the shell outlives
    // the program and prints its status there.
    TmuxSession session(
        {"sh", "-c", std::string(VELMARO_EXECUTABLE) + " --audio auto 2> err; echo \"exit $?\"; cat err"},
        without_a_device());
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    session.send_keys({"C-c"});
    ASSERT_TRUE(session.wait_for_text("Confirm: (Y)")) << session.screen();
    session.send_text("y");
    ASSERT_TRUE(session.wait_for_text("exit 0")) << session.screen();
    EXPECT_EQ(session.file("err"), std::string(NO_DEVICE) + "\n");
    EXPECT_LT(std::string(NO_DEVICE).size(), 80u);

    const std::string log = session.file("state/velmaro/velmaro.log");
    // The text stops at the opening bracket, which leaves the reason after it unchecked.
    EXPECT_EQ(count(log, "velmaro " VELMARO_VERSION ": audio auto: no audio device ("), 1) << log;
    EXPECT_EQ(count(log, "velmaro: terminal 80x25, TERM=tmux-256color"), 1) << log;
    EXPECT_EQ(count(log, "velmaro: ended: confirmed exit (Ctrl-C, Y), status 0"), 1) << log;
    EXPECT_EQ(log.find("VELMARO:"), std::string::npos) << log;
}

TEST(MessagesInTmux, TheLogTellsASignalAndTheAudioChosen)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session({VELMARO_EXECUTABLE, "--audio", "wav:take.wav"});
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    ASSERT_TRUE(session.signal(SIGTERM));
    // A death by signal is reported as 128 plus its number, here 128 + 15 = 143.
    ASSERT_EQ(session.wait_for_exit(), 128 + SIGTERM);
    const std::string log = session.file("state/velmaro/velmaro.log");
    EXPECT_EQ(count(log, "velmaro " VELMARO_VERSION ": audio wav:take.wav: the sound file take.wav"), 1) << log;
    EXPECT_EQ(count(log, "velmaro: ended: signal 15"), 1) << log;
}

TEST(MessagesInTmux, WithoutATerminalTheErrorAloneAndNoNotice)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    // The pipe takes the terminal away from standard input alone, and $? is the status of the
    // pipeline's last command, the executable. With the audio device missing as well, the exact
    // comparison below shows that the error keeps the notice out.
    TmuxSession session({"sh", "-c", "echo | " + std::string(VELMARO_EXECUTABLE) + " 2> err; echo \"exit $?\""},
                        without_a_device());
    ASSERT_TRUE(session.wait_for_text("exit 1")) << session.screen();
    EXPECT_EQ(session.file("err"), "velmaro: standard input and output must be a terminal\n");
}

}  // namespace
}  // namespace velmaro::test
