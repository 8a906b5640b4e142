#include "host/audio/sinks.h"

namespace host {

using platform::AudioSink;

namespace {

constexpr const char* FILE_PREFIX = "wav:";

// Host libraries' messages may carry line breaks; a notice is one line.
std::string one_line(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

class NoneSink final : public AudioSink {
public:
    void speaker(std::uint64_t, bool) override {}
    void render_to(std::uint64_t) override {}
    double queued_seconds() const override { return 0.0; }
    bool paced_by_device() const override { return false; }
    void finish(std::uint64_t) override {}
};

} // namespace

void RenderedSink::render_to(std::uint64_t clocks)
{
    chunk_.clear();
    renderer_.render_to(clocks, chunk_);
    if (!chunk_.empty()) deliver(chunk_.data(), chunk_.size());
}

void RenderedSink::finish(std::uint64_t clocks)
{
    if (renderer_.finished()) return;
    chunk_.clear();
    renderer_.finish(clocks, chunk_);
    if (!chunk_.empty()) deliver(chunk_.data(), chunk_.size());
    close();
}

std::unique_ptr<AudioSink> open_none_audio()
{
    return std::make_unique<NoneSink>();
}

std::unique_ptr<AudioSink> open_audio(const std::string& choice, std::string& notice)
{
    notice.clear();
    std::string error;
    if (choice == "auto") {
        if (auto device = open_device_audio(error)) return device;
        notice = one_line("VELMARO: no audio device (" + error + "); running silent.");
        return open_none_audio();
    }
    if (choice == "none") return open_none_audio();
    if (choice.starts_with(FILE_PREFIX)) {
        const std::string path = choice.substr(std::string(FILE_PREFIX).size());
        if (path.empty()) {
            notice = "--audio wav: needs a file name, as in wav:session.wav";
            return nullptr;
        }
        if (auto file = open_file_audio(path, error)) return file;
        notice = one_line("cannot write the sound file '" + path + "' (" + error + ")");
        return nullptr;
    }
    notice = one_line("unknown audio choice '" + choice + "' (use auto, none or wav:FILE)");
    return nullptr;
}

} // namespace host
