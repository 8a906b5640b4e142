// The speaker renderer and the sound sinks, fed level changes exactly as the emulated PC makes
// them for a note: one pulse of W clocks at the start of every period of D clocks.
#include <gtest/gtest.h>
#include <sched.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/sinks.h"
#include "host/common/renderer.h"
#include "tests/fft.h"

namespace {

using host::SAMPLE_RATE_HZ;
using host::SpeakerRenderer;
using platform::TIMER_HZ;
using Complex = std::complex<double>;
using velmaro::test::fft;

constexpr double PI = std::numbers::pi;
constexpr std::uint64_t CLOCKS_PER_MS = TIMER_HZ / 1000;

struct Note {
    std::uint64_t start_clocks = 0;
    std::uint64_t divisor = 0;       // period D in timer clocks
    std::uint64_t width_clocks = 0;  // pulse W in timer clocks
    std::uint64_t periods = 0;

    std::uint64_t end_clocks() const { return start_clocks + (periods + 1) * divisor; }
    std::uint64_t last_fall_clocks() const { return start_clocks + (periods - 1) * divisor + width_clocks; }
};

Note note_lasting(std::uint64_t divisor, std::uint64_t width_clocks, double seconds, std::uint64_t start_clocks = 0)
{
    const auto periods =
        static_cast<std::uint64_t>(seconds * static_cast<double>(TIMER_HZ) / static_cast<double>(divisor));
    return {start_clocks, divisor, width_clocks, periods};
}

struct Step {
    std::uint64_t at_clocks = 0;
    bool high = false;
};

void append_steps(const Note& note, std::vector<Step>& steps)
{
    for (std::uint64_t i = 0; i < note.periods; ++i) {
        const std::uint64_t rise = note.start_clocks + i * note.divisor;
        steps.push_back({rise, true});
        steps.push_back({rise + note.width_clocks, false});
    }
}

std::vector<float> render_in_one_call(const std::vector<Step>& steps, std::uint64_t end_clocks)
{
    SpeakerRenderer renderer;
    for (const Step& step : steps) renderer.speaker(step.at_clocks, step.high);
    std::vector<float> out;
    renderer.finish(end_clocks, out);
    return out;
}

std::vector<float> render_note(const Note& note)
{
    std::vector<Step> steps;
    append_steps(note, steps);
    return render_in_one_call(steps, note.end_clocks());
}

double sample_at(std::uint64_t clocks)
{
    return static_cast<double>(clocks) * SAMPLE_RATE_HZ / static_cast<double>(TIMER_HZ);
}

// ---- spectral tools -------------------------------------------------------------------------

double bessel_i0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 200; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-18 * sum) break;
    }
    return sum;
}

// A Kaiser window with sidelobes far below anything measured here (main lobe about +-7 bins).
std::vector<double> analysis_window(std::size_t size)
{
    constexpr double BETA = 20.0;
    std::vector<double> w(size);
    for (std::size_t n = 0; n < size; ++n) {
        const double u = 2.0 * static_cast<double>(n) / static_cast<double>(size - 1) - 1.0;
        w[n] = bessel_i0(BETA * std::sqrt(std::max(0.0, 1.0 - u * u))) / bessel_i0(BETA);
    }
    return w;
}

constexpr std::size_t ANALYSIS_SIZE = 65536;                // 1.37 s
constexpr std::size_t SETTLE_SAMPLES = SAMPLE_RATE_HZ / 4;  // the DC blocker has settled by then
constexpr double BIN_HZ = static_cast<double>(SAMPLE_RATE_HZ) / ANALYSIS_SIZE;

struct Spectrum {
    std::vector<double> windowed;  // the steady-state segment times the window
    std::vector<double> power;     // |X[k]|^2, k = 0 .. size / 2
    double window_sum = 0.0;
};

Spectrum analyse(const std::vector<float>& samples)
{
    EXPECT_GE(samples.size(), SETTLE_SAMPLES + ANALYSIS_SIZE);
    Spectrum s;
    const std::vector<double> w = analysis_window(ANALYSIS_SIZE);
    std::vector<Complex> bins(ANALYSIS_SIZE);
    s.windowed.resize(ANALYSIS_SIZE);
    for (std::size_t n = 0; n < ANALYSIS_SIZE; ++n) {
        s.windowed[n] = w[n] * samples[SETTLE_SAMPLES + n];
        bins[n] = s.windowed[n];
        s.window_sum += w[n];
    }
    fft(bins);
    s.power.resize(ANALYSIS_SIZE / 2 + 1);
    for (std::size_t k = 0; k < s.power.size(); ++k) s.power[k] = std::norm(bins[k]);
    return s;
}

// The windowed segment's spectrum at any frequency.
Complex dtft(const Spectrum& s, double hz)
{
    const Complex step = std::polar(1.0, -2.0 * PI * hz / SAMPLE_RATE_HZ);
    Complex rotor = 1.0;
    Complex sum = 0.0;
    for (double x : s.windowed) {
        sum += x * rotor;
        rotor *= step;
    }
    return sum;
}

// The lowest strong spectral peak, refined to the frequency of greatest magnitude.
double fundamental_hz(const Spectrum& s)
{
    const double strongest = *std::max_element(s.power.begin() + 4, s.power.end());
    std::size_t peak = 0;
    for (std::size_t k = 4; k + 1 < s.power.size(); ++k) {
        if (s.power[k] >= 0.01 * strongest && s.power[k] >= s.power[k - 1] && s.power[k] >= s.power[k + 1]) {
            peak = k;
            break;
        }
    }
    double lo = (static_cast<double>(peak) - 1.0) * BIN_HZ;
    double hi = (static_cast<double>(peak) + 1.0) * BIN_HZ;
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - golden * (hi - lo);
    double b = lo + golden * (hi - lo);
    double fa = std::abs(dtft(s, a));
    double fb = std::abs(dtft(s, b));
    while (hi - lo > 1e-5) {
        if (fa > fb) {
            hi = b, b = a, fb = fa;
            a = hi - golden * (hi - lo);
            fa = std::abs(dtft(s, a));
        } else {
            lo = a, a = b, fa = fb;
            b = lo + golden * (hi - lo);
            fb = std::abs(dtft(s, b));
        }
    }
    return (lo + hi) / 2.0;
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t n = from; n < from + count; ++n) sum += static_cast<double>(samples[n]) * samples[n];
    return std::sqrt(sum / static_cast<double>(count));
}

double note_hz(std::uint64_t divisor) { return static_cast<double>(TIMER_HZ) / static_cast<double>(divisor); }

// ---- pitch, duration, loudness ---------------------------------------------------------------

struct PitchCase {
    std::uint64_t divisor;
    std::uint64_t width_clocks;
};

TEST(AudioRenderer, PitchIsTimerClockOverDivisor)
{
    const PitchCase cases[] = {{300, 15},    {451, 60},    {1000, 200},   {2711, 600},
                               {5423, 1500}, {9121, 3000}, {18242, 8000}, {36000, 16000}};
    for (const PitchCase& c : cases) {
        SCOPED_TRACE("D=" + std::to_string(c.divisor) + " W=" + std::to_string(c.width_clocks));
        const Spectrum s = analyse(render_note(note_lasting(c.divisor, c.width_clocks, 1.7, 4321)));
        const double expected = note_hz(c.divisor);
        EXPECT_NEAR(fundamental_hz(s), expected, expected * 0.001);
    }
}

// Sub-sample position where the sound crosses halfway between its levels either side of the
// steepest step near `expected`.
double edge_position(const std::vector<float>& s, double expected)
{
    const auto around = static_cast<std::size_t>(expected);
    std::size_t steepest = around - 4;
    for (std::size_t n = around - 4; n <= around + 4; ++n) {
        if (std::fabs(s[n + 1] - s[n]) > std::fabs(s[steepest + 1] - s[steepest])) steepest = n;
    }
    double before = 0.0;
    double after = 0.0;
    for (std::size_t k = 3; k < 7; ++k) {
        before += s[steepest - k] / 4.0;
        after += s[steepest + 1 + k] / 4.0;
    }
    const double middle = (before + after) / 2.0;
    for (std::size_t n = steepest - 2; n <= steepest + 2; ++n) {
        const double a = s[n] - middle;
        const double b = s[n + 1] - middle;
        if ((a <= 0.0) != (b <= 0.0)) return static_cast<double>(n) + a / (a - b);
    }
    ADD_FAILURE() << "no crossing near sample " << expected;
    return -1.0;
}

TEST(AudioRenderer, SoundBeginsAndEndsWhereTheStepsSay)
{
    // clang-format off
    const Note cases[] = {
        {12345, 2000, 600, 40}, {1000003, 9000, 3000, 25}, {77777, 36000, 16000, 9}, {40000, 1500, 400, 300}};
    for (const Note& note : cases) {
        SCOPED_TRACE("start=" + std::to_string(note.start_clocks) + " D=" + std::to_string(note.divisor));
        const std::vector<float> s = render_note(note);
        const double end_sample = static_cast<double>(note.end_clocks()) * 48000.0 / static_cast<double>(TIMER_HZ);
        EXPECT_EQ(s.size(), static_cast<std::size_t>(std::llround(end_sample)));

        const double first_rise = sample_at(note.start_clocks);
        const double last_fall = sample_at(note.last_fall_clocks());
        EXPECT_NEAR(edge_position(s, first_rise), first_rise, 0.25);
        EXPECT_NEAR(edge_position(s, last_fall), last_fall, 0.25);
        // Before the first step's kernel reaches back, there is nothing at all.
        const auto silent = static_cast<std::size_t>(first_rise) - SpeakerRenderer::LOOKAHEAD_SAMPLES;
        EXPECT_TRUE(std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(silent),
                                [](float x) { return x == 0.0f; }));
    }
    // clang-format on
}

TEST(AudioRenderer, LengthIsVirtualTimeRoundedToTheNearestSample)
{
    const std::uint64_t ends[] = {0, 1, 12, 13, 24, 25, TIMER_HZ, TIMER_HZ * 7 + 11, 98765432};
    for (const std::uint64_t end : ends) {
        SpeakerRenderer renderer;
        std::vector<float> out;
        renderer.speaker(end / 2, true);
        renderer.render_to(end / 3, out);
        renderer.finish(end, out);
        const double exact = static_cast<double>(end) * 48000.0 / static_cast<double>(TIMER_HZ);
        EXPECT_EQ(out.size(), static_cast<std::size_t>(std::llround(exact))) << "end=" << end;
        EXPECT_EQ(out.size(), host::samples_for_duration(end));
    }
}

struct LoudnessCase {
    std::uint64_t divisor;
    std::vector<std::uint64_t> widths;  // ascending, all below half a period
};

// A pulse much shorter than a sample keeps its loudness: the fundamental's amplitude is the
// Fourier series' 2 A sin(pi W / D) / pi, less the DC blocker's small loss at low notes.
TEST(AudioRenderer, LoudnessRisesWithPulseWidthAndShortPulsesKeepTheirs)
{
    const LoudnessCase cases[] = {{400, {15, 30, 60, 120, 180}}, {20000, {15, 100, 1000, 4000, 9000}}};
    const double pole = std::exp(-2.0 * PI * 10.0 / SAMPLE_RATE_HZ);
    for (const LoudnessCase& c : cases) {
        double previous_rms = 0.0;
        for (const std::uint64_t width : c.widths) {
            SCOPED_TRACE("D=" + std::to_string(c.divisor) + " W=" + std::to_string(width));
            const std::vector<float> s = render_note(note_lasting(c.divisor, width, 1.7, 999));
            const double level = rms(s, SETTLE_SAMPLES, ANALYSIS_SIZE);
            EXPECT_GT(level, previous_rms * 1.05);
            previous_rms = level;

            const double f0 = note_hz(c.divisor);
            const Complex z = std::polar(1.0, -2.0 * PI * f0 / SAMPLE_RATE_HZ);
            const double dc_blocker_gain = std::abs((1.0 - z) / (1.0 - pole * z));
            const double expected = 2.0 * SpeakerRenderer::SPEAKER_SWING / PI *
                                    std::sin(PI * static_cast<double>(width) / static_cast<double>(c.divisor)) *
                                    dc_blocker_gain;
            const Spectrum spectrum = analyse(s);
            const double amplitude = 2.0 * std::abs(dtft(spectrum, f0)) / spectrum.window_sum;
            EXPECT_NEAR(amplitude, expected, expected * 0.002);
        }
    }
}

TEST(AudioRenderer, PeakStaysNearMinusSixDbfs)
{
    // Wide pulses, and the width whose overshoot is greatest (about 2.7 samples).
    const PitchCase loud[] = {{300, 140}, {1000, 480}, {9121, 4000}, {36000, 16000}, {2000, 66}};
    for (const PitchCase& c : loud) {
        const std::vector<float> s = render_note(note_lasting(c.divisor, c.width_clocks, 0.5));
        float peak = 0.0f;
        for (float x : s) peak = std::max(peak, std::fabs(x));
        const double dbfs = 20.0 * std::log10(peak);
        EXPECT_GT(dbfs, -7.0) << "D=" << c.divisor;
        EXPECT_LT(dbfs, -4.5) << "D=" << c.divisor;
    }
}

// ---- purity -----------------------------------------------------------------------------------

// Energy away from the harmonics of the note (and from DC), relative to the fundamental's.
double inharmonic_db(const Spectrum& s, double f0)
{
    constexpr double LOBE_BINS = 8.0;
    std::vector<bool> harmonic(s.power.size(), false);
    for (double f = 0.0; f / BIN_HZ < static_cast<double>(s.power.size()) + LOBE_BINS; f += f0) {
        const double centre = f / BIN_HZ;
        for (double k = std::ceil(centre - LOBE_BINS); k <= centre + LOBE_BINS; ++k) {
            if (k >= 0 && k < static_cast<double>(s.power.size())) harmonic[static_cast<std::size_t>(k)] = true;
        }
    }
    double fundamental = 0.0;
    const double centre = f0 / BIN_HZ;
    for (double k = std::ceil(centre - LOBE_BINS); k <= centre + LOBE_BINS; ++k) {
        fundamental += s.power[static_cast<std::size_t>(k)];
    }
    double between = 0.0;
    for (std::size_t k = 0; k < s.power.size(); ++k) {
        if (!harmonic[k]) between += s.power[k];
    }
    return 10.0 * std::log10(std::max(between, 1e-300) / fundamental);
}

TEST(AudioRenderer, NothingAliasesBetweenTheHarmonics)
{
    const PitchCase cases[] = {{400, 15}, {400, 30}, {400, 60}, {20000, 15}, {20000, 1000}, {20000, 16000}};
    for (const PitchCase& c : cases) {
        const Spectrum s = analyse(render_note(note_lasting(c.divisor, c.width_clocks, 1.7, 31337)));
        const double db = inharmonic_db(s, note_hz(c.divisor));
        EXPECT_LT(db, -60.0) << "D=" << c.divisor << " W=" << c.width_clocks;
        RecordProperty("inharmonic_db_D" + std::to_string(c.divisor) + "_W" + std::to_string(c.width_clocks),
                       std::to_string(db));
    }
}

// ---- chunking and silence ---------------------------------------------------------------------

// Notes of every kind with rests between them, and now and then a one-clock dip as the timer's
// rate generator makes; once, a run of level changes a few clocks apart, far more of them than a
// note's pulses put within the renderer's buffer.
std::vector<Step> random_material(std::uint64_t seed, std::uint64_t& end_clocks)
{
    std::mt19937_64 random(seed);
    auto uniform = [&](std::uint64_t lo, std::uint64_t hi) { return lo + random() % (hi - lo + 1); };
    std::vector<Step> steps;
    std::uint64_t t = uniform(0, 400);  // so close to time zero that the first kernel is cut short
    for (int n = 0; n < 40; ++n) {
        const std::uint64_t divisor = uniform(300, 36000);
        const Note note{t, divisor, uniform(15, std::min<std::uint64_t>(16000, divisor / 2)),
                        uniform(1, 300 * CLOCKS_PER_MS / divisor + 1)};
        append_steps(note, steps);
        if (uniform(0, 3) == 0) {
            steps.push_back({note.end_clocks(), true});
            steps.push_back({note.end_clocks() + 1, false});
        }
        t = note.end_clocks() + 2 + (uniform(0, 4) == 0 ? uniform(0, 2 * TIMER_HZ) : uniform(0, 5000));
        if (n == 20) {
            for (int k = 0; k < 5000; ++k) steps.push_back({t += uniform(1, 6), k % 2 == 0});
            t += 2;
        }
    }
    end_clocks = t;
    return steps;
}

TEST(AudioRenderer, ChunkingDoesNotChangeASingleSample)
{
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        std::uint64_t end = 0;
        const std::vector<Step> steps = random_material(seed, end);
        const std::vector<float> whole = render_in_one_call(steps, end);

        // As the emulated PC does it: a render every virtual millisecond.
        SpeakerRenderer paced;
        std::vector<float> paced_out;
        std::uint64_t next_render = CLOCKS_PER_MS;
        // And at random: renders from a clock to a few seconds apart, repeated times included.
        SpeakerRenderer ragged;
        std::vector<float> ragged_out;
        std::mt19937_64 random(seed * 7919);
        std::uint64_t last_render = 0;
        for (const Step& step : steps) {
            while (next_render <= step.at_clocks) {
                paced.render_to(next_render, paced_out);
                next_render += CLOCKS_PER_MS;
            }
            paced.speaker(step.at_clocks, step.high);
            switch (random() % 4) {
            case 0:  // somewhere since the last render, twice
                last_render += random() % (step.at_clocks - last_render + 1);
                ragged.render_to(last_render, ragged_out);
                ragged.render_to(last_render, ragged_out);
                break;
            case 1:  // right up to the step
                last_render = step.at_clocks;
                ragged.render_to(last_render, ragged_out);
                break;
            default: break;
            }
            ragged.speaker(step.at_clocks, step.high);
        }
        paced.finish(end, paced_out);
        ragged.finish(end, ragged_out);

        ASSERT_EQ(paced_out.size(), whole.size());
        ASSERT_EQ(ragged_out.size(), whole.size());
        EXPECT_EQ(std::memcmp(paced_out.data(), whole.data(), whole.size() * sizeof(float)), 0) << "seed " << seed;
        EXPECT_EQ(std::memcmp(ragged_out.data(), whole.data(), whole.size() * sizeof(float)), 0) << "seed " << seed;
    }
}

TEST(AudioRenderer, RenderedSamplesAreFinal)
{
    SpeakerRenderer renderer;
    std::vector<float> out;
    renderer.speaker(1000, true);
    renderer.render_to(5000, out);
    // Every sample handed out is one that no step at or after time 5000 can reach.
    EXPECT_LE(static_cast<double>(out.size()) + SpeakerRenderer::LOOKAHEAD_SAMPLES, sample_at(5000) + 1.0);
    const std::size_t before = out.size();
    renderer.render_to(5000, out);
    EXPECT_EQ(out.size(), before);
    renderer.finish(6000, out);
    renderer.speaker(7000, false);
    renderer.finish(9000, out);
    EXPECT_EQ(out.size(), host::samples_for_duration(6000));
}

struct SilenceCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(AudioRenderer, IdleSpeakerIsExactSilenceWithin300Ms)
{
    std::vector<Step> high_note;
    append_steps(note_lasting(400, 60, 0.3, 5000), high_note);
    std::vector<Step> loud_low_note;
    append_steps(note_lasting(36000, 16000, 0.5, 5000), loud_low_note);
    // clang-format off
    const SilenceCase cases[] = {
        {"high note", high_note},
        {"loud low note", loud_low_note},
        {"cone left high", {{TIMER_HZ / 10, true}}},
        {"one-clock blip", {{TIMER_HZ / 10, true}, {TIMER_HZ / 10 + 1, false}}},
    };
    // clang-format on
    for (const SilenceCase& c : cases) {
        const std::uint64_t last = c.steps.back().at_clocks;
        const std::vector<float> s = render_in_one_call(c.steps, last + 2 * TIMER_HZ);
        const auto quiet_from = static_cast<std::size_t>(sample_at(last + 3 * TIMER_HZ / 10));
        EXPECT_TRUE(std::any_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(quiet_from), [](float x) {
            return x != 0.0f;
        })) << c.name;
        const auto loud = std::find_if(s.begin() + static_cast<std::ptrdiff_t>(quiet_from), s.end(),
                                       [](float x) { return x != 0.0f; });
        EXPECT_EQ(loud, s.end()) << c.name << ": sample " << (loud - s.begin()) << " is " << *loud;
    }
}

// ---- sinks ------------------------------------------------------------------------------------

class AudioSinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ =
            std::filesystem::temp_directory_path() / ("velmaro-audio-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Feed `note` as the emulated PC does, rendering every virtual millisecond.
    static void play(platform::AudioSink& sink, const Note& note, std::uint64_t until_clocks)
    {
        std::vector<Step> steps;
        append_steps(note, steps);
        std::size_t next = 0;
        for (std::uint64_t t = CLOCKS_PER_MS; t <= until_clocks; t += CLOCKS_PER_MS) {
            for (; next < steps.size() && steps[next].at_clocks <= t; ++next) {
                sink.speaker(steps[next].at_clocks, steps[next].high);
            }
            sink.render_to(t);
        }
    }

    std::filesystem::path dir_;
};

struct SoundFile {
    SF_INFO info = {};
    std::vector<float> samples;
};

std::optional<SoundFile> read_sound_file(const std::filesystem::path& path)
{
    SoundFile file;
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &file.info);
    if (in == nullptr) return std::nullopt;
    file.samples.resize(static_cast<std::size_t>(file.info.frames));
    const sf_count_t got = sf_readf_float(in, file.samples.data(), file.info.frames);
    sf_close(in);
    if (got != file.info.frames) return std::nullopt;
    return file;
}

struct FileCase {
    const char* name;
    int major_format;
    double error_limit;  // against the renderer's own output: worst sample, or RMS when lossy
    bool lossy;
};

TEST_F(AudioSinks, FileHoldsExactlyTheVirtualTimeRendered)
{
    const FileCase cases[] = {{"take.wav", SF_FORMAT_WAV, 1.0 / 32768, false},
                              {"take.FLAC", SF_FORMAT_FLAC, 1.0 / 32768, false},
                              {"take.ogg", SF_FORMAT_OGG, 0.01, true}};
    const Note note = note_lasting(2711, 600, 0.4, 10 * CLOCKS_PER_MS);
    const std::uint64_t end = note.end_clocks() + 123457;
    std::vector<Step> steps;
    append_steps(note, steps);
    const std::vector<float> expected = render_in_one_call(steps, end);
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = dir_ / c.name;
        host::OpenedAudio opened = host::open_audio("wav:" + path.string());
        ASSERT_NE(opened.sink, nullptr) << opened.error;
        EXPECT_EQ(opened.notice, "");
        EXPECT_EQ(opened.error, "");
        auto sink = std::move(opened.sink);
        EXPECT_FALSE(sink->paced_by_device());
        play(*sink, note, end);
        sink->finish(end);
        sink.reset();

        const auto file = read_sound_file(path);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->info.samplerate, 48000);
        EXPECT_EQ(file->info.channels, 1);
        EXPECT_EQ(file->info.format & SF_FORMAT_TYPEMASK, c.major_format);
        ASSERT_EQ(static_cast<std::uint64_t>(file->info.frames), host::samples_for_duration(end));
        double worst = 0.0;
        double squares = 0.0;
        for (std::size_t n = 0; n < expected.size(); ++n) {
            const double error = static_cast<double>(file->samples[n]) - expected[n];
            worst = std::max(worst, std::fabs(error));
            squares += error * error;
        }
        const double rms_error = std::sqrt(squares / static_cast<double>(expected.size()));
        EXPECT_LE(c.lossy ? rms_error : worst, c.error_limit);
    }
}

TEST_F(AudioSinks, WavIsWrittenAsTheSessionGoes)
{
    const std::filesystem::path path = dir_ / "live.wav";
    host::OpenedAudio opened = host::open_audio("wav:" + path.string());
    ASSERT_NE(opened.sink, nullptr) << opened.error;
    auto& sink = opened.sink;
    play(*sink, note_lasting(1000, 200, 1.5), 2 * TIMER_HZ);
    // Readable, header and all, before the session has ended.
    const auto so_far = read_sound_file(path);
    ASSERT_TRUE(so_far.has_value());
    EXPECT_GE(so_far->info.frames, 45 * SAMPLE_RATE_HZ / 24);
    EXPECT_LE(static_cast<std::uint64_t>(so_far->info.frames), 2 * SAMPLE_RATE_HZ);
}

TEST_F(AudioSinks, FileThatCannotBeCreatedIsAnError)
{
    const std::string path = (dir_ / "no-such-folder" / "take.wav").string();
    const host::OpenedAudio opened = host::open_audio("wav:" + path);
    EXPECT_EQ(opened.sink, nullptr);
    EXPECT_NE(opened.error.find(path), std::string::npos) << opened.error;
    EXPECT_EQ(opened.error.find('\n'), std::string::npos);
}

TEST_F(AudioSinks, ChoicesThatAreNotUnderstoodAreErrors)
{
    for (const char* choice : {"wav:", "bogus", "WAV:x.wav", ""}) {
        const host::OpenedAudio opened = host::open_audio(choice);
        EXPECT_EQ(opened.sink, nullptr) << choice;
        EXPECT_FALSE(opened.error.empty()) << choice;
        EXPECT_EQ(opened.error.find('\n'), std::string::npos) << choice;
    }
}

TEST_F(AudioSinks, NoneTakesEverythingAndPacesNothing)
{
    host::OpenedAudio opened = host::open_audio("none");
    ASSERT_NE(opened.sink, nullptr);
    EXPECT_EQ(opened.notice, "");
    auto& sink = opened.sink;
    play(*sink, note_lasting(1000, 200, 0.1), TIMER_HZ / 5);
    EXPECT_EQ(sink->queued_seconds(), 0.0);
    EXPECT_FALSE(sink->paced_by_device());
    sink->finish(TIMER_HZ / 5);
}

// Chooses SDL's audio driver for the length of a test.
class AudioDriver {
public:
    explicit AudioDriver(const char* name)
    {
        if (const char* old = std::getenv("SDL_AUDIODRIVER")) saved_ = old;
        ::setenv("SDL_AUDIODRIVER", name, 1);
    }
    ~AudioDriver()
    {
        if (saved_) {
            ::setenv("SDL_AUDIODRIVER", saved_->c_str(), 1);
        } else {
            ::unsetenv("SDL_AUDIODRIVER");
        }
    }
    AudioDriver(const AudioDriver&) = delete;
    AudioDriver& operator=(const AudioDriver&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST_F(AudioSinks, AutoWithoutADeviceRunsSilentAndSaysSo)
{
    const AudioDriver driver("no-such-driver");
    host::OpenedAudio opened = host::open_audio("auto");
    ASSERT_NE(opened.sink, nullptr);
    // One line for an 80-column terminal, saying how to have the sound in a file; the reason,
    // in the host library's words, only in the description that goes to the log.
    const std::string& notice = opened.notice;
    EXPECT_TRUE(notice.starts_with("velmaro: no audio device")) << notice;
    EXPECT_NE(notice.find("--audio wav:FILE"), std::string::npos) << notice;
    EXPECT_LT(notice.size(), 80u) << notice;
    EXPECT_EQ(notice.find('\n'), std::string::npos);
    EXPECT_TRUE(opened.description.starts_with("no audio device (")) << opened.description;
    EXPECT_EQ(opened.description.find('\n'), std::string::npos);
    auto& sink = opened.sink;
    EXPECT_FALSE(sink->paced_by_device());
}

// Until the device has played everything queued; false if it has not within a generous bound.
bool played_out(const platform::AudioSink& sink)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sink.queued_seconds() > 0.0) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(AudioSinks, AutoQueuesOnTheDevice)
{
    const AudioDriver driver("dummy");  // SDL's driver that plays to nowhere, in real time
    host::OpenedAudio opened = host::open_audio("auto");
    ASSERT_NE(opened.sink, nullptr);
    ASSERT_EQ(opened.notice, "");
    auto& sink = opened.sink;
    EXPECT_TRUE(sink->paced_by_device());
    // What is rendered waits in the device's queue: the device plays no faster than real time, a
    // buffer (about 5 ms) at a time, so the queue holds the sound less what the time spent
    // rendering it let the device play. However slowly a busy machine renders, that holds.
    const double rendered_seconds = 0.2;
    const auto began = std::chrono::steady_clock::now();
    const auto until = static_cast<std::uint64_t>(rendered_seconds * 1000) * CLOCKS_PER_MS;
    play(*sink, note_lasting(1000, 200, rendered_seconds - 0.01), until);
    const double queued = sink->queued_seconds();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    EXPECT_LE(queued, rendered_seconds);
    EXPECT_GE(queued, rendered_seconds - spent.count() - 0.012) << "rendering took " << spent.count() << " s";
    sink->finish(until);  // waits for the queue to play out
}

// The device's buffer as asked (SDL's dummy driver takes any), and the log's line says what it
// got and how its thread is scheduled: real time where the system grants it, else as it is.
TEST_F(AudioSinks, AutoAsksForTheBufferAndSaysHowItsThreadRuns)
{
    const AudioDriver driver("dummy");
    for (const std::uint32_t frames : {64u, 256u}) {
        const host::OpenedAudio opened = host::open_audio("auto", {.buffer_frames = frames});
        ASSERT_NE(opened.sink, nullptr);
        EXPECT_EQ(opened.device_buffer_frames, frames);
        const std::string& said = opened.description;
        EXPECT_NE(said.find(std::to_string(frames) + " frames a buffer;"), std::string::npos) << said;
        EXPECT_TRUE(said.find("its thread real-time (SCHED_") != std::string::npos ||
                    said.find("its thread normal scheduling at nice ") != std::string::npos)
            << said;
    }
}

// The thread that opens the device (the program's, which renders what it plays) runs as the log
// says while the device is open, real time under the audio thread's where that is granted, and
// as it ran before once the device is closed: nothing after the run inherits the priority.
TEST_F(AudioSinks, DeviceRaisesTheProgramsThreadAsItSaysAndGivesItBack)
{
    const AudioDriver driver("dummy");
    const int policy = ::sched_getscheduler(0);
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    {
        host::OpenedAudio opened = host::open_audio("auto");
        ASSERT_NE(opened.sink, nullptr);
        const std::string& said = opened.description;
        const auto at = said.find("; the program's thread ");
        ASSERT_NE(at, std::string::npos) << said;
        const std::string program = said.substr(at + std::strlen("; the program's thread "));
        if (program.starts_with("real-time (SCHED_FIFO, priority ")) {
            EXPECT_EQ(::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_FIFO) << said;
            sched_param param = {};
            ::sched_getparam(0, &param);
            EXPECT_EQ(program, "real-time (SCHED_FIFO, priority " + std::to_string(param.sched_priority) + ")");
            // Under the audio thread's priority, when the audio thread has one.
            const std::string audio_thread = "its thread real-time (SCHED_FIFO, priority ";
            const auto audio = said.find(audio_thread);
            if (audio != std::string::npos) {
                EXPECT_LT(param.sched_priority, std::stoi(said.substr(audio + audio_thread.size())));
            }
        } else {
            EXPECT_TRUE(program.starts_with("nice " + std::to_string(::getpriority(PRIO_PROCESS, 0)) + " (")) << said;
        }
        opened.sink->finish(0);
    }
    EXPECT_EQ(::sched_getscheduler(0), policy);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), nice);
}

// The queue running dry mid-sound is counted; sound that begins after silence, or silence, is not.
TEST_F(AudioSinks, DeviceCountsItsQueueRunningDryWhileSoundPlays)
{
    const AudioDriver driver("dummy");
    host::OpenedAudio opened = host::open_audio("auto");
    ASSERT_NE(opened.sink, nullptr);
    auto& sink = *opened.sink;
    const Note note = note_lasting(1000, 200, 1.0);
    std::vector<Step> steps;
    append_steps(note, steps);
    std::size_t next = 0;
    auto render_to = [&](std::uint64_t t) {
        for (; next < steps.size() && steps[next].at_clocks <= t; ++next)
            sink.speaker(steps[next].at_clocks, steps[next].high);
        sink.render_to(t);
    };
    render_to(20 * CLOCKS_PER_MS);  // into an empty queue after silence: not a fault
    EXPECT_EQ(sink.underruns(), 0u);
    // The device plays the 20 ms in real time; then the queue is empty mid-note.
    ASSERT_TRUE(played_out(sink));
    EXPECT_EQ(sink.underruns(), 0u);  // a gap is told once the sound goes on: the end of a run is none
    // Counted once, however long the gap, as the sound that follows plays; its end as the sink
    // closes is no fault.
    render_to(400 * CLOCKS_PER_MS);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sink.underruns() == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(sink.underruns(), 1u);
    sink.finish(400 * CLOCKS_PER_MS);
    EXPECT_EQ(sink.underruns(), 1u);
}

// The queue running dry under the last note's tail, far under hearing (60 dB and more) though not
// yet all zeros, leaves nothing audible out: no fault.
TEST_F(AudioSinks, DeviceDoesNotCountTheQueueRunningDryUnderTheLastNotesTail)
{
    const AudioDriver driver("dummy");
    host::OpenedAudio opened = host::open_audio("auto");
    ASSERT_NE(opened.sink, nullptr);
    auto& sink = *opened.sink;
    std::vector<Step> steps;
    append_steps(note_lasting(1000, 200, 0.02), steps);
    for (const Step& step : steps) sink.speaker(step.at_clocks, step.high);
    // A millisecond at a time, as the PC's services render, to 100 ms after the note.
    const std::uint64_t stops_at = 120 * CLOCKS_PER_MS;
    for (std::uint64_t t = CLOCKS_PER_MS; t <= stops_at; t += CLOCKS_PER_MS) sink.render_to(t);
    ASSERT_TRUE(played_out(sink));
    const std::uint64_t next_at = stops_at + 300 * CLOCKS_PER_MS;
    sink.speaker(next_at, true);
    sink.render_to(next_at + 20 * CLOCKS_PER_MS);
    EXPECT_EQ(sink.underruns(), 0u);
    sink.finish(next_at + 20 * CLOCKS_PER_MS);
}

}  // namespace
