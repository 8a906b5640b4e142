#pragma once
// Full-scale float samples to the integers of a PCM file: rounded to the nearest step and clipped,
// with triangular (TPDF) dither for 16 bits when asked. Exact zeros stay zero, so silence is true
// silence in the file as in the renderer, and a dithered file still ends on zeros. The dither is
// the same for the same samples however they are split into calls: a render gives the same file
// every time.
#include <cstddef>
#include <cstdint>

namespace host {

// A render's file (velmaro render's, the web page's) ends this far into the silence after its
// last sound: 1 ms at 48 kHz.
inline constexpr std::size_t RENDER_END_SILENCE_FRAMES = 48;

class Quantiser {
public:
    explicit Quantiser(bool dither) : dither_(dither) {}

    // Steps of 1/32768: 16-bit samples.
    void to_pcm16(const float* in, std::size_t count, std::int16_t* out);
    // Steps of 1/8388608, as libsndfile's 32-bit integers (the 24 bits in the top three bytes).
    void to_pcm24(const float* in, std::size_t count, std::int32_t* out) const;

    bool dithers() const { return dither_; }

private:
    static constexpr std::size_t LANES = 8;
    // Whole blocks of LANES samples from `i` (at lane 0) in vector code; returns where it stopped.
    std::size_t dithered_blocks(const float* in, std::size_t i, std::size_t count, std::int16_t* out);
    // A xorshift generator a lane, so that a block of LANES samples is vector code; the two
    // halves of its value are two uniform numbers, whose difference is the triangular dither,
    // one step wide each way.
    alignas(16) std::uint32_t state_[LANES] = {0x9E3779B9u, 0x7F4A7C15u, 0x85EBCA6Bu, 0xC2B2AE35u,
                                               0x27D4EB2Fu, 0x165667B1u, 0xD3A2646Cu, 0xFD7046C5u};
    std::size_t lane_ = 0;  // the next sample's
    bool dither_ = false;
};

}  // namespace host
