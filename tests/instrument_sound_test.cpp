// Notes played through the program, heard through the speaker renderer: pitch, length,
// loudness, purity and the silence after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "host/common/renderer.h"
#include "sound/dynamics_table.h"
#include "sound/note.h"
#include "tests/fft.h"
#include "tests/instrument_fixture.h"

namespace velmaro {
namespace {

using host::SAMPLE_RATE_HZ;
using platform::TIMER_HZ;
using test::Instrument;
using Complex = std::complex<double>;
using velmaro::test::fft;

constexpr double PI = std::numbers::pi;

double to_samples(double clocks) { return clocks * SAMPLE_RATE_HZ / static_cast<double>(TIMER_HZ); }

double note_hz(std::uint16_t divisor) { return static_cast<double>(TIMER_HZ) / divisor; }

// Everything the speaker did from time zero to `end_clocks`, as the listener hears it.
std::vector<float> render(const test::Machine& m, std::uint64_t end_clocks)
{
    host::SpeakerRenderer renderer;
    for (const test::LevelChange& c : m.sound.changes) renderer.speaker(c.at, c.high);
    std::vector<float> out;
    renderer.finish(end_clocks, out);
    return out;
}

// The settings keys and the note key of one note: octave, note value and dynamics.
struct Played {
    char octave_key;
    char note_key;
    int row, semitone;
};

std::string describe(const Played& n)
{
    return std::string("row ") + std::to_string(n.row) + " semitone " + std::to_string(n.semitone) + " (keys " +
           n.octave_key + " " + std::to_string(n.note_key) + ")";
}

// ---- spectra ------------------------------------------------------------------------------

double bessel_i0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > 1e-18 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

constexpr std::size_t ANALYSIS_SIZE = 65536;  // 1.37 s
constexpr double BIN_HZ = static_cast<double>(SAMPLE_RATE_HZ) / ANALYSIS_SIZE;

// A Kaiser-windowed stretch of a steady note (sidelobes far below -60 dB; main lobe +-7 bins).
struct Spectrum {
    std::vector<double> windowed;
    std::vector<double> power;  // |X[k]|^2 for k = 0 .. size / 2
};

Spectrum analyse(const std::vector<float>& samples, std::size_t from)
{
    constexpr double BETA = 20.0;
    Spectrum s;
    s.windowed.resize(ANALYSIS_SIZE);
    std::vector<Complex> bins(ANALYSIS_SIZE);
    for (std::size_t n = 0; n < ANALYSIS_SIZE; ++n) {
        const double u = 2.0 * static_cast<double>(n) / (ANALYSIS_SIZE - 1) - 1.0;
        const double w = bessel_i0(BETA * std::sqrt(std::max(0.0, 1.0 - u * u))) / bessel_i0(BETA);
        s.windowed[n] = w * samples.at(from + n);
        bins[n] = s.windowed[n];
    }
    fft(bins);
    s.power.resize(ANALYSIS_SIZE / 2 + 1);
    for (std::size_t k = 0; k < s.power.size(); ++k) s.power[k] = std::norm(bins[k]);
    return s;
}

double magnitude_at(const Spectrum& s, double hz)
{
    const Complex step = std::polar(1.0, -2.0 * PI * hz / SAMPLE_RATE_HZ);
    Complex rotor = 1.0, sum = 0.0;
    for (double x : s.windowed) {
        sum += x * rotor;
        rotor *= step;
    }
    return std::abs(sum);
}

// The lowest strong peak of the spectrum, refined to the frequency of greatest magnitude.
double fundamental_hz(const Spectrum& s)
{
    const double strongest = *std::max_element(s.power.begin() + 4, s.power.end());
    std::size_t peak = 0;
    for (std::size_t k = 4; k + 1 < s.power.size() && peak == 0; ++k) {
        if (s.power[k] >= 0.01 * strongest && s.power[k] >= s.power[k - 1] && s.power[k] >= s.power[k + 1]) peak = k;
    }
    double lo = (static_cast<double>(peak) - 1.0) * BIN_HZ, hi = (static_cast<double>(peak) + 1.0) * BIN_HZ;
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - golden * (hi - lo), b = lo + golden * (hi - lo);
    double fa = magnitude_at(s, a), fb = magnitude_at(s, b);
    while (hi - lo > 1e-4) {
        if (fa > fb) {
            hi = b, b = a, fb = fa;
            a = hi - golden * (hi - lo);
            fa = magnitude_at(s, a);
        } else {
            lo = a, a = b, fa = fb;
            b = lo + golden * (hi - lo);
            fb = magnitude_at(s, b);
        }
    }
    return (lo + hi) / 2.0;
}

// Energy away from the note's harmonics (and DC) relative to the fundamental's, in dB.
double inharmonic_db(const Spectrum& s, double f0)
{
    constexpr double LOBE_BINS = 8.0;
    std::vector<bool> harmonic(s.power.size(), false);
    for (double f = 0.0; f / BIN_HZ < static_cast<double>(s.power.size()) + LOBE_BINS; f += f0) {
        for (double k = std::ceil(f / BIN_HZ - LOBE_BINS); k <= f / BIN_HZ + LOBE_BINS; ++k)
            if (k >= 0 && k < static_cast<double>(s.power.size())) harmonic[static_cast<std::size_t>(k)] = true;
    }
    double fundamental = 0.0, between = 0.0;
    for (double k = std::ceil(f0 / BIN_HZ - LOBE_BINS); k <= f0 / BIN_HZ + LOBE_BINS; ++k)
        fundamental += s.power[static_cast<std::size_t>(k)];
    for (std::size_t k = 0; k < s.power.size(); ++k)
        if (!harmonic[k]) between += s.power[k];
    return 10.0 * std::log10(std::max(between, 1e-300) / fundamental);
}

// ---- edges --------------------------------------------------------------------------------

// Sub-sample position where the sound crosses halfway between its levels either side of the
// steepest step within four samples of `expected`; NaN when there is no step there.
double edge_position(const std::vector<float>& s, double expected)
{
    const auto around = static_cast<std::size_t>(expected);
    std::size_t steepest = around - 4;
    for (std::size_t n = around - 4; n <= around + 4; ++n)
        if (std::fabs(s[n + 1] - s[n]) > std::fabs(s[steepest + 1] - s[steepest])) steepest = n;
    double before = 0.0, after = 0.0;
    for (std::size_t k = 3; k < 7; ++k) {
        before += s[steepest - k] / 4.0;
        after += s[steepest + 1 + k] / 4.0;
    }
    if (std::fabs(after - before) < 0.05) return std::nan("");
    const double middle = (before + after) / 2.0;
    for (std::size_t n = steepest - 2; n <= steepest + 2; ++n) {
        const double a = s[n] - middle, b = s[n + 1] - middle;
        if ((a <= 0.0) != (b <= 0.0)) return static_cast<double>(n) + a / (a - b);
    }
    return std::nan("");
}

// ---- tests --------------------------------------------------------------------------------

// One note from each of the seven rows, and a few more; at tempo 100 a whole note lasts 2.4 s.
const Played ACROSS_THE_ROWS[] = {
    {'A', '\t', 0, 0}, {'A', 'Y', 0, 11}, {'A', '\r', 1, 11}, {'D', '4', 2, 6},   {'F', 'T', 3, 9},
    {'F', 'I', 4, 2},  {'H', 'E', 5, 5},  {'H', '=', 6, 8},   {'H', '\r', 6, 11},
};

TEST_F(Instrument, PitchIsTheTimerClockOverTheDivisor)
{
    play("B" + std::string(30, '<'));
    ASSERT_EQ(s.note_ticks, 2863200);
    for (const Played& n : ACROSS_THE_ROWS) {
        SCOPED_TRACE(describe(n));
        const auto notes = play(std::string{n.octave_key, n.note_key});
        ASSERT_EQ(notes.size(), 1u);
        const std::vector<float> samples = render(m, m.pc->now());
        // Past the first quarter second the DC blocker has settled.
        const auto from =
            static_cast<std::size_t>(to_samples(static_cast<double>(notes[0].start))) + SAMPLE_RATE_HZ / 4;
        ASSERT_LE(from + ANALYSIS_SIZE, samples.size());
        const double expected = note_hz(s.ToneTable[n.row][n.semitone]);
        EXPECT_NEAR(fundamental_hz(analyse(samples, from)), expected, expected * 0.001);
    }
}

// A note lasts periods + 1 whole periods of its divisor: the next note's first pulse comes
// exactly that long after the first pulse of this one. The next note (G of row 3, loudest) has
// a pulse width of its own, so that an extra period of this one could not pass for it.
TEST_F(Instrument, ANoteLastsItsWholePeriodsToTheSample)
{
    struct Case {
        Played note;
        char time_key;
    };
    // clang-format off
    const Case cases[] = {
        {{'A', '\t', 0, 0}, 'C'}, {{'A', '\r', 1, 11}, 'Z'}, {{'D', '4', 2, 6}, 'X'},
        {{'F', '\t', 3, 0}, 'C'}, {{'F', 'O', 4, 4}, 'V'},   {{'H', '\t', 5, 0}, 'Z'},
        {{'H', 'U', 6, 0}, 'C'},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.note) + ", time key " + c.time_key);
        test::Machine fresh;
        fresh.start_quickly();
        const std::uint64_t start = fresh.pc->now();
        fresh.run([&](Program& prog) {
            select_dynamics(prog, '`');
            select_time(prog, static_cast<KeyCode>(c.time_key));
            select_octave(prog, static_cast<KeyCode>(c.note.octave_key));
            note_key(prog, static_cast<KeyCode>(c.note.note_key));
            select_octave(prog, 'F');
            note_key(prog, 'R');
        });
        const ProgramState& st = fresh.state();
        const std::uint16_t divisor = st.ToneTable[c.note.row][c.note.semitone];
        const std::int32_t periods = st.note_ticks / divisor;
        const std::vector<float> samples = render(fresh, fresh.pc->now() + TIMER_HZ / 10);

        const auto notes = fresh.notes();
        ASSERT_EQ(notes.size(), 2u);
        ASSERT_GE(notes[0].start, start);
        const double first_rise = edge_position(samples, to_samples(static_cast<double>(notes[0].start)));
        ASSERT_FALSE(std::isnan(first_rise));
        const double next_rise = first_rise + to_samples(static_cast<double>(periods + 1) * divisor);
        EXPECT_NEAR(edge_position(samples, next_rise), next_rise, 0.5);
        const double next_fall =
            next_rise + to_samples(static_cast<double>(test::pulse_clocks(DynamicsTable[3][7][4])));
        EXPECT_NEAR(edge_position(samples, next_fall), next_fall, 0.5);
    }
}

// Loudness rises with every level in every row: RMS over whole periods of a steady whole note.
TEST_F(Instrument, EachLevelIsLouderThanTheOneBelowInEveryRow)
{
    play("B");
    const Played notes_by_row[] = {
        {'A', '\t', 0, 0}, {'A', '\r', 1, 11}, {'D', '4', 2, 6},   {'F', 'T', 3, 9},
        {'F', 'I', 4, 2},  {'H', 'E', 5, 5},   {'H', '\r', 6, 11},
    };
    for (const Played& n : notes_by_row) {
        SCOPED_TRACE(describe(n));
        std::vector<double> levels;
        for (int level = 0; level < 5; ++level) {
            const auto notes = play(std::string{n.octave_key, DYNAMICS_KEYS[level], n.note_key});
            ASSERT_EQ(notes.size(), 1u);
            const test::Note& note = notes[0];
            const std::vector<float> samples = render(m, m.pc->now());
            // From the middle of a period past the first 200 ms to the middle of the last one.
            const double half = static_cast<double>(note.period) / 2.0;
            const auto skip = static_cast<std::uint64_t>(TIMER_HZ / 5 / note.period + 1);
            const auto from =
                static_cast<std::size_t>(to_samples(static_cast<double>(note.start + skip * note.period) + half));
            const auto to = static_cast<std::size_t>(to_samples(static_cast<double>(note.last) - half));
            ASSERT_LT(from + 1000, to);
            double sum = 0.0;
            for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
            levels.push_back(std::sqrt(sum / static_cast<double>(to - from)));
        }
        for (int level = 1; level < 5; ++level) {
            EXPECT_GT(levels[static_cast<std::size_t>(level)], levels[static_cast<std::size_t>(level - 1)] * 1.01)
                << "level " << level;
        }
    }
}

// The pulses of a note rise right after each reload of the timer. A reload is noticed by a
// reading of the counter, three port accesses of a clock each, so a pulse rises zero to two
// clocks later than a steady clock would have it. Where that lateness does not repeat period
// after period (the period is not a whole number of readings), the note carries faint lines
// between its harmonics.
TEST_F(Instrument, PulsesRiseWithinTwoClocksOfASteadyPeriod)
{
    play("C");
    for (const Played& n : ACROSS_THE_ROWS) {
        for (const char dynamics : {'K', '`'}) {
            SCOPED_TRACE(describe(n) + ", dynamics " + dynamics);
            const std::size_t from = m.sound.changes.size();
            play(std::string{dynamics, n.octave_key, n.note_key});
            const std::uint16_t divisor = s.ToneTable[n.row][n.semitone];
            // How late each pulse rises after the period it would have on a steady clock.
            std::vector<std::int64_t> lateness;
            for (std::size_t i = from; i < m.sound.changes.size(); ++i) {
                if (!m.sound.changes[i].high) continue;
                lateness.push_back(static_cast<std::int64_t>(m.sound.changes[i].at) -
                                   static_cast<std::int64_t>(lateness.size() * divisor));
            }
            ASSERT_GT(lateness.size(), 2u);
            // The first pulse follows the programming of the timer, not a reload.
            const auto [earliest, latest] = std::minmax_element(lateness.begin() + 1, lateness.end());
            EXPECT_LE(*latest - *earliest, 2);
        }
    }
}

// A note whose pulses come evenly spaced has nothing between its harmonics: no aliasing from
// the renderer, nothing else from the program. The loudest C of row 0 and B of row 6 are such
// notes on this machine.
TEST_F(Instrument, EvenlySpacedPulsesSoundNothingBetweenTheHarmonics)
{
    play("B" + std::string(30, '<'));
    const Played cases[] = {{'A', '\t', 0, 0}, {'H', '\r', 6, 11}};
    for (const Played& n : cases) {
        SCOPED_TRACE(describe(n));
        const std::size_t from = m.sound.changes.size();
        const auto notes = play(std::string{'`', n.octave_key, n.note_key});
        ASSERT_EQ(notes.size(), 1u);
        const std::uint16_t divisor = s.ToneTable[n.row][n.semitone];
        std::vector<std::uint64_t> rises;
        for (std::size_t i = from; i < m.sound.changes.size(); ++i)
            if (m.sound.changes[i].high) rises.push_back(m.sound.changes[i].at);
        for (std::size_t i = 2; i < rises.size(); ++i) ASSERT_EQ(rises[i] - rises[i - 1], divisor) << "pulse " << i;

        const std::vector<float> samples = render(m, m.pc->now());
        const auto start =
            static_cast<std::size_t>(to_samples(static_cast<double>(notes[0].start))) + SAMPLE_RATE_HZ / 4;
        const double db = inharmonic_db(analyse(samples, start), note_hz(divisor));
        EXPECT_LT(db, -60.0);
        RecordProperty("inharmonic_db_row" + std::to_string(n.row), std::to_string(db));
    }
}

// However the last note ended, 300 ms later the output is exact zeros.
TEST_F(Instrument, SilenceIsExactZerosWithin300MsOfTheLastNote)
{
    const std::string tunes[] = {"`A\t", "`H\r", "KA\t", "`F\t ", "Z`H\rA\t"};
    for (const std::string& tune : tunes) {
        SCOPED_TRACE("keys " + tune);
        test::Machine fresh;
        fresh.start_quickly();
        fresh.press(tune);
        fresh.run_command_loop();
        ASSERT_FALSE(fresh.sound.changes.empty());
        const std::uint64_t last = fresh.sound.changes.back().at;
        const std::vector<float> samples = render(fresh, last + TIMER_HZ);
        const auto quiet_from = static_cast<std::size_t>(to_samples(static_cast<double>(last + 3 * TIMER_HZ / 10)));
        EXPECT_TRUE(std::any_of(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(quiet_from),
                                [](float x) { return x != 0.0f; }));
        const auto loud = std::find_if(samples.begin() + static_cast<std::ptrdiff_t>(quiet_from), samples.end(),
                                       [](float x) { return x != 0.0f; });
        EXPECT_EQ(loud, samples.end()) << "sample " << (loud - samples.begin());
    }
}

}  // namespace
}  // namespace velmaro
