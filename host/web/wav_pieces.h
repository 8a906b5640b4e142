#pragma once
// A render's WAV file made in pieces as the render goes, so that a long roll's sound is never
// held whole (the web page's Render WAV): mono 16-bit PCM at SAMPLE_RATE_HZ, dithered as velmaro
// render writes it, ending a little into the silence after the last sound. Pure, so that the
// native tests try it too.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/common/quantiser.h"
#include "host/common/renderer.h"
#include "platform/audio_sink.h"

namespace host::web {

class WavPieces final : public platform::AudioSink {
public:
    // Receives each piece of the file's samples (little-endian 16-bit) in order.
    using Piece = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
    // Pieces of about `piece_bytes`.
    explicit WavPieces(Piece piece, std::size_t piece_bytes = 1 << 20);

    void speaker(std::uint64_t at_clocks, bool high) override { renderer_.speaker(at_clocks, high); }
    void render_to(std::uint64_t clocks) override;
    double queued_seconds() const override { return 0; }
    bool paced_by_device() const override { return false; }
    // Renders up to `clocks`, keeps RENDER_END_SILENCE_FRAMES of the silence after the last
    // sound, and hands over the last piece.
    void finish(std::uint64_t clocks) override;

    // The samples handed over so far (after finish: the file's).
    std::uint64_t frames() const { return frames_; }
    // A WAV file holds at most 4 GiB of samples (about 12 hours): past that nothing more is
    // written, and the render is too long for one.
    static constexpr std::uint64_t MAX_FRAMES = (0xFFFFFFFFull - 36) / 2;
    bool too_long() const { return too_long_; }
    // The file's 44-byte header, for `frames` samples.
    static std::vector<std::uint8_t> header(std::uint64_t frames);

private:
    void take_block();
    void write(const float* samples, std::size_t count);
    void write_silence(std::uint64_t count);
    void hand_over();

    Piece piece_;
    std::size_t piece_bytes_ = 0;
    SpeakerRenderer renderer_;
    Quantiser quantiser_{true};
    std::vector<float> block_;
    std::vector<std::int16_t> pcm_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t held_silence_ = 0;  // zeros since the last sound, written only once more sound comes
    std::uint64_t frames_ = 0;
    bool too_long_ = false;
};

}  // namespace host::web
