// velmaro info: the header and every event as the program sounds it, as text and as JSON; a
// damaged roll shows what could be read and fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <sys/wait.h>

#include "engine/render.h"
#include "engine/roll_input.h"
#include "tests/harness.h"
#include "tests/heard_notes.h"

namespace velmaro {
namespace {

const std::string MELODY = VELMARO_SOURCE_DIR "/tests/fixtures/melody.rol";
const std::string CORPUS = VELMARO_SOURCE_DIR "/tests/fuzz_corpus";

struct Outcome {
    int status = 0;
    std::string out, err;
};

Outcome velmaro(const std::string& args)
{
    test::TempDir dir;
    Outcome r;
    const std::string command =
        std::string(VELMARO_EXECUTABLE) + " " + args + " >" + dir.file("out") + " 2>" + dir.file("err") + " </dev/null";
    r.status = WEXITSTATUS(std::system(command.c_str()));
    const auto out = test::read_bytes(dir.file("out")), err = test::read_bytes(dir.file("err"));
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

struct Row {
    int event = 0;
    std::string note, value;
    int dynamics = -1;
    double start_ms = -1, length_ms = -1;
};

// The event rows of the text output.
std::vector<Row> rows(const std::string& out)
{
    std::vector<Row> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        Row r;
        char note[16] = {}, value[16] = {};
        if (std::sscanf(line.c_str(), "%d %15s %15s %d %lf %lf", &r.event, note, value, &r.dynamics, &r.start_ms,
                        &r.length_ms) >= 3) {
            r.note = note;
            r.value = value;
            rows.push_back(r);
        }
    }
    return rows;
}

// The JSON document, read by python3's parser as UTF-8, makes `condition` (Python, on d) true.
bool python_finds(const std::string& json, const std::string& condition)
{
    test::TempDir dir;
    test::write_bytes(dir.file("info.json"), std::vector<std::uint8_t>(json.begin(), json.end()));
    const std::string check = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
                              "sys.exit(0 if " +
                              condition + " else 1)' " + dir.file("info.json");
    return std::system(check.c_str()) == 0;
}

TEST(Info, TheKnownRollRowByRow)
{
    const Outcome r = velmaro("info " + MELODY);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Composer: Velmaro\nDate:     12-20-26\nTempo:    240\nKey:      G\n", 0), 0u) << r.out;
    const auto got = rows(r.out);
    const std::vector<std::tuple<std::string, std::string, int>> want = {
        {"rest", "1/4", -1}, {"D4", "1/16", 0}, {"E4", "1/8", 1}, {"rest", "1/4", 2},
        {"G4", "1/4", 2},    {"C5", "1/2", 3},  {"F#3", "1", 4},  {"F5", "1/4", 2},
    };
    ASSERT_EQ(got.size(), want.size()) << r.out;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].event, static_cast<int>(i + 1));
        EXPECT_EQ(got[i].note, std::get<0>(want[i])) << i;
        EXPECT_EQ(got[i].value, std::get<1>(want[i])) << i;
        if (i > 0) {
            EXPECT_EQ(got[i].dynamics, std::get<2>(want[i])) << i;
        }
    }
    EXPECT_NE(r.out.find("(the start event, passed over)"), std::string::npos);

    // Starts and lengths are those the program sounds: every note's row starts where a render's
    // pulses of that note begin and lasts its pulses' periods, to the microsecond the rows show,
    // however many events come before it.
    test::CaptureSink rendered;
    ASSERT_EQ(engine::render_roll({MELODY, "", 1, 0}, rendered).status, 0);
    std::string error;
    const auto roll = engine::read_roll(MELODY, error);
    ASSERT_TRUE(roll) << error;
    const auto heard = test::group_rises(test::rises_of(rendered.changes), *roll, {true, 0, 0}, 0, error);
    ASSERT_FALSE(heard.empty()) << error;
    const auto ms = [](double clocks) { return clocks * 1000.0 / platform::TIMER_HZ; };
    std::size_t n = 0;
    for (std::size_t i = 1; i < got.size(); ++i) {
        if (got[i].note == "rest") continue;
        ASSERT_LT(n, heard.size());
        EXPECT_NEAR(got[i].start_ms, ms(heard[n].start_clocks - heard[0].start_clocks), 0.0005 + 1e-9) << "event " << i;
        EXPECT_NEAR(got[i].length_ms, ms(heard[n].end_clocks - heard[n].start_clocks), 0.0005 + 1e-9) << "event " << i;
        ++n;
    }
    EXPECT_EQ(n, heard.size());
    // Each event begins after the one before has ended, by the little the program spends between
    // them (under 60 clocks).
    for (std::size_t i = 2; i < got.size(); ++i) {
        const double gap = got[i].start_ms - (got[i - 1].start_ms + got[i - 1].length_ms);
        EXPECT_GE(gap, -0.001) << i;
        EXPECT_LT(gap, ms(60)) << i;
    }
}

TEST(Info, JsonHoldsTheSameAsOneDocument)
{
    const Outcome r = velmaro("info --json " + MELODY);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* field : {"\"composer\": \"Velmaro\"", "\"tempo\": 240", "\"name\": \"G\"", "\"note\": \"F#3\"",
                              "\"value\": \"1/16\"", "\"played\": false", "\"total_ms\": "})
        EXPECT_NE(r.out.find(field), std::string::npos) << field;
    // A well-formed document, read by an independent parser when one is at hand.
    if (std::system("python3 -c '' 2>/dev/null") == 0) {
        EXPECT_TRUE(python_finds(r.out, "len(d[\"events\"])==8 and d[\"notes\"]==6")) << r.out;
    }
}

TEST(Info, NotesAreNamedAsTheRollsKeySignatureWritesThem)
{
    // The known roll's F sharp (event 7) in every key it may say it is in: a key signature of
    // flats names the black keys as flats, one of sharps (or none) as sharps.
    struct Case {
        std::int16_t key;
        const char* key_name;
        const char* black_key;
    };
    test::TempDir dir;
    auto bytes = test::read_bytes(MELODY);
    for (const Case& c : std::vector<Case>{{-1, "Cb", "Gb3"}, {0, "C", "F#3"},  {1, "Db", "Gb3"}, {2, "D", "F#3"},
                                           {3, "Eb", "Gb3"},  {5, "F", "Gb3"},   {6, "F#", "F#3"}, {7, "G", "F#3"},
                                           {8, "Ab", "Gb3"},  {10, "Bb", "Gb3"}, {11, "B", "F#3"}, {12, "B#", "F#3"}}) {
        bytes[22] = static_cast<std::uint8_t>(c.key & 0xFF);  // the key field, little-endian, after the tempo
        bytes[23] = static_cast<std::uint8_t>((c.key >> 8) & 0xFF);
        test::write_bytes(dir.file("k.rol"), bytes);
        const Outcome text = velmaro("info " + dir.file("k.rol"));
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find(std::string("Key:      ") + c.key_name + "\n"), std::string::npos) << c.key << text.out;
        const auto got = rows(text.out);
        ASSERT_EQ(got.size(), 8u);
        EXPECT_EQ(got[6].note, c.black_key) << c.key;
        const Outcome json = velmaro("info --json " + dir.file("k.rol"));
        EXPECT_NE(json.out.find(std::string("\"name\": \"") + c.key_name + "\"}"), std::string::npos) << c.key;
        EXPECT_NE(json.out.find(std::string("\"note\": \"") + c.black_key + "\""), std::string::npos) << c.key;
    }
}

TEST(Info, TextFieldsInTheRollsCodePageAreWrittenAsUtf8)
{
    // The composer in code page 437: a note sign, u umlaut, a shade block, A and sharp s.
    test::TempDir dir;
    auto bytes = test::read_bytes(MELODY);
    const std::uint8_t composer[] = {0x0E, 0x81, 0xB0, 'A', 0xE1, 0};
    std::copy(std::begin(composer), std::end(composer), bytes.begin());
    test::write_bytes(dir.file("accents.rol"), bytes);
    const Outcome text = velmaro("info " + dir.file("accents.rol"));
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("Composer: \u266B\u00FC\u2591A\u00DF\n", 0), 0u) << text.out;
    const Outcome json = velmaro("info --json " + dir.file("accents.rol"));
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(python_finds(json.out, "d[\"composer\"] == \"\\u266b\\u00fc\\u2591A\\u00df\"")) << json.out;
}

TEST(Utf8, EveryLengthAndTheInvalidCodePoints)
{
    struct Case {
        char32_t code;
        std::string bytes;
    };
    for (const Case& c : std::vector<Case>{{U'A', "A"},
                                           {0x7F, "\x7F"},
                                           {0x80, "\xC2\x80"},
                                           {0x7FF, "\xDF\xBF"},
                                           {0x800, "\xE0\xA0\x80"},
                                           {0xFFFF, "\xEF\xBF\xBF"},
                                           {0x10000, "\xF0\x90\x80\x80"},
                                           {0x10FFFF, "\xF4\x8F\xBF\xBF"},
                                           {0xD800, "\xEF\xBF\xBD"},  // a surrogate: U+FFFD
                                           {0x110000, "\xEF\xBF\xBD"}})
        EXPECT_EQ(test::encode_utf8(c.code), c.bytes) << static_cast<std::uint32_t>(c.code);
}

TEST(Info, DamagedRollsShowWhatWasReadAndFail)
{
    struct Case {
        const char* file;
        int event_rows;
        const char* words;
    };
    for (const Case& c : std::vector<Case>{{"ends_in_event.rol", 3, "Load Error! the file ends inside event record 4"},
                                           {"ends_in_header.rol", 0, "Load Error! the file ends inside the header's"},
                                           {"empty.rol", 0, "Load Error!"}}) {
        const std::string path = CORPUS + "/" + c.file;
        const Outcome r = velmaro("info " + path);
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(static_cast<int>(rows(r.out).size()), c.event_rows) << c.file << "\n" << r.out;
        EXPECT_EQ(r.err.rfind("velmaro: " + path + ": " + c.words, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(velmaro("info --json " + path).out.find("\"error\": \"Load Error!"), std::string::npos) << c.file;
    }
    const Outcome missing = velmaro("info /no/such/roll.rol");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "velmaro: /no/such/roll.rol: No such file or directory\n");
    EXPECT_EQ(velmaro("info").status, 2);
    // Help for a command is the same either way.
    EXPECT_EQ(velmaro("help info").out, velmaro("info --help").out);
}

}  // namespace
}  // namespace velmaro
