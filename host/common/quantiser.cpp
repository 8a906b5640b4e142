#include "host/common/quantiser.h"

namespace host {
namespace {

// Adding and taking away 1.5 · 2^23 rounds a float of magnitude under 2^22 to the nearest whole
// number (ties to even) in the float unit itself, without a call, so that the loops vectorise.
constexpr float ROUND_FLOAT = 12582912.0f;
// The same for doubles under 2^51.
constexpr double ROUND_DOUBLE = 6755399441055744.0;

constexpr float PCM16_SCALE = 32768.0f;
constexpr double PCM24_SCALE = 8388608.0;

// A uniform number of 24 bits, as a fraction of one step.
constexpr float UNIFORM_STEP = 1.0f / 16777216.0f;

inline std::uint32_t xorshift(std::uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The next triangular noise of a lane, in steps: the difference of its two uniform numbers.
inline float next_noise(std::uint32_t& first, std::uint32_t& second)
{
    first = xorshift(first);
    second = xorshift(second);
    return (static_cast<float>(first >> 8) - static_cast<float>(second >> 8)) * UNIFORM_STEP;
}

inline float round_pcm16(float scaled)
{
    scaled = scaled < -32768.0f ? -32768.0f : scaled;
    scaled = scaled > 32767.0f ? 32767.0f : scaled;
    return (scaled + ROUND_FLOAT) - ROUND_FLOAT;
}

}  // namespace

void Quantiser::to_pcm16(const float* in, std::size_t count, std::int16_t* out)
{
    if (!dither_) {
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(round_pcm16(in[i] * PCM16_SCALE));
        return;
    }
    // Sample n always takes lane n mod LANES, however the samples are split into calls.
    const auto one = [&](std::size_t i) {
        const float noise = next_noise(first_[lane_], second_[lane_]);
        out[i] = static_cast<std::int16_t>(in[i] == 0.0f ? 0.0f : round_pcm16(in[i] * PCM16_SCALE + noise));
        lane_ = (lane_ + 1) % LANES;
    };
    std::size_t i = 0;
    for (; i < count && lane_ != 0; ++i) one(i);
    for (; i + LANES <= count; i += LANES) {
        float noise[LANES];
        for (std::size_t l = 0; l < LANES; ++l) noise[l] = next_noise(first_[l], second_[l]);
        for (std::size_t l = 0; l < LANES; ++l) {
            const float x = in[i + l];
            const float q = round_pcm16(x * PCM16_SCALE + noise[l]);
            out[i + l] = static_cast<std::int16_t>(x == 0.0f ? 0.0f : q);
        }
    }
    for (; i < count; ++i) one(i);
}

void Quantiser::to_pcm24(const float* in, std::size_t count, std::int32_t* out) const
{
    for (std::size_t i = 0; i < count; ++i) {
        double scaled = static_cast<double>(in[i]) * PCM24_SCALE;
        scaled = scaled < -8388608.0 ? -8388608.0 : scaled;
        scaled = scaled > 8388607.0 ? 8388607.0 : scaled;
        out[i] = static_cast<std::int32_t>((scaled + ROUND_DOUBLE) - ROUND_DOUBLE) * 256;
    }
}

}  // namespace host
