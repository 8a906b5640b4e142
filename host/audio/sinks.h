#pragma once
// The audio sinks: the default audio device (SDL2 queue), a sound file (libsndfile), none.
// One is chosen at start-up by open_audio.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/renderer.h"
#include "platform/audio_sink.h"

namespace host {

// `choice` is "auto" (the default device, or silence when there is none), "none", or "wav:FILE"
// (WAV 16-bit mono 48 kHz; FLAC or Ogg Vorbis when FILE ends in .flac or .ogg). `notice` is
// cleared, or receives one line: when running silent for want of a device, the whole line to
// show ("VELMARO: no audio device (...); running silent."); with nullptr, when the choice cannot
// be honoured (a file that cannot be created, an unknown choice), the error for the caller to
// print after its own prefix.
std::unique_ptr<platform::AudioSink> open_audio(const std::string& choice, std::string& notice);

// The individual sinks; on failure nullptr and `error` says why (the host library's words).
std::unique_ptr<platform::AudioSink> open_none_audio();
std::unique_ptr<platform::AudioSink> open_device_audio(std::string& error);
std::unique_ptr<platform::AudioSink> open_file_audio(const std::string& path, std::string& error);

// A sink that renders the speaker and hands each run of final samples to deliver().
class RenderedSink : public platform::AudioSink {
public:
    void speaker(std::uint64_t at_clocks, bool high) override { renderer_.speaker(at_clocks, high); }
    void render_to(std::uint64_t clocks) override;
    void finish(std::uint64_t clocks) override;

protected:
    virtual void deliver(const float* samples, std::size_t count) = 0;
    // After the last delivery: release the device or file.
    virtual void close() = 0;

private:
    SpeakerRenderer renderer_;
    std::vector<float> chunk_;
};

} // namespace host
