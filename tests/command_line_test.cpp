// The command line as scripts meet it: mistakes told in one line of the program's own words,
// output that cannot be written told once, signals that the caller ignored left ignored.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/run_executable.h"

namespace velmaro {
namespace {

const std::string MELODY = VELMARO_SOURCE_DIR "/tests/fixtures/melody.rol";
const std::string LONG_TUNE = VELMARO_SOURCE_DIR "/tests/fuzz_corpus/long_tune.rol";
const std::string COMMANDS = "(commands: render info plot midi import score ports help)";

TEST(CommandLine, MistakesAreOneLineInTheProgramsOwnWords)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    for (const Case& c : std::vector<Case>{
             // clang-format off
             {{"rend", "x.rol"}, "unknown command 'rend' " + COMMANDS},
             {{"bogus"}, "unknown command 'bogus' " + COMMANDS},
             {{"render"}, "ROLL is missing (try velmaro render --help)"},
             {{"midi", MELODY}, "--output OUT.mid is missing (try velmaro midi --help)"},
             {{"render", MELODY, "--repeat"}, "--repeat N needs a value (try velmaro render --help)"},
             {{"--audio"}, "--audio auto|none|wav:FILE needs a value (try --help)"},
             {{"render", MELODY, "--repeat", "0"},
              "--repeat: '0' is not a whole number from 1 to 1000000 (try velmaro render --help)"},
             {{"render", MELODY, "--repeat", "x"},
              "--repeat: 'x' is not a whole number from 1 to 1000000 (try velmaro render --help)"},
             {{"render", MELODY, "--volume", "-5"},
              "--volume: '-5' is not a whole number from -4 to 4 (try velmaro render --help)"},
             {{"import", "x.mid", "-o", "x.rol", "--track", "0"},
              "--track: '0' is not a whole number from 1 to 65535 (try velmaro import --help)"},
             {{"midi", MELODY, "-o", "a.mid", "-o", "b.mid"}, "--output is given more than once (try velmaro midi --help)"},
             {{"render", MELODY, "--repeat", "2", "--repeat", "3"},
              "--repeat is given more than once (try velmaro render --help)"},
             {{"info", MELODY, "--json=maybe"}, "--json takes no value (try velmaro info --help)"},
             // A wrong answer to "In Key of:" told alike by every command that takes one.
             {{"render", MELODY, "--key", "+C"}, "--key: '+C': Invalid Key! at character 2 (try velmaro render --help)"},
             {{"midi", MELODY, "-o", "a.mid", "--key", "+C"},
              "--key: '+C': Invalid Key! at character 2 (try velmaro midi --help)"},
             {{"score", MELODY, "-o", "a.ly", "--key", "+C"},
              "--key: '+C': Invalid Key! at character 2 (try velmaro score --help)"},
             {{"import", "x.mid", "-o", "x.rol", "--key", "-1G"},
              "--key: '-1G': Invalid Key! at character 1 (try velmaro import --help)"},
             {{"help", "rend"}, "help: no command 'rend' (try velmaro --help)"},
             // clang-format on
         }) {
        const test::ExecutableRun run = test::run_executable(c.args);
        EXPECT_EQ(run.status, 2) << c.args[0];
        EXPECT_EQ(run.err, "velmaro: " + c.err + "\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(CommandLine, HelpOfEveryCommandAndOfHelpItself)
{
    for (const std::string command : {"render", "info", "plot", "midi", "import", "help"}) {
        const test::ExecutableRun by_help = test::run_executable({"help", command});
        EXPECT_EQ(by_help.status, 0) << command << by_help.err;
        EXPECT_NE(by_help.out.find("velmaro " + command), std::string::npos) << by_help.out;
        EXPECT_EQ(by_help.out, test::run_executable({command, "--help"}).out) << command;
        // The instrument's keys are velmaro's own help, no command's.
        EXPECT_EQ(by_help.out.find("Keys:"), std::string::npos) << by_help.out;
    }
    EXPECT_NE(test::run_executable({"help"}).out.find("Keys:"), std::string::npos);
}

// A sound file that cannot be made is a file that failed, told as every command tells one: one
// line naming the file, status 1, before the terminal is asked for.
TEST(CommandLine, ASoundFileThatCannotBeMadeIsAFileThatFailed)
{
    test::TempDir dir;
    const std::string wav = dir.file("no-such-folder") + "/take.wav";
    const test::ExecutableRun run = test::run_executable({"--audio", "wav:" + wav});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "velmaro: " + wav + ": No such file or directory\n");
    EXPECT_TRUE(test::dir_entries(dir.path()).empty());
}

// Standard output that a write cannot reach (a full disk; a pipe whose reader has gone): the
// output's failure in one line, status 1, whatever was printed.
TEST(CommandLine, AFailedWriteToStandardOutputIsOneLineAndStatus1)
{
    test::TempDir dir;
    const std::string mid = dir.file("melody.mid");
    ASSERT_EQ(test::run_executable({"midi", MELODY, "-o", mid}).status, 0);
    int closed_pipe[2];
    ASSERT_EQ(::pipe(closed_pipe), 0);
    ::close(closed_pipe[0]);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"},
             {"--version"},
             {"help"},
             {"help", "render"},
             {"render", "--help"},
             {"info", MELODY},
             {"info", MELODY, "--json"},
             {"info", LONG_TUNE},
             {"midi", MELODY, "-o", "-"},
             {"plot", MELODY, "-o", "-"},
             {"import", mid, "-o", "-"},
         }) {
        for (const auto& [fd, cause] : {std::pair{full, "No space left on device"}, {closed_pipe[1], "Broken pipe"}}) {
            const test::ExecutableRun run = test::run_executable(args, "/dev/null", fd);
            EXPECT_EQ(run.status, 1) << args[0] << " " << cause;
            EXPECT_EQ(run.err, std::string("velmaro: standard output: ") + cause + "\n") << args[0];
        }
    }
    ::close(full);
    ::close(closed_pipe[1]);
}

// A binary file is never written to a terminal; nothing reaches it.
TEST(CommandLine, ABinaryFileIsNeverWrittenToATerminal)
{
    test::TempDir dir;
    const std::string mid = dir.file("melody.mid");
    ASSERT_EQ(test::run_executable({"midi", MELODY, "-o", mid}).status, 0);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    for (const auto& [args, line] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"midi", MELODY, "-o", "-"}, "send the MIDI file to a pipe or a file (-o - | aplaymidi -, -o - > x.mid)"},
             {{"plot", MELODY, "-o", "-"}, "send the picture to a pipe or a file (-o - | display, -o - > x.png)"},
             {{"import", mid, "-o", "-"},
              "send the roll file to a pipe or a file (-o - > x.rol, -o - | velmaro info -)"},
         }) {
        const test::ExecutableRun run = test::run_executable(args, "/dev/null", terminal);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err, "velmaro: standard output: is a terminal; " + line + "\n");
        EXPECT_EQ(test::dir_entries(dir.path()), std::vector<std::string>{"melody.mid"});
    }
    ::close(terminal);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char byte = 0;
    EXPECT_LE(::read(master, &byte, 1), 0) << "bytes reached the terminal";
    ::close(master);
}

// Started with SIGHUP and SIGINT ignored (nohup; a job a script starts in the background), a
// command leaves them ignored: of the three signals sent while it writes, SIGTERM ends it.
TEST(CommandLine, StopSignalsIgnoredAtTheStartStayIgnored)
{
    test::TempDir dir;
    const std::string roll = dir.file("long.rol");
    std::filesystem::copy_file(LONG_TUNE, roll);
    const std::string command = "trap '' HUP INT; exec " + std::string(VELMARO_EXECUTABLE) + " render --quiet " + roll +
                                " -o " + dir.file("long.wav") + " --repeat 100000";
    std::vector<std::string> words = {"/bin/sh", "-c", command};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // The file beside grows once the command runs, and so after its handlers are set and the
    // file is in their care (a signal the moment it appears may find it not yet in their care).
    bool writing = false;
    for (int i = 0; i < 3000 && !writing; ++i) {
        for (const std::string& name : test::dir_entries(dir.path()))
            if (name != "long.rol" && std::filesystem::file_size(dir.file(name)) > 0) writing = true;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(writing);
    // Standard signals pending together are delivered lowest first: a hang-up that was handled
    // would end it with 129.
    for (const int s : {SIGHUP, SIGINT, SIGTERM}) ::kill(pid, s);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(test::dir_entries(dir.path()), std::vector<std::string>{"long.rol"});
}

}  // namespace
}  // namespace velmaro
