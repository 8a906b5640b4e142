// The commands that write a file, under a file size limit and ended by a signal: a write that
// the limit refuses fails in one line, and a terminating signal removes the file beside; either
// way no output file is left.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/harness.h"

extern char** environ;

namespace velmaro {
namespace {

const std::string MELODY = VELMARO_SOURCE_DIR "/tests/fixtures/melody.rol";
const std::string LONG_TUNE = VELMARO_SOURCE_DIR "/tests/fuzz_corpus/long_tune.rol";

// The command run by the shell with no file to grow past 0 blocks; its standard error and status.
// (Under the leak checker, its list of the suppressions used stays out of standard error.)
int run_limited(const std::string& args, std::string& err)
{
    const std::string command = "export LSAN_OPTIONS=\"$LSAN_OPTIONS:print_suppressions=0\"; ulimit -f 0 && exec " +
                                std::string(VELMARO_EXECUTABLE) + " " + args + " 2>&1 >/dev/null </dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    err.clear();
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) err.append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CommandOutput, AFileSizeLimitFailsTheWriteInOneLineAndLeavesNoFile)
{
    test::TempDir dir;
    const std::string roll = dir.file("melody.rol");
    std::filesystem::copy_file(MELODY, roll);
    std::string err;
    ASSERT_EQ(std::system(
                  (std::string(VELMARO_EXECUTABLE) + " midi " + roll + " -o " + dir.file("melody.mid") + " 2>/dev/null")
                      .c_str()),
              0);
    const auto before = test::dir_entries(dir.path());
    for (const auto& [args, out] : std::vector<std::pair<std::string, std::string>>{
             // clang-format off
             {"render --quiet " + roll + " -o " + dir.file("out.wav"), dir.file("out.wav")},
             {"render --quiet " + roll + " -o " + dir.file("out.flac"), dir.file("out.flac")},
             {"plot " + roll + " -o " + dir.file("out.png"), dir.file("out.png")},
             {"plot " + roll + " -o " + dir.file("out.svg"), dir.file("out.svg")},
             {"midi " + roll + " -o " + dir.file("out.mid"), dir.file("out.mid")},
             {"import " + dir.file("melody.mid") + " -o " + dir.file("OUT.ROL"), dir.file("OUT.ROL")},
             {"score " + roll + " -o " + dir.file("out.musicxml"), dir.file("out.musicxml")},
             {"score " + roll + " -o " + dir.file("out.mxl"), dir.file("out.mxl")},
             {"score " + roll + " -o " + dir.file("out.ly"), dir.file("out.ly")},
             // clang-format on
         }) {
        EXPECT_EQ(run_limited(args, err), 1) << args << "\n" << err;
        EXPECT_EQ(err.rfind("velmaro: " + out + ": ", 0), 0u) << args << "\n" << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << args << "\n" << err;
        EXPECT_EQ(test::dir_entries(dir.path()), before) << args;
    }
}

TEST(CommandOutput, ATerminatingSignalRemovesTheFileBesideAndExits128PlusN)
{
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal_number));
        test::TempDir dir;
        const std::string roll = dir.file("long.rol");
        std::filesystem::copy_file(LONG_TUNE, roll);
        const std::string out = dir.file("long.wav");
        // Long enough that the signal comes while it writes.
        std::vector<std::string> args = {VELMARO_EXECUTABLE, "render", "--quiet", roll, "-o", out,
                                         "--repeat",         "100000"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        // The file beside appears, and grows.
        bool writing = false;
        for (int i = 0; i < 1000 && !writing; ++i) {
            for (const std::string& name : test::dir_entries(dir.path()))
                if (name.rfind(".velmaro-save-", 0) == 0 && std::filesystem::file_size(dir.file(name)) > 0) writing = true;
            if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(writing);
        ::kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
        EXPECT_EQ(test::dir_entries(dir.path()), std::vector<std::string>{"long.rol"});
    }
}

}  // namespace
}  // namespace velmaro
