// What the commands read: a roll or a MIDI file at a path, or standard input for "-"; what is
// no regular file, or longer than any such file can be, refused at once in one line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/roll_input.h"
#include "files/roll_codec.h"
#include "tests/run_executable.h"

namespace velmaro {
namespace {

const std::string MELODY = VELMARO_SOURCE_DIR "/tests/fixtures/melody.rol";

// A roll of `events` events of one note, with or without the end record.
std::vector<std::uint8_t> roll_of(std::size_t events, bool end_record)
{
    RollHeader header;
    header.tempo = 400;
    std::vector<std::uint8_t> bytes =
        encode_roll(header, std::vector<EventKeys>(events, EventKeys{'Q', 'L', 'C', 'F'}));
    if (!end_record) bytes.resize(bytes.size() - RECORD_BYTES);
    return bytes;
}

TEST(CommandInput, DashIsStandardInputAndStandardOutputForEveryCommand)
{
    test::TempDir dir;
    const auto file = [&](const std::string& name) { return dir.file(name); };
    ASSERT_EQ(test::run_executable({"midi", MELODY, "-o", file("melody.mid")}).status, 0);
    struct Case {
        std::vector<std::string> from_stdin, from_file;
        std::string input;
        std::string out_stdin, out_file;  // the files to compare, or empty: standard output
    };
    for (const Case& c : std::vector<Case>{
             {{"info", "-"}, {"info", MELODY}, MELODY, "", ""},
             {{"render", "-", "-o", file("a.wav")},
              {"render", MELODY, "-o", file("b.wav")},
              MELODY,
              file("a.wav"),
              file("b.wav")},
             {{"plot", "-", "-o", file("a.svg")},
              {"plot", MELODY, "-o", file("b.svg")},
              MELODY,
              file("a.svg"),
              file("b.svg")},
             {{"import", "-", "-o", file("A.ROL")},
              {"import", file("melody.mid"), "-o", file("B.ROL")},
              file("melody.mid"),
              file("A.ROL"),
              file("B.ROL")},
         }) {
        const test::ExecutableRun piped = test::run_executable(c.from_stdin, c.input);
        const test::ExecutableRun named = test::run_executable(c.from_file);
        ASSERT_EQ(piped.status, 0) << c.from_stdin[0] << ": " << piped.err;
        ASSERT_EQ(named.status, 0) << c.from_file[0] << ": " << named.err;
        if (c.out_stdin.empty()) {
            EXPECT_EQ(piped.out, named.out) << c.from_stdin[0];
        } else {
            EXPECT_EQ(test::read_bytes(c.out_stdin), test::read_bytes(c.out_file)) << c.from_stdin[0];
        }
    }
    // "-o -": the same file on standard output.
    for (const auto& [args, named] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"midi", MELODY, "-o"}, "by_name.mid"},
             {{"plot", MELODY, "-o"}, "by_name.png"},
             {{"import", file("melody.mid"), "-o"}, "BY_NAME.ROL"}}) {
        std::vector<std::string> to_file = args, to_stdout = args;
        to_file.push_back(file(named));
        to_stdout.push_back("-");
        const test::ExecutableRun piped = test::run_executable(to_stdout);
        ASSERT_EQ(piped.status, 0) << args[0] << ": " << piped.err;
        ASSERT_EQ(test::run_executable(to_file).status, 0) << args[0];
        const auto by_name = test::read_bytes(file(named));
        EXPECT_EQ(std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()), by_name) << args[0];
        EXPECT_FALSE(by_name.empty());
    }
    // The MIDI file of a roll from standard input has no track name; its notes are the same.
    ASSERT_EQ(test::run_executable({"midi", "-", "-o", file("piped.mid")}, MELODY).status, 0);
    ASSERT_EQ(test::run_executable({"import", file("piped.mid"), "-o", file("PIPED.ROL")}).status, 0);
    EXPECT_EQ(test::read_bytes(file("PIPED.ROL")), test::read_bytes(file("B.ROL")));
    // What import tells of its input names it as standard input.
    const test::ExecutableRun import = test::run_executable({"import", "-", "-o", file("C.ROL")}, file("melody.mid"));
    EXPECT_EQ(import.err.rfind("velmaro: standard input: ", 0), 0u) << import.err;
    // render has no name to give its sound file.
    const test::ExecutableRun unnamed = test::run_executable({"render", "-"}, MELODY);
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_EQ(unnamed.err, "velmaro: a roll from standard input needs -o OUT (try velmaro render --help)\n");
}

// Refused before any byte is read where the kind of file says so (a named pipe would otherwise
// wait for a writer for ever, /dev/zero and a sparse file would fill the memory), and at one
// byte past the longest valid input otherwise; one line, status 1, no output file.
TEST(CommandInput, WhatIsNoRegularFileOrTooLongIsRefusedInOneLine)
{
    test::TempDir dir;
    const std::string fifo = dir.file("fifo.rol"), sparse = dir.file("sparse.rol"), over = dir.file("over.rol");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.rol"));
    {
        std::ofstream{sparse};
    }
    std::filesystem::resize_file(sparse, std::uintmax_t{2} << 30);  // 2 GB of holes
    test::write_bytes(over, roll_of(EventPool::DEFAULT_LIMIT + 1, true));
    const std::string longer = "is longer than any roll file (4000028 bytes at most)";
    const std::string too_many = "Load Error! the roll holds more than the 1000000 events the program holds";
    struct Case {
        std::string input;  // a path, or "-" for /dev/zero on standard input
        std::string roll_cause, midi_cause;
    };
    for (const Case& c : std::vector<Case>{
             {"/dev/zero", "is a device, not a roll file", "is a device, not a MIDI file"},
             {fifo, "is a named pipe, not a roll file (- reads standard input)",
              "is a named pipe, not a MIDI file (- reads standard input)"},
             {dir.file("folder.rol"), "is a directory, not a roll file", "is a directory, not a MIDI file"},
             {sparse, longer, "is longer than any MIDI file (67108864 bytes at most)"},
             {over, too_many, ""},
             {"-", longer, ""},
         }) {
        const std::string name = c.input == "-" ? "standard input" : c.input;
        const std::string stdin_file = c.input == "-" ? "/dev/zero" : "/dev/null";
        std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
            {{"info", c.input}, c.roll_cause},
            {{"info", c.input, "--json"}, c.roll_cause},
            {{"render", c.input, "-o", dir.file("out.wav")}, c.roll_cause},
            {{"midi", c.input, "-o", dir.file("out.mid")}, c.roll_cause},
            {{"plot", c.input, "-o", dir.file("out.png")}, c.roll_cause},
        };
        if (!c.midi_cause.empty()) runs.push_back({{"import", c.input, "-o", dir.file("OUT.ROL")}, c.midi_cause});
        for (const auto& [args, cause] : runs) {
            const test::ExecutableRun run = test::run_executable(args, stdin_file);
            EXPECT_EQ(run.status, 1) << args[0] << " " << c.input;
            EXPECT_EQ(run.err, "velmaro: " + name + ": " + cause + "\n") << args[0];
            EXPECT_EQ(run.out, "") << args[0] << " " << c.input;
        }
    }
    EXPECT_EQ(test::dir_entries(dir.path()),
              (std::vector<std::string>{"fifo.rol", "folder.rol", "over.rol", "sparse.rol"}));
}

// The longest roll that loads, and one event more, with and without the end record.
TEST(CommandInput, TheLongestRollLoadsAndOneEventMoreDoesNot)
{
    test::TempDir dir;
    struct Case {
        std::size_t events;
        bool end_record;
        bool loads;
    };
    for (const Case& c : std::vector<Case>{
             {EventPool::DEFAULT_LIMIT, true, true},
             {EventPool::DEFAULT_LIMIT, false, true},
             {EventPool::DEFAULT_LIMIT + 1, false, false},  // as long as the longest roll with its end record
             {EventPool::DEFAULT_LIMIT + 1, true, false},   // four bytes longer
         }) {
        const std::string path = dir.file("roll.rol");
        test::write_bytes(path, roll_of(c.events, c.end_record));
        std::string error;
        const auto roll = engine::read_roll(path, error);
        EXPECT_EQ(roll.has_value(), c.loads) << c.events << " " << c.end_record << ": " << error;
        if (roll) {
            EXPECT_EQ(roll->events.size(), c.events);
        } else {
            EXPECT_EQ(error, "Load Error! the roll holds more than the 1000000 events the program holds")
                << c.events << " " << c.end_record;
        }
    }
}

}  // namespace
}  // namespace velmaro
