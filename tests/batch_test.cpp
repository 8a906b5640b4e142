// Many rolls through one command: render, midi and plot into a folder and info --json as JSON
// lines, the rolls at once, each output the same as the roll's alone, every failure one line
// and the status 1 if any failed; what cannot be done at once refused before anything is.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tests/harness.h"

namespace velmaro {
namespace {

// Runs the built executable through the shell and checks its exit status, its two output streams
// and the files it leaves. velmaro() makes a run and returns an Outcome, whose text lines() and
// error_lines() split for the tests to compare. What several rolls should give is mostly taken
// from fresh runs over one roll each, so no expected audio, MIDI or image bytes are kept here. The
// tests that write outputs copy the fixtures into a temporary folder first, since outputs can land
// beside their rolls.
const std::string FIXTURES = VELMARO_SOURCE_DIR "/tests/fixtures";

// The status starts at -1, which lies outside the 0 to 255 of a real exit status, so an Outcome
// never filled in cannot pass for a success.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// The words of args go to the shell unquoted: spaces part them, so a path in args must hold no
// space or character the shell treats specially.
Outcome velmaro(const std::string& args)
{
    test::TempDir dir;
    Outcome r;
    // Standard input is /dev/null, so a run given "-" meets the end of its input at once instead
    // of waiting on a terminal.
    const std::string command = std::string(VELMARO_EXECUTABLE) + " " + args + " >" + dir.file("out") + " 2>" +
                                dir.file("err") + " </dev/null";
    // system() returns a wait status, not the exit code: on Linux an exit with 2 comes back as
    // 512, and WEXITSTATUS makes it 2 again.
    r.status = WEXITSTATUS(std::system(command.c_str()));
    const auto out = test::read_bytes(dir.file("out")), err = test::read_bytes(dir.file("err"));
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

// The newline that ends the text adds no empty last line: "a\nb\n" gives two lines, and an empty
// text gives none.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The program's own lines on standard error (a sanitizer's report of its suppressions aside).
std::vector<std::string> error_lines(const std::string& err)
{
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the line, so this is a test for the
    // prefix.
    for (const std::string& line : lines(err))
        if (line.rfind("velmaro: ", 0) == 0) out.push_back(line);
    return out;
}

TEST(Batch, EachRollsOutputIsItsOwnAloneAndEveryFailureOneLine)
{
    // Two rolls that play, one damaged, one missing; in a folder of outputs, with one job and
    // with as many as the machine has.
    test::TempDir dir;
    for (const char* name : {"melody.rol", "song.rol"})
        test::write_bytes(dir.file(name), test::read_bytes(FIXTURES + std::string("/") + name));
    auto damaged = test::read_bytes(FIXTURES + "/melody.rol");
    // Events take four bytes each, so six bytes less ends the file in the middle of one. Cutting
    // exactly four could leave a roll that still loads, as one without its end record does.
    damaged.resize(damaged.size() - 6);
    test::write_bytes(dir.file("cut.rol"), damaged);
    // The two bad rolls stand between the good ones, so song.rol gets its output only if the run
    // goes on after a failure.
    const std::string rolls =
        dir.file("melody.rol") + " " + dir.file("cut.rol") + " " + dir.file("gone.rol") + " " + dir.file("song.rol");
    struct Case {
        const char* command;
        const char* extension;
    };
    for (const Case& c : std::vector<Case>{{"render", ".wav"}, {"midi", ".mid"}, {"plot", ".png"}}) {
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string(c.command) + " --jobs " + jobs);
            // Each command and job count has a folder of its own, such as render1/ and render4/,
            // so files of an earlier run cannot stand in for missing ones.
            const std::string folder = dir.file(std::string(c.command) + jobs) + "/";
            std::filesystem::create_directory(folder);
            const Outcome r = velmaro(std::string(c.command) + " " + rolls + " -o " + folder + " --jobs " + jobs);
            EXPECT_EQ(r.status, 1);
            const auto errors = error_lines(r.err);
            ASSERT_EQ(errors.size(), 2u) << r.err;
            // The messages are looked for anywhere in the text, so the order of the two failures
            // is left open.
            EXPECT_NE(r.err.find("velmaro: " + dir.file("cut.rol") + ": Load Error!"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("velmaro: " + dir.file("gone.rol") + ": No such file"), std::string::npos) << r.err;
            // The listing must hold the two good rolls' files and nothing else: a failed roll
            // leaves no output, not even an unfinished one.
            EXPECT_EQ(test::dir_entries(folder),
                      (std::vector<std::string>{std::string("melody") + c.extension, std::string("song") + c.extension}));
            for (const char* name : {"melody", "song"}) {
                // Both names write to this same path in turn, so the run must succeed before the
                // comparison, or the previous roll's file would be read.
                const std::string alone = dir.file(std::string("alone") + c.extension);
                ASSERT_EQ(velmaro(std::string(c.command) + " " + dir.file(std::string(name) + ".rol") + " -o " + alone)
                              .status,
                          0);
                EXPECT_EQ(test::read_bytes(folder + name + c.extension), test::read_bytes(alone)) << name;
            }
        }
    }
    // Several rolls rendered with no -o: each beside its roll.
    EXPECT_EQ(velmaro("render " + dir.file("melody.rol") + " " + dir.file("song.rol") + " --quiet").status, 0);
    EXPECT_FALSE(test::read_bytes(dir.file("melody.wav")).empty());
    EXPECT_FALSE(test::read_bytes(dir.file("song.wav")).empty());
}

TEST(Batch, InfoOfSeveralRollsIsOneJsonLineEachInTheirOrder)
{
    const std::string melody = FIXTURES + "/melody.rol", song = FIXTURES + "/song.rol";
    // The song comes first and again last: the lines must follow the arguments, not the names, and
    // a roll given twice gets two lines.
    const Outcome r = velmaro("info --json " + song + " " + melody + " " + song + " --jobs 3");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = lines(r.out);
    ASSERT_EQ(got.size(), 3u) << r.out;
    // Each line is the roll's own document, read by an independent parser.
    const auto same = [](const std::string& line, const std::string& alone) {
        test::TempDir dir;
        test::write_bytes(dir.file("a.json"), std::vector<std::uint8_t>(line.begin(), line.end()));
        test::write_bytes(dir.file("b.json"), std::vector<std::uint8_t>(alone.begin(), alone.end()));
        // Python compares the parsed values, so spacing and the order of keys do not count. A text
        // that is not one JSON document ends Python with a failure, which also counts as
        // different.
        const std::string check = "python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1])) == "
                                  "json.load(open(sys.argv[2])) else 1)' " +
                                  dir.file("a.json") + " " + dir.file("b.json");
        return std::system(check.c_str()) == 0;
    };
    EXPECT_TRUE(same(got[0], velmaro("info --json " + song).out));
    EXPECT_TRUE(same(got[1], velmaro("info --json " + melody).out));
    EXPECT_TRUE(same(got[2], got[0]));
    // As text, each roll's rows after its name.
    const Outcome text = velmaro("info " + melody + " " + song);
    ASSERT_EQ(text.status, 0) << text.err;
    // The whole start of the output is built from the roll's own run: its name line, its rows,
    // then one more newline before the next roll. The last roll is looked for without that
    // newline.
    EXPECT_EQ(text.out.rfind("File:     " + melody + "\n" + velmaro("info " + melody).out + "\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("File:     " + song + "\n" + velmaro("info " + song).out), std::string::npos);
}

// "--" ends the options: the words after it are rolls, whatever came before it, and a
// command that takes one file alone refuses the second.
TEST(Batch, WordsAfterTheEndOfTheOptionsAreRollsToo)
{
    test::TempDir dir;
    const std::string a = dir.file("a.rol"), dashed = dir.file("-b.rol"), c = dir.file("c.rol");
    for (const std::string& roll : {a, dashed, c}) test::write_bytes(roll, test::read_bytes(FIXTURES + "/melody.rol"));
    const auto files = [](const std::string& text) {
        std::vector<std::string> named;
        // Keeps what follows the last slash, so a line ending in "/-b.rol" gives "-b.rol".
        for (const std::string& line : lines(text))
            if (line.rfind("File:", 0) == 0) named.push_back(line.substr(line.find_last_of('/') + 1));
        return named;
    };
    const std::vector<std::string> all = {"a.rol", "-b.rol", "c.rol"};
    for (const std::string& args : {"info " + a + " -- " + dashed + " " + c, "info -- " + a + " " + dashed + " " + c}) {
        const Outcome r = velmaro(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        EXPECT_EQ(files(r.out), all) << args;
    }
    // Each roll's WAV file beside it, the one after "--" too.
    ASSERT_EQ(velmaro("render --quiet " + a + " -- " + dashed).status, 0);
    // Both rolls are copies of the same fixture, so their sound files must be equal byte for byte.
    EXPECT_EQ(test::read_bytes(dir.file("-b.wav")), test::read_bytes(dir.file("a.wav")));
    const std::string mid = dir.file("a.mid");
    ASSERT_EQ(velmaro("midi " + a + " -o " + mid).status, 0);
    // The first file is already import's one input, so the one after "--" is the extra word, even
    // though it names the same file.
    const Outcome extra = velmaro("import -o " + dir.file("x.rol") + " " + mid + " -- " + mid);
    EXPECT_EQ(extra.status, 2);
    EXPECT_EQ(extra.err, "velmaro: unexpected argument '" + mid + "' (try velmaro import --help)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.rol")));
}

TEST(Batch, WhatCannotBeDoneAtOnceIsRefusedBeforeAnything)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("b"));
    std::filesystem::create_directory(dir.file("out"));
    // Two rolls in different folders share the name a.rol, so in one output folder both would
    // become a.mid.
    const std::string a = dir.file("a.rol"), b = dir.file("b/a.rol");
    test::write_bytes(a, test::read_bytes(FIXTURES + "/melody.rol"));
    test::write_bytes(b, test::read_bytes(FIXTURES + "/song.rol"));
    const std::string song = dir.file("c.rol");
    test::write_bytes(song, test::read_bytes(FIXTURES + "/song.rol"));
    const std::string out = dir.file("out") + "/";
    struct Case {
        std::string args;
        std::string error;
        // Wrong usage gives 2, the default here; the two cases whose output folder cannot be used
        // set 1. An empty error leaves the wording unchecked, but the status and the single line
        // still count.
        int status = 2;
    };
    // Every roll named here exists and is a copy of a fixture, so no refusal can be put down to a
    // roll that does not load.
    for (const Case& c : std::vector<Case>{
             {"render " + a + " - -o " + out, "velmaro: - (standard input) is one roll alone, not one of several\n"},
             {"info --json - " + a, "velmaro: - (standard input) is one roll alone, not one of several\n"},
             {"midi " + a + " " + b + " -o " + out,
              "velmaro: " + a + " and " + b + " would both be written to " + out + "a.mid\n"},
             {"plot " + a + " " + b + " -o " + dir.file("x.png"),
              "velmaro: -o " + dir.file("x.png") + ": several rolls go into a folder (-o FOLDER/)\n"},
             {"render " + a + " " + b + " -o -", "velmaro: -o -: standard output takes one roll alone\n"},
             {"render " + a + " " + song + " -o " + dir.file("x.wav"),
              "velmaro: -o " + dir.file("x.wav") + ": several rolls go into a folder (-o FOLDER/)\n"},
             {"render - -o " + out,
              "velmaro: -o " + out +
                  ": a roll from standard input has no name to take there (-o OUT names its file)\n"},
             // What the options ask is told once, not once a roll.
             {"midi " + a + " " + song + " -o " + out + " --meter 3/5", ""},
             {"midi " + a + " " + song + " -o " + out + " --key Q",
              "velmaro: --key: 'Q': Invalid Key! at character 1 (try velmaro midi --help)\n"},
             {"render " + a + " " + song + " -o " + out + " --key Q",
              "velmaro: --key: 'Q': Invalid Key! at character 1 (try velmaro render --help)\n"},
             // A folder that is not there, or a file: one line, not one a roll.
             {"plot " + a + " " + song + " -o " + dir.file("none") + "/",
              "velmaro: " + dir.file("none") + "/: No such file or directory\n", 1},
             {"midi " + a + " " + song + " -o " + a + "/", "velmaro: " + a + "/: Not a directory\n", 1},
             {"render " + a + " " + a + " --jobs 0", ""},
         }) {
        const Outcome r = velmaro(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        if (!c.error.empty()) {
            EXPECT_EQ(r.err, c.error) << c.args;
        }
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The cases share this folder, so it must still be empty after each one, which shows that
        // no roll was written before the refusal.
        EXPECT_TRUE(test::dir_entries(dir.file("out")).empty()) << c.args;
    }
}

}  // namespace
}  // namespace velmaro
