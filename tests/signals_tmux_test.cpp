// Every way out gives the terminal back: SIGTERM and SIGHUP at rest, while a note sounds, during
// playback and in the middle of a save, and every other signal that ends the process (SIGQUIT,
// SIGUSR1, SIGPIPE, SIGALRM) at rest and in a save, leave the terminal as it was, no temporary
// file and the old roll file untouched; a file size limit is a save error, not the end; and the
// program starts and leaves in every kind of terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/tmux_harness.h"

namespace velmaro::test {
namespace {

const std::string OLD_ROLL =
    std::string("composer\0\0\0date\0\0\0\0\0", 20) + "\x90\x01\0\0 ;CF" + std::string("\0\0\0\x1a", 4);

pid_t child_of(pid_t parent)
{
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    in >> child;
    return child;
}

bool signal_velmaro(const TmuxSession& session, int signal_number)
{
    const pid_t shell = std::atoi(session.file("pid").c_str());
    const pid_t velmaro = shell > 0 ? child_of(shell) : 0;
    return velmaro > 0 && ::kill(velmaro, signal_number) == 0;
}

int temporary_files(const std::filesystem::path& dir)
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        n += entry.path().filename().string().rfind(".velmaro", 0) == 0;
    return n;
}

void record_three_notes(const TmuxSession& s)
{
    s.send_keys({"F3"});
    ASSERT_TRUE(s.wait_for_text("In Key of:")) << s.screen();
    s.send_text("C");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("(unnamed)")) << s.screen();
    s.send_text("QWE");
}

// The tempo down from 400 to 50, a key at a time, each once the tempo the last one gave is shown:
// the keyboard, as a PC's, holds no more than 15 keys typed ahead, and notes may sound meanwhile.
void tempo_down_to_50(const TmuxSession& s)
{
    for (int tempo = 390; tempo >= 50; tempo -= 10) {
        s.send_text("<");
        const std::string shown = std::to_string(tempo);
        ASSERT_TRUE(s.wait_for_text("<Tempo>: " + std::string(3 - shown.size(), ' ') + shown)) << s.screen();
    }
}

struct Situation {
    const char* name;
    std::function<void(const TmuxSession&)> reach;
    bool every_signal = false;  // else SIGTERM and SIGHUP only
};

// The program, in a session of its own, reaches the situation; the signal ends it, and the
// terminal, the old roll file and the folder are as they were.
void expect_signal_leaves_all_as_it_was(const Situation& situation, int signal_number)
{
    SCOPED_TRACE(std::string(situation.name) + ", signal " + std::to_string(signal_number));
    TmuxSession session(velmaro_in_shell("--audio none"));
    {
        std::ofstream old(session.directory() / "SONG.ROL", std::ios::binary);
        old << OLD_ROLL;
    }
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    situation.reach(session);
    ASSERT_TRUE(signal_velmaro(session, signal_number));
    const auto status = session.wait_for_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 128 + signal_number);
    EXPECT_EQ(session.file("stty.before"), session.file("stty.after"));
    EXPECT_EQ(session.query("#{alternate_on}"), "0");
    EXPECT_EQ(session.file("SONG.ROL"), OLD_ROLL);
    EXPECT_EQ(temporary_files(session.directory()), 0);
}

TEST(SignalsInTmux, TermAndHupLeaveTheTerminalTheOldFileAndNoTemporaryFile)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    // clang-format off
    const Situation situations[] = {
        {"at rest", [](const TmuxSession&) {}, true},
        {"while a whole note sounds at tempo 50",
         [](const TmuxSession& s) {
             s.send_text("B");
             tempo_down_to_50(s);
             s.send_text("Q");
         }},
        {"during playback",
         [](const TmuxSession& s) {
             record_three_notes(s);
             tempo_down_to_50(s);
             s.send_keys({"F1"});
             ASSERT_TRUE(s.wait_for_text("(* for repeating)")) << s.screen();
             s.send_keys({"Enter"});
             ASSERT_TRUE(s.wait_for_text("ANY:Stop Play")) << s.screen();
         }},
        {"at the question of a save over the old file",
         [](const TmuxSession& s) {
             record_three_notes(s);
             ASSERT_TRUE(s.save_roll_as("song.rol", "me")) << s.screen();
             ASSERT_TRUE(s.wait_for_text("Overwrite Old?")) << s.screen();
         },
         true},
    };
    // clang-format on
    // The cases of a situation run side by side: each has its session, its program and its files,
    // and most of its time is the program's own pace (the notes it sounds, its beeps).
    for (const Situation& situation : situations) {
        std::vector<int> signals = {SIGTERM, SIGHUP};
        if (situation.every_signal) signals.insert(signals.end(), {SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM});
        std::vector<std::thread> cases;
        for (const int signal_number : signals)
            cases.emplace_back([&situation, signal_number] {
                try {
                    expect_signal_leaves_all_as_it_was(situation, signal_number);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << situation.name << ", signal " << signal_number << ": " << e.what();
                }
            });
        for (std::thread& c : cases) c.join();
    }
}

// A roll of one note, by "composer" on "date".
const std::string ONE_NOTE = std::string("composer\0\0\0date\0\0\0\0\0\x90\x01\0\0Q;CF\0\0\0\x1a", 32);

// Under a file size limit the save cannot be written: " Save Error! ", the old file as it was,
// no temporary file, and the program goes on until it is left.
TEST(SignalsInTmux, AFileSizeLimitIsASaveErrorAndTheProgramGoesOn)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session({"sh", "-c",
                         "stty -g > stty.before; (ulimit -f 0; exec " + std::string(VELMARO_EXECUTABLE) +
                             " --audio none); s=$?; stty -g > stty.after; exit $s"});
    {
        std::ofstream old(session.directory() / "SONG.ROL", std::ios::binary);
        old << ONE_NOTE;
    }
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    session.send_keys({"F9"});
    ASSERT_TRUE(session.wait_for_text("(? for directory)")) << session.screen();
    session.send_text("song.rol");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Composer: composer")) << session.screen();
    session.send_keys({"F7"});
    ASSERT_TRUE(session.wait_for_text("Roll: song.rol")) << session.screen();
    session.send_text("new.rol");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Composer: composer")) << session.screen();
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Date:")) << session.screen();
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Save Error!")) << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_until([](const std::string& s) {
        return s.find("Save Error!") == std::string::npos && s.find("Press ESC") == std::string::npos;
    })) << session.screen();
    EXPECT_EQ(session.leave_with_ctrl_c_then_y(), 0) << session.screen();
    EXPECT_EQ(session.file("stty.before"), session.file("stty.after"));
    EXPECT_EQ(session.file("SONG.ROL"), ONE_NOTE);
    EXPECT_FALSE(std::filesystem::exists(session.directory() / "NEW.ROL"));
    EXPECT_EQ(temporary_files(session.directory()), 0);
}

TEST(SignalsInTmux, ACrashLeavesTheTerminalUsable)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session(velmaro_in_shell("--audio none"));
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    ASSERT_TRUE(signal_velmaro(session, SIGSEGV));
    const auto status = session.wait_for_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 128 + SIGSEGV);
    EXPECT_EQ(session.file("stty.before"), session.file("stty.after"));
}

struct Terminal {
    const char* term;
    int rows;
    const char* locale;
};

TEST(TerminalMatrix, StartsShowsItsScreenAndLeavesInEveryTerminal)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    for (const char* term : {"xterm-256color", "screen-256color", "linux"}) {
        for (const int rows : {25, 24}) {
            for (const char* locale : {"C.UTF-8", "C"}) {
                SCOPED_TRACE(std::string(term) + " " + std::to_string(rows) + " rows " + locale);
                TmuxOptions options;
                options.term = term;
                options.rows = rows;
                options.locale = locale;
                TmuxSession session(velmaro_in_shell("--audio none"), options);
                ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
                if (rows == 25) {
                    ASSERT_TRUE(session.wait_for_text("V E L M A R O")) << session.screen();
                } else {
                    EXPECT_EQ(session.screen().find("V E L M A R O"), std::string::npos)
                        << "24 rows leave out the title";
                }
                EXPECT_EQ(session.leave_with_ctrl_c_then_y(), 0) << session.screen();
                EXPECT_EQ(session.file("stty.before"), session.file("stty.after"));
            }
        }
    }
}

}  // namespace
}  // namespace velmaro::test
