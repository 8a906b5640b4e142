// A sound file through libsndfile: a faithful recording of the session's virtual time.
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "host/audio/sinks.h"

namespace host {

using platform::AudioSink;

namespace {

// Samples are written in batches of this many frames (about 85 ms), so the file grows as it plays.
constexpr std::size_t WRITE_BATCH_FRAMES = 4096;

bool ends_with_nocase(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

int file_format_for(const std::string& path)
{
    if (ends_with_nocase(path, ".flac")) return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    if (ends_with_nocase(path, ".ogg")) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

class FileSink final : public RenderedSink {
public:
    FileSink(SNDFILE* file, std::string path) : file_(file), path_(std::move(path))
    {
        batch_.reserve(WRITE_BATCH_FRAMES * 2);
    }
    ~FileSink() override { close(); }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    double queued_seconds() const override { return 0.0; }
    bool paced_by_device() const override { return false; }

protected:
    void deliver(const float* samples, std::size_t count) override
    {
        batch_.insert(batch_.end(), samples, samples + count);
        if (batch_.size() >= WRITE_BATCH_FRAMES) write_batch();
    }

    void close() override
    {
        if (file_ == nullptr) return;
        write_batch();
        sf_close(file_);
        file_ = nullptr;
    }

private:
    void write_batch()
    {
        if (batch_.empty() || failed_) {
            batch_.clear();
            return;
        }
        const auto frames = static_cast<sf_count_t>(batch_.size());
        if (sf_write_float(file_, batch_.data(), frames) != frames) {
            // Standard error is the log file while the screen is up.
            std::fprintf(stderr, "VELMARO: writing the sound file '%s' failed: %s\n", path_.c_str(),
                         sf_strerror(file_));
            failed_ = true;
        }
        batch_.clear();
    }

    SNDFILE* file_ = nullptr;
    std::string path_;
    std::vector<float> batch_;
    bool failed_ = false;
};

} // namespace

OpenedAudio open_file_sink(const std::string& path)
{
    SF_INFO info = {};
    info.samplerate = static_cast<int>(SAMPLE_RATE_HZ);
    info.channels = 1;
    info.format = file_format_for(path);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return {.error = one_line("cannot write the sound file '" + path + "' (" + sf_strerror(nullptr) + ")")};
    // Floats beyond full scale clip instead of wrapping round; a WAV header that is kept up to
    // date leaves a playable file even when the session ends abruptly.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    }
    return {.sink = std::make_unique<FileSink>(file, path)};
}

} // namespace host
