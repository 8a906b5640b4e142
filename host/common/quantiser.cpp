#include "host/common/quantiser.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {
namespace {

// Adding and taking away 1.5 · 2^23 rounds a float of magnitude under 2^22 to the nearest whole
// number (ties to even) in the float unit itself, without a call, so that the loops vectorise.
constexpr float ROUND_FLOAT = 12582912.0f;
// The same for doubles under 2^51.
constexpr double ROUND_DOUBLE = 6755399441055744.0;

constexpr float PCM16_SCALE = 32768.0f;
constexpr double PCM24_SCALE = 8388608.0;

// A uniform number of 16 bits, as a fraction of one step.
constexpr float UNIFORM_STEP = 1.0f / 65536.0f;

inline std::uint32_t xorshift(std::uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The next triangular noise of a lane, in steps: the difference of the two uniform numbers in
// the halves of its generator's next value.
inline float next_noise(std::uint32_t& state)
{
    state = xorshift(state);
    return (static_cast<float>(static_cast<std::int32_t>(state >> 16)) -
            static_cast<float>(static_cast<std::int32_t>(state & 0xFFFFu))) *
           UNIFORM_STEP;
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
        const float noise = next_noise(state_[lane_]);
        out[i] = static_cast<std::int16_t>(in[i] == 0.0f ? 0.0f : round_pcm16(in[i] * PCM16_SCALE + noise));
        lane_ = (lane_ + 1) % LANES;
    };
    std::size_t i = 0;
    for (; i < count && lane_ != 0; ++i) one(i);
#if defined(__SSE2__)
    i = dithered_blocks(in, i, count, out);
#endif
    for (; i < count; ++i) one(i);
}

#if defined(__SSE2__)
// Whole blocks of LANES samples in vector code, the same numbers as one() makes: the integer
// steps of the generators, the exact conversion of the noise (the difference of two 16-bit
// numbers, computed in integers), the same float sums, and
// conversion to the nearest integer (ties to even, the processor's default) saturated to 16
// bits, which is what clipping and then rounding gives.
std::size_t Quantiser::dithered_blocks(const float* in, std::size_t i, std::size_t count, std::int16_t* out)
{
    static_assert(LANES == 8);
    const auto step = [](__m128i x) {
        x = _mm_xor_si128(x, _mm_slli_epi32(x, 13));
        x = _mm_xor_si128(x, _mm_srli_epi32(x, 17));
        return _mm_xor_si128(x, _mm_slli_epi32(x, 5));
    };
    const __m128i low_half = _mm_set1_epi32(0xFFFF);
    const auto noise = [&](__m128i x) {
        return _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(x, 16), _mm_and_si128(x, low_half)));
    };
    auto* lanes = reinterpret_cast<__m128i*>(state_);
    __m128i low = _mm_loadu_si128(lanes), high = _mm_loadu_si128(lanes + 1);
    const __m128 scale = _mm_set1_ps(PCM16_SCALE), unit = _mm_set1_ps(UNIFORM_STEP), zero = _mm_setzero_ps();
    for (; i + LANES <= count; i += LANES) {
        low = step(low);
        high = step(high);
        const __m128 x_low = _mm_loadu_ps(in + i), x_high = _mm_loadu_ps(in + i + 4);
        const __m128 scaled_low = _mm_add_ps(_mm_mul_ps(x_low, scale), _mm_mul_ps(noise(low), unit));
        const __m128 scaled_high = _mm_add_ps(_mm_mul_ps(x_high, scale), _mm_mul_ps(noise(high), unit));
        const __m128i rounded = _mm_packs_epi32(_mm_cvtps_epi32(scaled_low), _mm_cvtps_epi32(scaled_high));
        // Silence stays zero.
        const __m128i silent =
            _mm_packs_epi32(_mm_castps_si128(_mm_cmpeq_ps(x_low, zero)), _mm_castps_si128(_mm_cmpeq_ps(x_high, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_andnot_si128(silent, rounded));
    }
    _mm_storeu_si128(lanes, low);
    _mm_storeu_si128(lanes + 1, high);
    return i;
}
#endif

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
