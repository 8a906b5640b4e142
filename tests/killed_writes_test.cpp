// Every command that writes a file killed with SIGKILL at each fixed point of its temporary
// file's life (made, whole, renamed): the old file stays whole until the rename, and the next
// command that writes into that folder leaves no temporary file behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/run_executable.h"

namespace velmaro {
namespace {

const std::string MELODY = VELMARO_SOURCE_DIR "/tests/fixtures/melody.rol";
const std::vector<std::uint8_t> OLD = {'o', 'l', 'd'};

// The executable with `args`, stopped by itself at `point` (VELMARO_TEST_STOP_AT); its process id,
// or -1 when it ended without reaching it.
pid_t stopped_at(const std::vector<std::string>& args, const std::string& point)
{
    std::vector<std::string> words = {VELMARO_EXECUTABLE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string stop = "VELMARO_TEST_STOP_AT=" + point;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(stop.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return -1;
    return pid;
}

std::vector<std::string> temporary_files(const std::string& dir)
{
    std::vector<std::string> found;
    for (const std::string& name : test::dir_entries(dir))
        if (name.rfind(".velmaro-save-", 0) == 0) found.push_back(name);
    return found;
}

TEST(KilledWrites, TheOldFileStaysWholeAndTheNextRunLeavesNoTemporaryFile)
{
    test::TempDir made;
    const std::string mid = made.file("melody.mid");
    ASSERT_EQ(test::run_executable({"midi", MELODY, "-o", mid}).status, 0);
    struct Case {
        std::string input, out;         // file names in the folder
        std::vector<std::string> args;  // IN and OUT stand for their paths
    };
    for (const Case& c : std::vector<Case>{
             {"melody.rol", "out.wav", {"render", "--quiet", "IN", "-o", "OUT"}},
             {"melody.rol", "out.flac", {"render", "--quiet", "IN", "-o", "OUT"}},
             {"melody.rol", "out.png", {"plot", "IN", "-o", "OUT"}},
             {"melody.rol", "out.svg", {"plot", "IN", "-o", "OUT"}},
             {"melody.rol", "out.mid", {"midi", "IN", "-o", "OUT"}},
             {"melody.mid", "OUT.ROL", {"import", "IN", "-o", "OUT"}},
         }) {
        for (const std::string point : {"temp-created", "temp-whole", "renamed"}) {
            SCOPED_TRACE(c.out + " killed at " + point);
            test::TempDir dir;
            std::filesystem::copy_file(c.input == "melody.mid" ? mid : MELODY, dir.file(c.input));
            test::write_bytes(dir.file(c.out), OLD);
            std::vector<std::string> args = c.args;
            for (std::string& a : args) a = a == "IN" ? dir.file(c.input) : a == "OUT" ? dir.file(c.out) : a;

            const pid_t pid = stopped_at(args, point);
            ASSERT_GT(pid, 0) << "it did not stop there";
            ::kill(pid, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            const bool renamed = std::string(point) == "renamed";
            if (renamed) {
                EXPECT_NE(test::read_bytes(dir.file(c.out)), OLD);
                EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
            } else {
                EXPECT_EQ(test::read_bytes(dir.file(c.out)), OLD);
                EXPECT_EQ(temporary_files(dir.path()).size(), 1u);  // the one it was writing
            }

            const test::ExecutableRun again = test::run_executable(args);
            EXPECT_EQ(again.status, 0) << again.err;
            std::vector<std::string> both = {c.input, c.out};
            std::sort(both.begin(), both.end());
            EXPECT_EQ(test::dir_entries(dir.path()), both);
            EXPECT_NE(test::read_bytes(dir.file(c.out)), OLD);
        }
    }
}

}  // namespace
}  // namespace velmaro
