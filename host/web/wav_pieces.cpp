/*
 * Turns rendered speaker sound into the sample bytes of a WAV file and passes them on in pieces.
 * Each render_to fills block_, and take_block splits it into sound, which is written at once, and
 * trailing zeros, which are only counted. Written samples go through the quantiser into bytes_,
 * which hand_over empties into the callback. finish comes last, since it settles the held silence
 * and sends what remains.
 */
#include "host/web/wav_pieces.h"

#include <algorithm>
#include <utility>

namespace host::web {

WavPieces::WavPieces(Piece piece, std::size_t piece_bytes) : piece_(std::move(piece)), piece_bytes_(piece_bytes) {}

void WavPieces::render_to(std::uint64_t clocks)
{
    renderer_.render_to(clocks, block_);
    take_block();
}

void WavPieces::finish(std::uint64_t clocks)
{
    renderer_.finish(clocks, block_);
    take_block();
    // take_block has just added the last block's zeros, so the count covers the whole tail; what
    // exceeds the limit is dropped.
    write_silence(std::min<std::uint64_t>(held_silence_, RENDER_END_SILENCE_FRAMES));
    held_silence_ = 0;
    hand_over();
}

// The silence after the last sound is held back until more sound comes: the file ends with its
// last sound (and a little of what follows it).
void WavPieces::take_block()
{
    // With 100 samples of which the last 30 are zero, 70 are written and 30 held. Zeros before the
    // block's last sound are written with it.
    std::size_t sound = block_.size();
    while (sound > 0 && block_[sound - 1] == 0.0f) --sound;
    if (sound > 0) {
        // The held zeros must go first, or this sound would come too early in the file.
        write_silence(held_silence_);
        held_silence_ = 0;
        write(block_.data(), sound);
    }
    held_silence_ += block_.size() - sound;
    block_.clear();
}

void WavPieces::write(const float* samples, std::size_t count)
{
    // A run that would pass the limit is refused whole, and the flag stays set, so frames_ never
    // exceeds MAX_FRAMES.
    if (frames_ + count > MAX_FRAMES) too_long_ = true;
    if (too_long_) return;
    pcm_.resize(count);
    quantiser_.to_pcm16(samples, count, pcm_.data());
    for (const std::int16_t v : pcm_) {
        const auto u = static_cast<std::uint16_t>(v);
        // Low byte first, whatever the machine's own byte order.
        bytes_.push_back(static_cast<std::uint8_t>(u));
        bytes_.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    frames_ += count;
    if (bytes_.size() >= piece_bytes_) hand_over();
}

// Through the quantiser like any samples, so that its dither goes on as if they had come at once.
void WavPieces::write_silence(std::uint64_t count)
{
    constexpr std::size_t RUN = 4096;
    static const std::vector<float> zeros(RUN, 0.0f);
    // A count of 10000 goes out as 4096, 4096 and 1808.
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, RUN));
        write(zeros.data(), n);
        count -= n;
    }
}

void WavPieces::hand_over()
{
    if (bytes_.empty()) return;
    // The buffer is reused after the call, so the receiver must copy what it wants to keep.
    piece_(bytes_.data(), bytes_.size());
    bytes_.clear();
}

std::vector<std::uint8_t> WavPieces::header(std::uint64_t frames)
{
    const auto data_bytes = static_cast<std::uint32_t>(frames * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44);
    auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto text = [&out](const char* s) { out.insert(out.end(), s, s + 4); };
    text("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 1000 frames make 2000 data bytes and 2036
    // here. MAX_FRAMES keeps this sum within 32 bits.
    u32(36 + data_bytes);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(SAMPLE_RATE_HZ);
    u32(SAMPLE_RATE_HZ * 2);
    u16(2);
    u16(16);
    text("data");
    u32(data_bytes);
    return out;
}

}  // namespace host::web
