#pragma once
// The audio sinks, as one table: the default audio device (SDL2 queue) or silence, none, a sound
// file (libsndfile). One is chosen at start-up by `--audio`; the option's parsing, its help and
// open_audio all read the table. A new sink is one file with its open function and one row.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/renderer.h"
#include "platform/audio_sink.h"

namespace host {

// What a device is asked for.
struct AudioRequest {
    std::uint32_t buffer_frames = 256;  // a device buffer (5.3 ms); the device may take another
};

// What opening a sink gives.
struct OpenedAudio {
    std::unique_ptr<platform::AudioSink> sink = {};  // nullptr when the choice cannot be honoured
    // When running silent for want of a device, the whole line to show (under 80 columns,
    // "velmaro: no audio device, ..."); else empty.
    std::string notice = {};
    // What was opened, for the log: the device and its driver, the file, or silence and why.
    std::string description = {};
    // Why there is no sink (one line), for the caller to print after its own prefix; else empty.
    std::string error = {};
    std::uint32_t device_buffer_frames = 0;  // what the device takes at a time; 0 for no device
    // With `error`: the choice itself is wrong (a format no library writes), a usage error; else
    // what was asked for failed (a folder that is not there).
    bool usage = false;
};

// One sink: chosen as `name`, or as `name:FILE` when it takes a path.
struct AudioSinkRow {
    std::string_view name;
    bool takes_path = false;
    std::string_view example_path = {};  // shown when the path is missing
    // `path` is empty unless takes_path; the request is a device's.
    OpenedAudio (*open)(const std::string& path, const AudioRequest& request) = nullptr;
    std::string_view help = {};  // what the choice does, for --help
};

// Every sink, in the order that --help lists them.
std::span<const AudioSinkRow> audio_sinks();

// The choices as the command line writes them ("auto", "wav:FILE"), joined by `separator`.
std::string audio_choice_labels(std::string_view separator);
// The --audio option's help: each choice's label and what it does.
std::string audio_choices_help();
// Empty when `choice` names a sink as it should (with a path where it takes one), else the
// one-line reason, as option parsing reports it.
std::string check_audio_choice(const std::string& choice);

// Opens the sink that `choice` names: "auto" (the default device, or silence and a notice when
// there is none), "none", or "wav:FILE" (mono 48 kHz in the format of FILE's extension: .wav,
// .flac, .ogg and every other that libsndfile writes). An unknown choice, a missing path, an
// extension libsndfile cannot write or a file that cannot be created is an error.
OpenedAudio open_audio(const std::string& choice, const AudioRequest& request = {});

// The silent sink: takes everything, renders nothing, paces nothing.
std::unique_ptr<platform::AudioSink> open_none_audio();

// A host library's message as one line (they may carry line breaks).
std::string one_line(std::string text);

// A sink that renders the speaker and hands each run of final samples to deliver().
class RenderedSink : public platform::AudioSink {
public:
    void speaker(std::uint64_t at_clocks, bool high) override { renderer_.speaker(at_clocks, high); }
    void render_to(std::uint64_t clocks) override;
    void finish(std::uint64_t clocks) override;

protected:
    RenderedSink() = default;
    // A sink that need not have every millisecond at once (a render's file) renders only when
    // this much virtual time has passed since it last did: the samples are the same however the
    // rendering is split, and there are far fewer calls.
    explicit RenderedSink(std::uint64_t render_every_clocks) : render_every_clocks_(render_every_clocks) {}

    virtual void deliver(const float* samples, std::size_t count) = 0;
    // After the last delivery: release the device or file.
    virtual void close() = 0;

private:
    SpeakerRenderer renderer_;
    std::vector<float> chunk_;
    std::uint64_t render_every_clocks_ = 0;
    std::uint64_t next_render_clocks_ = 0;
};

// A sound file, written beside its name; until it takes the name, a file of that name is left as
// it was, and a sink that never takes it leaves nothing behind.
enum class SoundFileMode {
    Live,   // takes the name with the first sound and grows as the session goes
    Whole,  // takes the name when finished with every write done, ending with the last sound
};
class SoundFileSink : public RenderedSink {
public:
    using RenderedSink::RenderedSink;
    virtual bool committed() const = 0;
    virtual const std::string& error() const = 0;  // what failed, or empty
};
// The samples of a sound file.
enum class SampleBits {
    Default,  // the format's own: 16-bit PCM where it has it (a lossy codec has its own)
    Pcm16,
    Pcm24,
    Float,  // 32-bit float, the renderer's own samples
};
struct SampleFormat {
    SampleBits bits = SampleBits::Default;
    bool dither = false;  // triangular dither where the samples are 16-bit; else rounded
};
// The format by the file's extension: every one the installed libsndfile writes (16-bit PCM
// where the format has it). An extension it cannot write is an error, never a WAV file under
// another name. A SoundFileMode::Whole file ends RENDER_END_SILENCE_FRAMES into the silence after
// its last sound.
std::unique_ptr<SoundFileSink> open_file_audio(const std::string& path, std::string& error,
                                               SoundFileMode mode = SoundFileMode::Live, SampleFormat samples = {});
// A WAV file (16-bit PCM unless `samples` asks for more) written to `fd` once finished, in
// SoundFileMode::Whole; `fd` may be a pipe. Until then it is held in an unnamed temporary file,
// so nothing is left behind. committed() is true once every byte went out; a failed write
// (EPIPE when the reader has gone, which needs SIGPIPE ignored) is error().
std::unique_ptr<SoundFileSink> open_stream_audio(int fd, std::string& error, SampleFormat samples = {});
// A sink that passes everything to `inner` on a thread of its own, in the same order, for a
// render into a file (nothing paced): the emulated PC runs on while `inner` renders. `inner`
// must outlive it; finish() returns once `inner` has finished.
std::unique_ptr<platform::AudioSink> hear_off_thread(platform::AudioSink& inner);
// The libsndfile format for `path` with `bits`, or 0 with `error` saying why and what it can write.
int sound_file_format(const std::string& path, std::string& error, SampleBits bits = SampleBits::Default);

}  // namespace host
