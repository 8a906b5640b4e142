// Float samples to a file's integers: the nearest step, clipped, silence kept exact; the 16-bit
// dither's error the same whatever the signal, so that a soft note's rounding leaves no lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/common/quantiser.h"
#include "host/common/renderer.h"
#include "tests/inharmonic_lines.h"

namespace {

using host::Quantiser;

constexpr float STEP16 = 1.0f / 32768;
constexpr float STEP24 = 1.0f / 8388608;

TEST(Quantiser, RoundsToTheNearestStepClipsAndKeepsSilenceExact)
{
    struct Case {
        float in;
        std::int16_t pcm16;
        std::int32_t pcm24;  // as libsndfile takes it: the 24 bits in the top three bytes
    };
    constexpr std::int32_t TOP24 = 8388607 * 256;
    constexpr std::int32_t BOTTOM24 = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {0.0f, 0, 0},
        {-1e-6f, 0, -8 * 256},  // a tail just under zero: no step down in 16 bits
        {0.49f * STEP16, 0, 125 * 256},
        {0.51f * STEP16, 1, 131 * 256},
        {-0.51f * STEP16, -1, -131 * 256},
        {100.25f * STEP16, 100, 25664 * 256},
        {3.0f * STEP24, 0, 3 * 256},
        {0.75f, 24576, 6291456 * 256},
        {1.0f, 32767, TOP24},
        {-1.0f, -32768, BOTTOM24},
        {1.7f, 32767, TOP24},
        {-3.0f, -32768, BOTTOM24},
    };
    std::vector<float> in;
    for (const Case& c : cases) in.push_back(c.in);
    std::vector<std::int16_t> pcm16(in.size());
    std::vector<std::int32_t> pcm24(in.size());
    Quantiser rounding(false);
    rounding.to_pcm16(in.data(), in.size(), pcm16.data());
    rounding.to_pcm24(in.data(), in.size(), pcm24.data());
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(pcm16[i], cases[i].pcm16) << cases[i].in;
        EXPECT_EQ(pcm24[i], cases[i].pcm24) << cases[i].in;
    }
}

// Triangular dither of one step each way: whatever the level, the output averages to it and the
// error's power is a quarter of a step squared (a twelfth from the rounding, a sixth from the
// dither); rectangular dither, or none, would make both depend on the level.
TEST(Quantiser, DitherErrorIsTheSameWhateverTheLevel)
{
    constexpr std::size_t SAMPLES = 200000;
    Quantiser dithered(true);
    for (const float steps : {0.1f, 0.3f, 0.5f, 0.77f, -2.25f, 1000.6f}) {
        SCOPED_TRACE(steps);
        const std::vector<float> in(SAMPLES, steps * STEP16);
        std::vector<std::int16_t> out(SAMPLES);
        dithered.to_pcm16(in.data(), in.size(), out.data());
        double sum = 0.0, squares = 0.0, worst = 0.0;
        for (const std::int16_t q : out) {
            const double error = q - static_cast<double>(steps);
            sum += error;
            squares += error * error;
            worst = std::max(worst, std::fabs(error));
        }
        EXPECT_NEAR(sum / SAMPLES, 0.0, 0.01);
        EXPECT_NEAR(squares / SAMPLES, 0.25, 0.01);
        EXPECT_LT(worst, 1.5);
    }
    // Silence is not dithered.
    const std::vector<float> silence(1000, 0.0f);
    std::vector<std::int16_t> out(silence.size(), 1);
    dithered.to_pcm16(silence.data(), silence.size(), out.data());
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 1000);
}

// A render's file and the web page's WAV of the same roll are written in different pieces (and
// whole blocks go through vector code where the processor has it, the rest one at a time):
// soft sound, silence and sound beyond full scale come out the same either way.
TEST(Quantiser, DitherIsTheSameHoweverTheSamplesAreSplit)
{
    std::vector<float> in(1000);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float level = i % 3 == 0 ? 1.3f : 0.001f;
        in[i] = i % 50 < 10 ? 0.0f : static_cast<float>(std::sin(0.01 * static_cast<double>(i))) * level;
    }
    std::vector<std::int16_t> whole(in.size()), pieces(in.size());
    Quantiser(true).to_pcm16(in.data(), in.size(), whole.data());
    Quantiser split(true);
    for (std::size_t from = 0, size = 1; from < in.size(); from += size, size = size * 3 % 17 + 1) {
        size = std::min(size, in.size() - from);
        split.to_pcm16(in.data() + from, size, pieces.data() + from);
    }
    EXPECT_EQ(pieces, whole);
}

// A soft note (B of row 3 at the softest level, about -60 dBFS): rounded to 16 bits it has lines
// between its harmonics that stand far out of the floor; dithered, the floor is noise alone,
// whose strongest bin of 65536 stands about 12 dB over its median.
TEST(Quantiser, DitherLeavesNoLineBetweenTheHarmonicsOfASoftNote)
{
    constexpr std::uint64_t DIVISOR = 2416, WIDTH_CLOCKS = 66;
    constexpr std::size_t SETTLE = host::SAMPLE_RATE_HZ / 4, ANALYSIS = 65536;
    host::SpeakerRenderer renderer;
    const std::uint64_t periods = (SETTLE + ANALYSIS + 4800) * platform::TIMER_HZ / host::SAMPLE_RATE_HZ / DIVISOR;
    for (std::uint64_t i = 0; i < periods; ++i) {
        renderer.speaker(i * DIVISOR, true);
        renderer.speaker(i * DIVISOR + WIDTH_CLOCKS, false);
    }
    std::vector<float> engine;
    renderer.finish(periods * DIVISOR, engine);
    const double f0_hz = static_cast<double>(platform::TIMER_HZ) / DIVISOR;
    const auto over_floor = [&](bool dither) {
        std::vector<std::int16_t> pcm(engine.size());
        Quantiser(dither).to_pcm16(engine.data(), engine.size(), pcm.data());
        std::vector<float> file(pcm.begin(), pcm.end());
        for (float& v : file) v *= STEP16;
        const auto lines = velmaro::test::inharmonic_lines(file, SETTLE, ANALYSIS, f0_hz, host::SAMPLE_RATE_HZ);
        return lines.strongest_db - lines.floor_db;
    };
    EXPECT_GT(over_floor(false), 25.0);
    EXPECT_LT(over_floor(true), 18.0);
}

}  // namespace
