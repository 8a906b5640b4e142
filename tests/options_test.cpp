// The command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "app/commands/command.h"
#include "app/help_format.h"
#include "app/options.h"
#include "host/audio/sinks.h"
#include "tests/run_executable.h"

namespace {

TEST(Options, DefaultsAndEveryForm)
{
    std::string error;
    const auto none = app::parse_options({}, error);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->audio, "auto");
    EXPECT_TRUE(none->drives.empty());
    EXPECT_FALSE(none->window);
    EXPECT_EQ(none->roll, "");

    const auto all = app::parse_options(
        {"--drive", "a=/tmp", "--drive=F=/var", "--audio", "wav:x.wav", "--window", "My Song.rol"}, error);
    ASSERT_TRUE(all) << error;
    EXPECT_TRUE(all->window);
    ASSERT_EQ(all->drives.size(), 2u);
    EXPECT_EQ(all->drives[0], (std::pair<char, std::string>{'A', "/tmp"}));
    EXPECT_EQ(all->drives[1], (std::pair<char, std::string>{'F', "/var"}));
    EXPECT_EQ(all->audio, "wav:x.wav");
    EXPECT_EQ(all->roll, "My Song.rol");

    // The audio device's buffer: 256 frames unless asked otherwise.
    EXPECT_EQ(none->buffer_frames, 256u);
    for (const auto& [args, frames] :
         std::vector<std::pair<std::vector<std::string>, std::uint32_t>>{{{"--latency", "low"}, 64},
                                                                         {{"--latency=normal"}, 256},
                                                                         {{"--buffer", "128"}, 128},
                                                                         {{"--buffer", "32"}, 32}}) {
        const auto asked = app::parse_options(args, error);
        ASSERT_TRUE(asked) << args[0] << ": " << error;
        EXPECT_EQ(asked->buffer_frames, frames) << args[0];
    }

    // "--" ends the options: what follows is the roll, even when it looks like an option.
    const auto dashed = app::parse_options({"--", "--drive"}, error);
    ASSERT_TRUE(dashed) << error;
    EXPECT_EQ(dashed->roll, "--drive");
}

TEST(Options, MistakesAreOneLineErrorsThatRepeatTheWrongWord)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             // clang-format off
             {{"--bogus"}, "unknown option '--bogus' (try --help)"},
             {{"--drivex", "C=/tmp"}, "unknown option '--drivex' (try --help)"},
             {{"--driv", "C=/tmp"}, "unknown option '--driv' (try --help)"},  // no prefix matching
             {{"--drive"}, "--drive"},
             {{"--drive", "G=/tmp"}, "'G=/tmp'"},
             {{"--drive", "C"}, "'C'"},
             {{"--drive", "C=/tmp", "--drive", "c=/var"}, "drive C: is mapped twice ('C=/tmp' and 'c=/var')"},
             {{"--audio", "loud"}, "'loud'"},
             {{"--audio", "wav:"}, "'wav:'"},
             {{"a.rol", "b.rol"}, "unexpected argument 'b.rol'"},
             {{"--latency", "lowest"}, "'lowest' is not low or normal"},
             {{"--buffer", "100"}, "'100' is not a power of two from 32 to 4096"},
             {{"--buffer", "8192"}, "'8192' is not a power of two"},
             {{"--buffer", "-64"}, "'-64' is not a power of two"},
             {{"--latency", "low", "--buffer", "64"}, "--latency and --buffer both choose the audio device's buffer"},
             // clang-format on
         }) {
        std::string error;
        EXPECT_FALSE(app::parse_options(c.args, error)) << c.args[0];
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// The sinks' table is the one list of --audio choices: each is accepted as it is written, and
// without its path it is refused by the parser and by open_audio alike.
TEST(Options, EveryAudioSinkIsAChoice)
{
    for (const host::AudioSinkRow& row : host::audio_sinks()) {
        const std::string name(row.name);
        const std::string choice = row.takes_path ? name + ":" + std::string(row.example_path) : name;
        std::string error;
        const auto options = app::parse_options({"--audio", choice}, error);
        ASSERT_TRUE(options) << choice << ": " << error;
        EXPECT_EQ(options->audio, choice);
        if (row.takes_path) {
            EXPECT_FALSE(app::parse_options({"--audio", name + ":"}, error)) << name;
            EXPECT_NE(error.find("needs a file name"), std::string::npos) << error;
            EXPECT_EQ(host::open_audio(name + ":").sink, nullptr) << name;
        }
    }
}

// The real executable: help and version exit 0, a wrong option exits 2 with one line.
int run(const std::string& args, std::string& out)
{
    FILE* pipe = ::popen((std::string(VELMARO_EXECUTABLE) + " " + args + " 2>&1 </dev/null").c_str(), "r");
    char buffer[4096];
    out.clear();
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    return WEXITSTATUS(::pclose(pipe));
}

// The words of a text, one blank between each two.
std::string words_of(const std::string& text)
{
    std::istringstream in(text);
    std::string words;
    for (std::string word; in >> word;) words += (words.empty() ? "" : " ") + word;
    return words;
}

// Every help fits a terminal of 80 columns, whatever the options its command defines, and says
// all that its texts say.
TEST(Executable, EveryHelpFits80Columns)
{
    std::vector<std::string> helps = {"--help"};
    for (const app::Command* command : app::commands()) {
        helps.push_back(std::string("help ") + command->name);
        helps.push_back(std::string(command->name) + " --help");
    }
    for (const std::string& help : helps) {
        std::string out;
        EXPECT_EQ(run(help, out), 0) << help;
        std::istringstream lines(out);
        int number = 0;
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), app::HELP_COLUMNS) << "velmaro " << help << ", line " << ++number << ": " << line;
    }
    std::string out;
    run("--help", out);
    EXPECT_NE(words_of(out).find("F12 shows every key"), std::string::npos) << out;
}

TEST(HelpFormat, WrapsParagraphsAndKeepsWhatFits)
{
    struct Row {
        const char* text;
        std::size_t width, indent;
        const char* wrapped;
    };
    const Row rows[] = {
        {"a b  c\n  x   y", 10, 0, "a b  c\n  x   y"},                // fits: kept, blanks and all
        {"aaa bbb ccc\nddd", 8, 0, "aaa bbb\nccc ddd"},               // one paragraph filled anew
        {"aaa bbb ccc\nddd", 8, 3, "aaa bbb\n   ccc\n   ddd"},        // its lines after the first indented
        {"aaa bbb\n\nccc ddd eee", 8, 0, "aaa bbb\n\nccc ddd\neee"},  // a blank line ends a paragraph
        {"aaa bbb ccc\n  x", 8, 0, "aaa bbb\nccc\n  x"},              // so does an indented line
        {"  aaa bbb ccc", 8, 0, "  aaa\n    bbb\n    ccc"},           // which goes on 2 further in
        {"abcdefghijkl mn", 8, 0, "abcdefghijkl\nmn"},                // a long word stands alone
        {"aaa bbb ccc\n", 8, 0, "aaa bbb\nccc\n"},                    // the text's end kept
        {"", 8, 0, ""},
    };
    for (const Row& row : rows) EXPECT_EQ(app::wrap_text(row.text, row.width, row.indent), row.wrapped) << row.text;
}

TEST(Executable, HelpVersionAndUnknownOptions)
{
    std::string out;
    EXPECT_EQ(run("--help", out), 0);
    EXPECT_NE(out.find("--drive X=DIR"), std::string::npos);
    const std::string words = words_of(out);  // the help is wrapped to the terminal's width
    for (const host::AudioSinkRow& row : host::audio_sinks())
        EXPECT_NE(words.find(words_of(std::string(row.help))), std::string::npos) << row.name;
    std::string help_alone;
    EXPECT_EQ(run("help", help_alone), 0);
    EXPECT_EQ(help_alone, out);
    EXPECT_EQ(run("--version", out), 0);
    EXPECT_EQ(out.rfind("velmaro ", 0), 0u);
    EXPECT_EQ(run("--frobnicate", out), 2);
    EXPECT_EQ(out, "velmaro: unknown option '--frobnicate' (try --help)\n");
    EXPECT_EQ(run("--drive C=/no/such/dir", out), 2);
    EXPECT_EQ(run("help nosuch", out), 2);
    EXPECT_EQ(out, "velmaro: help: no command 'nosuch' (try velmaro --help)\n");
}

// A word of the command line that holds control characters (or bytes that are no UTF-8) is
// shown with them as \xNN: a message cannot send the terminal a sequence. UTF-8 stays as it is.
TEST(Executable, ControlCharactersInAMessageAreShownEscaped)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    for (const Case& c : std::vector<Case>{
             {{"--drive", "C=/tmp/\x01\x1b[31m"}, 2, "velmaro: --drive C=/tmp/\\x01\\x1b[31m: not a directory\n"},
             {{"--drive", "Q=\x1b"}, 2, "velmaro: --drive: 'Q=\\x1b': the drive letter must be A to F (try --help)\n"},
             {{"bad\x1b[2J"},
              2,
              "velmaro: unknown command 'bad\\x1b[2J' (commands: render info plot midi import score ports help)\n"},
             {{"info", "x\x07\xc2\x9by\xff\xc3\xa9.rol"},
              1,
              "velmaro: x\\x07\\xc2\\x9by\\xff\xc3\xa9.rol: No such file or directory\n"},
         }) {
        const velmaro::test::ExecutableRun run = velmaro::test::run_executable(c.args);
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_EQ(run.err, c.err);
    }
}

// With no file descriptor left to open the terminal's description, the error says so, not that
// the terminal cannot be driven.
TEST(Executable, NoDescriptorLeftForTheTerminalsDescriptionIsTheCause)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtimes need descriptors of their own (to read the memory map), and with
    // none left they report the program's objects as broken.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    velmaro::test::TempDir dir;
    const std::string err_file = dir.file("err"), slave = ::ptsname(master);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int terminal = ::open(slave.c_str(), O_RDWR);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (terminal < 0 || err < 0) ::_exit(99);
        ::dup2(terminal, 0);
        ::dup2(terminal, 1);
        ::dup2(err, 2);
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        const rlimit four = {4, 4};
        ::setrlimit(RLIMIT_NOFILE, &four);
        ::setenv("TERM", "xterm", 1);
        ::execl(VELMARO_EXECUTABLE, VELMARO_EXECUTABLE, "--audio", "none", static_cast<char*>(nullptr));
        ::_exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const auto err = velmaro::test::read_bytes(err_file);
    const std::string text(err.begin(), err.end());
    EXPECT_NE(text.find("velmaro: cannot read the terminal's description (terminfo): Too many open files\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("cannot drive this terminal"), std::string::npos) << text;
}

}  // namespace
