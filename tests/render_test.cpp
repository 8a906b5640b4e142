// velmaro render: the program's own playback, headless, exactly as an interactive run sounds it;
// the sound file from the first pulse to the end of the last sound; every bad input refused
// with one line and no file left behind.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "core/command_loop.h"
#include "engine/render.h"
#include "files/roll_codec.h"
#include "host/web/wav_pieces.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

constexpr std::uint64_t MS = platform::TIMER_HZ / 1000;
const std::string CORPUS = VELMARO_SOURCE_DIR "/tests/fuzz_corpus";
// tests/fixtures/melody.rol: composer "Velmaro", date "12-20-26", tempo 240, key G, and after the
// start event D, E, a rest, G, upper C and F sharp an octave lower, F an octave higher, through
// every note value and dynamics key.
const std::string MELODY = VELMARO_SOURCE_DIR "/tests/fixtures/melody.rol";

// The level changes from the first rising edge on, in time from that edge.
std::vector<test::LevelChange> relative(const std::vector<test::LevelChange>& changes)
{
    std::vector<test::LevelChange> out;
    std::uint64_t first = 0;
    for (const test::LevelChange& c : changes) {
        if (out.empty() && !c.high) continue;
        if (out.empty()) first = c.at;
        out.push_back({c.at - first, c.high});
    }
    return out;
}

// The same roll loaded and played in an interactive run: F9, its name, F1 and the answer.
std::vector<test::LevelChange> played_interactively(const std::string& roll, const std::string& volume_keys,
                                                    const std::string& answer)
{
    test::Machine m;
    m.start_quickly();
    std::filesystem::copy_file(roll, m.drive_c.file("R.ROL"));
    m.press_f(9);
    m.press("R.ROL\r" + volume_keys);
    m.press_f(1);
    m.press(answer + "\r");
    const std::size_t from = m.sound.changes.size();
    m.run([](Program& p) { command_loop(p); });
    return relative({m.sound.changes.begin() + static_cast<long>(from), m.sound.changes.end()});
}

TEST(Render, SoundsExactlyAsAnInteractiveRunAfterOneShift)
{
    struct Case {
        const char* roll;
        std::string key;
        int volume;
    };
    for (const Case& c : std::vector<Case>{{"fuzz_corpus/long_tune.rol", "", 0},
                                           {"fixtures/melody.rol", "A", 2},
                                           {"fixtures/melody.rol", "-1A", -3},
                                           {"fixtures/melody.rol", "1Eb", 0}}) {
        const std::string roll = VELMARO_SOURCE_DIR "/tests/" + std::string(c.roll);
        test::CaptureSink rendered;
        const engine::RenderOutcome outcome = engine::render_roll({roll, c.key, 1, c.volume}, rendered);
        ASSERT_EQ(outcome.status, 0) << outcome.error;
        ASSERT_FALSE(rendered.changes.empty());
        EXPECT_EQ(rendered.changes.front().at, engine::RENDER_LEAD_CLOCKS);  // the file starts 0.5 ms before
        EXPECT_TRUE(rendered.changes.front().high);
        const std::string volume_keys(static_cast<std::size_t>(std::abs(c.volume)), c.volume < 0 ? '{' : '}');
        const auto interactive = played_interactively(roll, volume_keys, c.key);
        const auto got = relative(rendered.changes);
        ASSERT_EQ(got.size(), interactive.size()) << c.roll << " " << c.key;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].at, interactive[i].at) << c.roll << " " << c.key << " change " << i;
            ASSERT_EQ(got[i].high, interactive[i].high) << c.roll << " " << c.key << " change " << i;
        }
    }
}

TEST(Render, RepeatPlaysTheRollThatManyTimesThroughTheProgramsRepetition)
{
    const std::string roll = CORPUS + "/tune.rol";
    test::CaptureSink once, thrice;
    ASSERT_EQ(engine::render_roll({roll, "", 1, 0}, once).status, 0);
    ASSERT_EQ(engine::render_roll({roll, "", 3, 0}, thrice).status, 0);
    const auto rises = [](const test::CaptureSink& s) {
        return std::count_if(s.changes.begin(), s.changes.end(), [](const test::LevelChange& c) { return c.high; });
    };
    EXPECT_EQ(rises(thrice), 3 * rises(once));  // the start event of tune.rol is a rest
    // Each pass after the first follows the program's pause of 3000 idle periods.
    EXPECT_GT(thrice.changes.back().at, 3 * once.changes.back().at + 2 * 3000 * 1193);
}

// The real executable, its standard error and exit status.
int velmaro(const std::string& args, std::string& err)
{
    FILE* pipe = ::popen((std::string(VELMARO_EXECUTABLE) + " " + args + " 2>&1 >/dev/null </dev/null").c_str(), "r");
    char buffer[4096];
    err.clear();
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) err.append(buffer, n);
    return WEXITSTATUS(::pclose(pipe));
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

TEST(Render, TheFileStartsWithTheFirstPulseAndEndsWhenTheSoundHasDiedAway)
{
    test::TempDir dir;
    const std::string roll = dir.file("My Tune (take 2).rol");  // no 8.3 name
    std::filesystem::copy_file(CORPUS + "/long_tune.rol", roll);
    std::string err;
    ASSERT_EQ(velmaro("render " + quoted(roll) + " --quiet", err), 0) << err;
    EXPECT_EQ(err, "");
    const std::string out = dir.file("My Tune (take 2).wav");

    SF_INFO info = {};
    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);

    test::CaptureSink rendered;
    ASSERT_EQ(engine::render_roll({roll, "", 1, 0}, rendered).status, 0);
    const auto loud = [](float v) { return std::fabs(v) > 1e-3f; };
    const auto first_loud = std::find_if(samples.begin(), samples.end(), loud) - samples.begin();
    EXPECT_LE(static_cast<double>(first_loud), 48.0);  // within 1 ms of the file's start
    // The file ends on a millisecond of exact zeros (and the few of the dither's last steps that
    // came out zero), a little after the last level change.
    ASSERT_GT(samples.size(), 96u);
    const auto last_sound = std::find_if(samples.rbegin(), samples.rend(), [](float v) { return v != 0.0f; });
    EXPECT_GE(last_sound - samples.rbegin(), 48);
    EXPECT_LE(last_sound - samples.rbegin(), 96);
    const double last_change_s = static_cast<double>(rendered.changes.back().at) / platform::TIMER_HZ;
    const double length_s = static_cast<double>(samples.size()) / 48000.0;
    EXPECT_GT(length_s, last_change_s + 0.05);
    EXPECT_LT(length_s, last_change_s + 0.5);
}

// The web page's Render WAV, made in pieces as the render goes: the samples of velmaro render's
// 16-bit file whatever the pieces' size, the silence between notes kept and the file's own end,
// its header saying how many.
TEST(Render, ThePagesWavInPiecesHoldsTheSamplesOfTheCommandsFile)
{
    test::TempDir dir;
    const std::string roll = CORPUS + "/long_tune.rol";
    std::string err;
    ASSERT_EQ(velmaro("render " + roll + " --quiet -o " + dir.file("tune.wav"), err), 0) << err;
    SF_INFO info = {};
    SNDFILE* file = sf_open(dir.file("tune.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<short> want(static_cast<std::size_t>(info.frames));
    sf_readf_short(file, want.data(), info.frames);
    sf_close(file);
    for (const std::size_t piece_bytes : {std::size_t{1000}, std::size_t{1} << 20}) {
        std::vector<std::uint8_t> bytes;
        std::size_t largest = 0;  // piece
        host::web::WavPieces wav(
            [&](const std::uint8_t* piece, std::size_t count) {
                bytes.insert(bytes.end(), piece, piece + count);
                largest = std::max(largest, count);
            },
            piece_bytes);
        ASSERT_EQ(engine::render_roll({roll, "", 1, 0}, wav).status, 0);
        ASSERT_EQ(bytes.size(), want.size() * 2) << "pieces of " << piece_bytes;
        std::vector<short> got(want.size());
        for (std::size_t i = 0; i < got.size(); ++i) got[i] = static_cast<short>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        EXPECT_EQ(got, want) << "pieces of " << piece_bytes;
        EXPECT_EQ(wav.frames(), want.size());
        // A piece is what was asked for and the rest of what passed it (a block of the renderer's, a
        // run of silence): well under a second of sound, however long the roll.
        EXPECT_LE(largest, piece_bytes + 65536) << "pieces of " << piece_bytes;
        const std::vector<std::uint8_t> header = host::web::WavPieces::header(wav.frames());
        ASSERT_EQ(header.size(), 44u);
        EXPECT_EQ(header[40] | header[41] << 8 | header[42] << 16 | header[43] << 24, static_cast<int>(bytes.size()));
    }
}

TEST(Render, BadInputIsOneLineAndLeavesNoFile)
{
    test::TempDir dir;
    const std::string tune = dir.file("tune.rol");
    std::filesystem::copy_file(CORPUS + "/tune.rol", tune);
    std::filesystem::copy_file(CORPUS + "/ends_in_event.rol", dir.file("broken.rol"));
    std::filesystem::copy_file(CORPUS + "/out_of_range.rol", dir.file("high.rol"));
    std::filesystem::copy_file(CORPUS + "/header_only.rol", dir.file("empty.rol"));
    std::filesystem::copy_file(CORPUS + "/rests_only.rol", dir.file("rests.rol"));
    std::filesystem::create_directory(dir.file("folder.rol"));
    std::filesystem::create_directory(dir.file("locked"));
    std::filesystem::permissions(dir.file("locked"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto before = test::dir_entries(dir.path());
    struct Case {
        std::string args;
        int status;
        std::string err_start;  // the line starts so, names the file and the cause
    };
    const bool root = ::geteuid() == 0;  // root writes into a read-only directory
    for (const Case& c : std::vector<Case>{
             // clang-format off
             {"render " + dir.file("missing.rol"), 1, "velmaro: " + dir.file("missing.rol") + ": No such file"},
             {"render " + dir.file("folder.rol"), 1, "velmaro: " + dir.file("folder.rol") + ": is a directory"},
             {"render " + dir.file("broken.rol"), 1, "velmaro: " + dir.file("broken.rol") + ": Load Error!"},
             {"render " + dir.file("high.rol") + " --key +2", 1, "velmaro: " + dir.file("high.rol") + ": Out of Range"},
             {"render " + dir.file("empty.rol"), 1, "velmaro: " + dir.file("empty.rol") + ": the roll is empty (No Roll!)"},
             {"render " + dir.file("rests.rol"), 1, "velmaro: " + dir.file("rests.rol") + ": the roll sounds no note"},
             {"render " + tune + " -o " + dir.file("nowhere/x.wav"), 1, "velmaro: " + dir.file("nowhere/x.wav") + ": No such file"},
             {"render " + tune + " -o " + dir.file("x.xyz"), 2, "velmaro: " + dir.file("x.xyz") + ": libsndfile cannot write .xyz"},
             {"render " + tune + " --key H", 2, "velmaro: --key: 'H': Invalid Key! at character 1"},
             {"render " + tune + " --key '*G'", 2, "velmaro: --key: '*G': repetition is --repeat N"},
             {"render " + tune + " --repeat 0", 2, "velmaro: --repeat: '0' is not a whole number from 1 to 1000000"},
             {"render " + tune + " --volume 5", 2, "velmaro: --volume: '5' is not a whole number from -4 to 4"},
             {"render", 2, "velmaro: ROLL is missing"},
             {"render " + tune + " --bogus", 2, "velmaro: unknown option '--bogus' (try velmaro render --help)"},
             {"render " + tune + " --bits 8", 2, "velmaro: --bits: '8' is not 16, 24 or float"},
             {"render " + tune + " -o " + dir.file("x.flac") + " --bits float", 2, "velmaro: " + dir.file("x.flac") + ": libsndfile cannot write float .flac files"},
             {"render " + tune + " -o " + dir.file("x.ogg") + " --bits 24", 2, "velmaro: " + dir.file("x.ogg") + ": libsndfile cannot write 24-bit .ogg files"},
             // clang-format on
         }) {
        std::string err;
        EXPECT_EQ(velmaro(c.args, err), c.status) << c.args << "\n" << err;
        EXPECT_EQ(err.rfind(c.err_start, 0), 0u) << c.args << "\n" << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << "\n" << err;
        EXPECT_EQ(test::dir_entries(dir.path()), before) << c.args;
    }
    if (!root) {
        std::string err;
        EXPECT_EQ(velmaro("render " + tune + " -o " + dir.file("locked/x.wav"), err), 1) << err;
        EXPECT_EQ(test::dir_entries(dir.file("locked")), std::vector<std::string>{});
    }
    std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::owner_all);
}

// Every kind of file holds the program's own samples as closely as its samples can: float exactly,
// 24 and 16 bits rounded to the nearest step (this test compares samples, so it asks for
// --no-dither), and by default 16 bits with dither, whose error stays within one and a half steps.
TEST(Render, BitsChooseTheSamplesAndDitherIsOnlyForSixteen)
{
    test::TempDir dir;
    const std::string roll = CORPUS + "/long_tune.rol";
    const auto render = [&](const std::string& options, const std::string& name) {
        std::string err;
        EXPECT_EQ(velmaro("render " + roll + " --quiet -o " + dir.file(name) + " " + options, err), 0) << err;
        SF_INFO info = {};
        SNDFILE* file = sf_open(dir.file(name).c_str(), SFM_READ, &info);
        std::vector<double> samples(file ? static_cast<std::size_t>(info.frames) : 0);
        if (file) sf_readf_double(file, samples.data(), info.frames);
        if (file) sf_close(file);
        return std::pair{info.format & SF_FORMAT_SUBMASK, samples};
    };
    const auto [float_format, engine] = render("--bits float", "float.wav");
    EXPECT_EQ(float_format, SF_FORMAT_FLOAT);
    ASSERT_GT(engine.size(), 48000u);
    struct Case {
        const char* options;
        const char* name;
        int subtype;
        double step;
        double worst_steps;  // the largest error allowed, in steps
    };
    for (const Case& c : std::vector<Case>{{"--bits 24", "24.wav", SF_FORMAT_PCM_24, 1.0 / 8388608, 0.5},
                                           {"--bits 24", "24.flac", SF_FORMAT_PCM_24, 1.0 / 8388608, 0.5},
                                           {"--no-dither", "16.wav", SF_FORMAT_PCM_16, 1.0 / 32768, 0.5},
                                           {"--bits 16", "dithered.wav", SF_FORMAT_PCM_16, 1.0 / 32768, 1.5}}) {
        SCOPED_TRACE(c.name);
        const auto [subtype, samples] = render(c.options, c.name);
        EXPECT_EQ(subtype, c.subtype);
        ASSERT_EQ(samples.size(), engine.size());
        double worst = 0.0;
        std::size_t changed = 0;  // samples that dither moved off the nearest step
        for (std::size_t i = 0; i < samples.size(); ++i) {
            worst = std::max(worst, std::fabs(samples[i] - engine[i]) / c.step);
            changed += samples[i] != std::nearbyint(engine[i] / c.step) * c.step;  // ties to even
            if (engine[i] == 0.0) {
                ASSERT_EQ(samples[i], 0.0) << "sample " << i;  // silence stays exact
            }
        }
        EXPECT_LE(worst, c.worst_steps);
        if (c.worst_steps > 0.5) {
            EXPECT_GT(changed, samples.size() / 10);
        } else {
            EXPECT_EQ(changed, 0u);
        }
    }
}

// A shell command line's exit status, with its standard error from the file `err`.
int shell(const std::string& line, const std::string& err_file, std::string& err)
{
    const int status = std::system(("bash -c " + quoted(line)).c_str());
    const auto bytes = test::read_bytes(err_file);
    err.assign(bytes.begin(), bytes.end());
    return WEXITSTATUS(status);
}

TEST(Render, ToStandardOutputAWavFileThatAReaderTakesFromAPipe)
{
    test::TempDir dir;
    const std::string roll = CORPUS + "/long_tune.rol";
    std::filesystem::create_directory(dir.file("tmp"));
    const std::string run = "TMPDIR=" + dir.file("tmp") + " " + VELMARO_EXECUTABLE + " render " + roll + " --quiet";
    const std::string err_file = dir.file("err");
    std::string err;
    ASSERT_EQ(velmaro("render " + roll + " --quiet -o " + dir.file("file.wav"), err), 0) << err;

    // Python's own WAV reader takes it from the pipe and writes its frames again; the bytes on
    // standard output are that WAV file and nothing else.
    const std::string copy = "import sys, wave\n"
                             "r = wave.open(sys.stdin.buffer)\n"
                             "assert (r.getnchannels(), r.getsampwidth(), r.getframerate()) == (1, 2, 48000)\n"
                             "w = wave.open(sys.argv[1], 'wb'); w.setparams(r.getparams())\n"
                             "w.writeframes(r.readframes(r.getnframes()))\n"
                             "assert sys.stdin.buffer.read() == b''\n";
    test::write_bytes(dir.file("copy.py"), std::vector<std::uint8_t>(copy.begin(), copy.end()));
    ASSERT_EQ(shell("set -o pipefail; " + run + " -o - 2>" + err_file + " | python3 " + dir.file("copy.py") + " " +
                        dir.file("piped.wav"),
                    err_file, err),
              0)
        << err;
    EXPECT_EQ(err, "");
    const auto piped = test::read_wav(dir.file("piped.wav"));
    EXPECT_GT(piped.size(), 48000u);
    EXPECT_EQ(piped, test::read_wav(dir.file("file.wav")));

    // Nothing is written where standard output cannot take the sound; a reader that goes is a
    // broken pipe. One line each, and no file left behind.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    struct Case {
        std::string line;
        int status;
        std::string err;
    };
    for (const Case& c : std::vector<Case>{
             {run + " -o - >" + terminal + " 2>" + err_file, 2,
              "velmaro: standard output: is a terminal; send the sound to a pipe or a file (-o - | aplay, -o - > "
              "x.wav)\n"},
             {run + " -o - >&- 2>" + err_file, 2, "velmaro: standard output: is closed\n"},
             {run + " -o - 2>" + err_file + " | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}", 1,
              "velmaro: standard output: Broken pipe\n"},
         }) {
        EXPECT_EQ(shell(c.line, err_file, err), c.status) << c.line;
        EXPECT_EQ(err, c.err) << c.line;
        EXPECT_EQ(test::dir_entries(dir.file("tmp")), std::vector<std::string>{}) << c.line;
    }
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char byte = 0;
    EXPECT_LE(::read(master, &byte, 1), 0) << "bytes reached the terminal";
    ::close(master);
}

}  // namespace
}  // namespace velmaro

namespace velmaro {
namespace {

TEST(SessionSoundFile, IsUntouchedUnlessTheInstrumentRan)
{
    test::TempDir dir;
    const std::string keep = dir.file("keep.wav");
    test::write_bytes(keep, {'o', 'l', 'd'});
    std::string err;
    // No terminal: the instrument never starts, and the file keeps its old bytes.
    EXPECT_EQ(velmaro("--audio wav:" + keep, err), 1) << err;
    EXPECT_EQ(test::read_bytes(keep), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(test::dir_entries(dir.path()), std::vector<std::string>{"keep.wav"});
    // An extension libsndfile cannot write is refused before anything starts.
    EXPECT_EQ(velmaro("--audio wav:" + dir.file("take.xyz"), err), 2) << err;
    EXPECT_NE(err.find("cannot write .xyz"), std::string::npos) << err;
    EXPECT_EQ(test::dir_entries(dir.path()), std::vector<std::string>{"keep.wav"});
}

}  // namespace
}  // namespace velmaro
