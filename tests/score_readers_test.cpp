// velmaro score read by real readers: xmllint finds every MusicXML file well-formed, MuseScore 3
// reads the scores back and plays the very pitches, onsets and durations that `velmaro info
// --json` gives, LilyPond engraves every test roll's source without an error or a warning on the
// pages expected, and every roll of the fixtures and the corpus is written or refused in one line.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/harness.h"
#include "tests/run_executable.h"

namespace velmaro {
namespace {

// Runs the velmaro executable on test rolls and hands the scores it writes to outside programs,
// which have to accept them. Every test works in its own temporary folder: run_executable makes
// the files, then run_shell starts the reader with its error output merged into its standard
// output. Most checks therefore want both a good exit status and silence, since a tool may
// complain and still succeed. Paths reach the shell through quoted, and ASSERT stops a test where
// later steps would have no file to work on.
const std::string SOURCE = VELMARO_SOURCE_DIR;
// Ends in a slash because file names are appended directly. It must stay below SOURCE, since the
// two are initialised in the order they are defined.
const std::string FIXTURES = SOURCE + "/tests/fixtures/";

// Single quotes keep spaces and other special characters from the shell. The text must not contain
// a single quote itself, which would end the quoting early.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Reads in binary so that the signatures of PNG and zip files arrive unchanged. A file that cannot
// be opened gives an empty string, which fails the comparisons made with it.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void expect_well_formed(const std::string& path)
{
    std::string out;
    EXPECT_EQ(test::run_shell("xmllint --noout " + quoted(path), &out), 0) << path << ": " << out;
    // Catches a warning that xmllint prints while still returning 0.
    EXPECT_EQ(out, "") << path;
}

// The page count that pdfinfo reads, or -1.
int pdf_pages(const std::string& path)
{
    std::string out;
    if (test::run_shell("pdfinfo " + quoted(path), &out) != 0) return -1;
    std::istringstream lines(out);
    for (std::string field; lines >> field;)
        if (field == "Pages:") {
            // A failed read stores 0 in pages, so the state of the stream, not the value, decides
            // on -1.
            int pages = -1;
            return lines >> pages ? pages : -1;
        }
    return -1;
}

// Each roll goes two ways: through score and MuseScore to a MIDI file, and through info to JSON.
// The pairs of files collected in the loop then go to score_compare.py in one call.
TEST(ScoreReaders, MuseScoreReadsBackThePitchesAndDurationsThatInfoGives)
{
    // Every value and rest; ties over bar lines; a flat key; the bass clef; a grand staff, the
    // last one compressed (.mxl).
    const std::vector<std::string> rolls = {"values", "ties", "flat_key", "low", "melody"};
    test::TempDir dir;
    std::string job = "[";
    std::string pairs;
    for (const std::string& roll : rolls) {
        const std::string score = dir.file(roll + (roll == "melody" ? ".mxl" : ".musicxml"));
        const auto written = test::run_executable({"score", FIXTURES + roll + ".rol", "-o", score});
        ASSERT_EQ(written.status, 0) << written.err;
        // The .mxl file is a zip archive, not plain XML, so xmllint cannot take it.
        if (roll != "melody") expect_well_formed(score);
        const auto info = test::run_executable({"info", "--json", FIXTURES + roll + ".rol"});
        ASSERT_EQ(info.status, 0) << info.err;
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // another program reads it.
        std::ofstream(dir.file(roll + ".json")) << info.out;
        // The job is a JSON array built by hand: its length is 1 while it holds only the opening
        // bracket, so the comma comes from the second roll on. Paths go in without escaping and
        // must hold no quotation mark or backslash.
        job += std::string(job.size() > 1 ? "," : "") + "{\"in\": \"" + score + "\", \"out\": \"" +
               dir.file(roll + "-exported.mid") + "\"}";
        pairs += " " + quoted(dir.file(roll + ".json")) + " " + quoted(dir.file(roll + "-exported.mid"));
    }
    std::ofstream(dir.file("job.json")) << job << "]";
    // One run of MuseScore for them all, headless, its settings in the test's own folder.
    std::string out;
    const std::string env = "HOME=" + quoted(dir.path()) + " XDG_RUNTIME_DIR=" + quoted(dir.path()) +
                            " XDG_CONFIG_HOME=" + quoted(dir.path()) + " QT_QPA_PLATFORM=offscreen ";
    ASSERT_EQ(test::run_shell(env + "musescore3 -j " + quoted(dir.file("job.json")), &out), 0) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    // run_shell appends to the string, so MuseScore's output would otherwise show up in the
    // script's failure message.
    out.clear();
    EXPECT_EQ(test::run_shell("/usr/bin/python3 " + quoted(SOURCE + "/tests/score_compare.py") + pairs, &out), 0) << out;
}

TEST(ScoreReaders, LilyPondEngravesEveryTestRollWithoutAWarning)
{
    struct Case {
        // Names the .ly source and the .pdf made from it, so two cases must not share a name.
        const char* name;
        std::vector<std::string> args;
        int pages;
    };
    const std::string long_tune = SOURCE + "/tests/fuzz_corpus/long_tune.rol";
    const std::vector<Case> cases = {
        {"values", {FIXTURES + "values.rol"}, 1},
        {"ties", {FIXTURES + "ties.rol"}, 1},
        {"flat_key", {FIXTURES + "flat_key.rol"}, 1},
        {"low", {FIXTURES + "low.rol"}, 1},
        {"melody", {FIXTURES + "melody.rol"}, 1},
        {"song", {FIXTURES + "song.rol"}, 1},
        {"ties_in_3_4", {FIXTURES + "ties.rol", "--meter", "3/4"}, 1},
        {"values_in_6_8", {FIXTURES + "values.rol", "--meter", "6/8"}, 1},
        {"values_in_5_16", {FIXTURES + "values.rol", "--meter", "5/16"}, 1},
        {"ties_in_b_flat", {FIXTURES + "ties.rol", "--key", "Bb"}, 1},
        {"song_repeated", {FIXTURES + "song.rol", "--repeat", "3"}, 1},
        {"melody_written_out", {FIXTURES + "melody.rol", "--repeat", "2"}, 1},
        {"long_tune", {long_tune}, 1},
        {"pages", {FIXTURES + "pages.rol"}, 2},
    };
    test::TempDir dir;
    std::string sources;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"score"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", dir.file(std::string(c.name) + ".ly")});
        const auto written = test::run_executable(args);
        ASSERT_EQ(written.status, 0) << c.name << ": " << written.err;
        sources += " " + quoted(dir.file(std::string(c.name) + ".ly"));
    }
    // One run of LilyPond for them all: only its warnings and errors are printed, and none is.
    std::string out;
    // LilyPond writes its PDFs into the current folder, named after the sources, hence the cd
    // before it.
    EXPECT_EQ(test::run_shell("cd " + quoted(dir.path()) + " && lilypond --loglevel=WARNING --pdf" + sources, &out), 0) << out;
    EXPECT_EQ(out, "");
    for (const Case& c : cases) EXPECT_EQ(pdf_pages(dir.file(std::string(c.name) + ".pdf")), c.pages) << c.name;
}

TEST(ScoreReaders, ThePagesComeFromTheCommandThroughLilyPond)
{
    test::TempDir dir;
    const auto pdf = test::run_executable({"score", FIXTURES + "song.rol", "-o", dir.file("song.pdf")});
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    EXPECT_EQ(pdf.err, "");
    EXPECT_EQ(pdf_pages(dir.file("song.pdf")), 1);
    // A PNG of more pages than one is a file a page, named after OUT.
    const auto png = test::run_executable({"score", FIXTURES + "pages.rol", "-o", dir.file("long.png")});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.err, "velmaro: " + dir.file("long.png") + ": 2 pages, " + dir.file("long-1.png") + " to " +
                           dir.file("long-2.png") + "\n");
    for (const char* page : {"long-1.png", "long-2.png"})
        EXPECT_TRUE(slurp(dir.file(page)).rfind("\x89PNG\r\n\x1a\n", 0) == 0) << page;
    EXPECT_NE(::access(dir.file("long.png").c_str(), F_OK), 0);
}

// The names are copied out of each entry before the next readdir, which may reuse its memory, and
// sorted because a folder has no fixed order. A folder that cannot be opened gives an empty list,
// not an error.
std::vector<std::string> rolls_in(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".rol") names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScoreReaders, EveryFixtureAndCorpusRollIsWrittenOrRefusedInOneLine)
{
    // The rolls that the program does not load, or that hold nothing to play, and why.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"empty.rol", "Load Error! the file ends inside the header"},
        {"ends_in_composer.rol", "Load Error! the file ends inside the header"},
        {"ends_in_event.rol", "Load Error! the file ends inside event record"},
        {"ends_in_header.rol", "Load Error! the file ends inside the header"},
        {"header_only.rol", "the roll is empty (No Roll!)"},
        {"tempo_4096_cut_short.rol", "Load Error! the file ends inside the header"},
        {"tempo_zero_cut_short.rol", "Load Error! the file ends inside the header"},
    };
    test::TempDir dir;
    std::vector<std::string> paths;
    for (const std::string& folder : {FIXTURES, SOURCE + "/tests/fuzz_corpus/"})
        for (const std::string& name : rolls_in(folder)) paths.push_back(folder + name);
    // Without a lower limit, a wrong folder would give no paths and the loop would pass without
    // testing anything.
    ASSERT_GE(paths.size(), 20u);
    for (const std::string& path : paths) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        // Rolls are looked up by bare name, so an entry covers a file of that name in either
        // folder.
        const auto why = std::find_if(refused.begin(), refused.end(), [&](const auto& r) { return r.first == name; });
        for (const char* extension : {".musicxml", ".mxl", ".ly"}) {
            const std::string out = dir.file(name + extension);
            const auto run = test::run_executable({"score", path, "-o", out});
            if (why != refused.end()) {
                EXPECT_EQ(run.status, 1) << name;
                // rfind from position 0 tests for a prefix. With one newline counted below, the
                // whole message is a single line that opens with the program and the path, and the
                // reason may stand anywhere after them.
                EXPECT_EQ(run.err.rfind("velmaro: " + path + ": ", 0), 0u) << name << ": " << run.err;
                EXPECT_NE(run.err.find(why->second), std::string::npos) << name << ": " << run.err;
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << name << ": " << run.err;
                // A refused roll has no score to look at, so the checks for a written file are
                // skipped and the next extension is tried.
                continue;
            }
            EXPECT_EQ(run.status, 0) << name << extension << ": " << run.err;
            EXPECT_EQ(run.err, "") << name << extension;
            if (std::string(extension) == ".musicxml") expect_well_formed(out);
            if (std::string(extension) == ".mxl") {
                // The four bytes that open a zip file's first entry, which is what makes the .mxl
                // a compressed score and not bare XML.
                EXPECT_EQ(slurp(out).substr(0, 4), "PK\x03\x04") << name;
            }
            if (std::string(extension) == ".ly") {
                EXPECT_EQ(slurp(out).rfind("\\version \"2.24", 0), 0u) << name;
            }
        }
    }
}

}  // namespace
}  // namespace velmaro
