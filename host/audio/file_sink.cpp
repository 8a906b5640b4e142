// A sound file through libsndfile: a faithful recording of the session's virtual time, written
// beside its name and given the name once the program runs (a session) or once it is whole (a
// render), or made whole aside and then written to a stream (a render to standard output).
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "host/audio/handoff.h"
#include "host/audio/sinks.h"
#include "host/common/quantiser.h"
#include "host/system/signals.h"
#include "host/system/temp_files.h"

namespace host {

using platform::AudioSink;

namespace {

// A session's samples are written in batches of this many frames (about 85 ms), a render's in
// larger ones (1.4 s: fewer, larger writes cost the kernel less).
constexpr std::size_t WRITE_BATCH_FRAMES = 4096;
constexpr std::size_t WHOLE_BATCH_FRAMES = 65536;
constexpr std::size_t FLUSH_EVERY_FRAMES = 32 * WHOLE_BATCH_FRAMES;  // 4 MB of 16-bit samples
// A whole file (a render's) is rendered a batch at a time, not every virtual millisecond.
constexpr std::uint64_t WHOLE_RENDER_CLOCKS = WRITE_BATCH_FRAMES * platform::TIMER_HZ / SAMPLE_RATE_HZ;

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string extension_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lower(path.substr(dot + 1));
}

bool writable(int format)
{
    SF_INFO info = {};
    info.samplerate = static_cast<int>(SAMPLE_RATE_HZ);
    info.channels = 1;
    info.format = format;
    return sf_format_check(&info) == SF_TRUE;
}

// The names libsndfile gives its containers do not cover its codecs: these extensions name one.
struct NamedFormat {
    const char* extension;
    int format;
};
// clang-format off
constexpr NamedFormat CODEC_EXTENSIONS[] = {
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
};
// clang-format on

// A sample encoding for the container `major`: 16-bit PCM where it can, else the first it writes.
int with_subtype(int major)
{
    if (writable(major | SF_FORMAT_PCM_16)) return major | SF_FORMAT_PCM_16;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO sub = {};
        sub.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &sub, sizeof sub);
        if (writable(major | sub.format)) return major | sub.format;
    }
    return 0;
}

std::vector<std::pair<std::string, int>> writable_formats()
{
    std::vector<std::pair<std::string, int>> out;
    for (const NamedFormat& f : CODEC_EXTENSIONS)
        if (writable(f.format)) out.emplace_back(f.extension, f.format);
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO major = {};
        major.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
        const int format = with_subtype(major.format);
        if (format == 0) continue;
        if (std::none_of(out.begin(), out.end(), [&](const auto& f) { return f.first == major.extension; }))
            out.emplace_back(major.extension, format);
    }
    return out;
}

// libsndfile's subtype for `bits`, and how errors name it.
int subtype_of(SampleBits bits)
{
    switch (bits) {
    case SampleBits::Pcm16: return SF_FORMAT_PCM_16;
    case SampleBits::Pcm24: return SF_FORMAT_PCM_24;
    case SampleBits::Float: return SF_FORMAT_FLOAT;
    case SampleBits::Default: break;
    }
    return 0;
}
const char* bits_name(SampleBits bits)
{
    switch (bits) {
    case SampleBits::Pcm16: return "16-bit";
    case SampleBits::Pcm24: return "24-bit";
    case SampleBits::Float: return "float";
    case SampleBits::Default: break;
    }
    return "";
}

// How the samples go to libsndfile: as our own integers where the file holds 16 or 24 bits, so
// that rounding and dither are ours; otherwise as floats, for libsndfile to encode.
enum class Encoding { Pcm16, Pcm24, Float };
Encoding encoding_of(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16: return Encoding::Pcm16;
    case SF_FORMAT_PCM_24: return Encoding::Pcm24;
    default: return Encoding::Float;
    }
}

// Writes all of `size` bytes to `fd`; false with errno set otherwise.
bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The whole of the file open as `from`, from its start, to `to`; empty or why it failed.
std::string copy_file(int from, int to)
{
    if (::lseek(from, 0, SEEK_SET) != 0) return std::strerror(errno);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (n == 0) return {};
        if (!write_all(to, buffer.data(), static_cast<std::size_t>(n))) return std::strerror(errno);
    }
}

// An unnamed file in the temporary directory, gone when closed; -1 with errno set otherwise.
int unnamed_temp_file()
{
    const std::string dir = temporary_directory();
#ifdef O_TMPFILE
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
    std::string path = dir + "/velmaro-render.XXXXXX";
    const int named = ::mkstemp(path.data());
    if (named >= 0) ::unlink(path.c_str());
    return named;
}

class FileSink final : public SoundFileSink {
public:
    // `path` empty: the whole file goes to `stream_fd` once finished (it may be a pipe).
    FileSink(SNDFILE* file, int fd, std::string temp_path, std::string path, SoundFileMode mode, Encoding encoding,
             bool dither, int stream_fd = -1)
        : SoundFileSink(mode == SoundFileMode::Whole ? WHOLE_RENDER_CLOCKS : 0), file_(file), fd_(fd),
          temp_path_(std::move(temp_path)), path_(std::move(path)), mode_(mode), encoding_(encoding),
          quantiser_(dither), stream_fd_(stream_fd)
    {
        batch_.reserve(batch_frames() * 2);
        if (mode_ == SoundFileMode::Whole)
            writer_ = std::make_unique<Handoff<std::vector<float>>>(
                [this](std::vector<float>& batch) { encode_and_write(batch); });
    }
    ~FileSink() override
    {
        writer_.reset();  // its writes done before the file closes
        if (file_) sf_close(file_);
        if (fd_ >= 0) ::close(fd_);
        if (!committed_ && !temp_path_.empty()) {
            std::remove(temp_path_.c_str());
            forget_temp_file(temp_path_);
        }
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    double queued_seconds() const override { return 0.0; }
    bool paced_by_device() const override { return false; }
    bool committed() const override { return committed_; }
    const std::string& error() const override { return error_; }

protected:
    void deliver(const float* samples, std::size_t count) override
    {
        if (mode_ == SoundFileMode::Live) {
            // The program runs: the file takes its name now and grows as the session goes.
            if (!committed_) take_name();
            batch_.insert(batch_.end(), samples, samples + count);
        } else {
            // Silence is held back until sound follows it, so that the file ends with the sound.
            std::size_t sound = count;
            while (sound > 0 && samples[sound - 1] == 0.0f) --sound;
            if (sound == 0) {
                held_zeros_ += count;
                return;
            }
            batch_.insert(batch_.end(), held_zeros_, 0.0f);
            batch_.insert(batch_.end(), samples, samples + sound);
            held_zeros_ = count - sound;
        }
        if (batch_.size() >= batch_frames()) write_batch();
    }

    void close() override
    {
        if (file_ == nullptr) return;
        if (mode_ == SoundFileMode::Whole)
            batch_.insert(batch_.end(), std::min(held_zeros_, RENDER_END_SILENCE_FRAMES), 0.0f);
        write_batch();
        if (writer_) writer_->finish();
        if (sf_close(file_) != 0 && error_.empty()) error_ = "the sound file could not be completed";
        file_ = nullptr;
        if (stream_fd_ >= 0) {
            if (error_.empty()) error_ = copy_file(fd_, stream_fd_);
            ::close(fd_);
            fd_ = -1;
            committed_ = error_.empty();
            return;
        }
        if (error_.empty() && ::fsync(fd_) != 0) error_ = std::strerror(errno);
        if (!committed_) take_name();  // while it is open, and so locked
        if (::close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
        fd_ = -1;
        // Standard error is the log file while the screen is up; a render's caller reports it.
        if (!error_.empty() && mode_ == SoundFileMode::Live)
            std::fprintf(stderr, "velmaro: %s: %s\n", path_.c_str(), error_.c_str());
    }

private:
    std::size_t batch_frames() const { return mode_ == SoundFileMode::Whole ? WHOLE_BATCH_FRAMES : WRITE_BATCH_FRAMES; }

    void take_name()
    {
        if (error_.empty() && !rename_into_place(temp_path_, path_)) error_ = std::strerror(errno);
        committed_ = error_.empty();
    }

    void write_batch()
    {
        if (batch_.empty()) return;
        if (writer_) {
            writer_->push(batch_);
        } else {
            encode_and_write(batch_);
            batch_.clear();
        }
    }

    // On the writer's thread for a whole file: until it finishes, nothing else touches the
    // file, the quantiser, the encoded batches or the error.
    void encode_and_write(const std::vector<float>& batch)
    {
        if (!error_.empty()) return;
        const auto frames = static_cast<sf_count_t>(batch.size());
        sf_count_t written = 0;
        switch (encoding_) {
        case Encoding::Pcm16:
            pcm16_batch_.resize(batch.size());
            quantiser_.to_pcm16(batch.data(), batch.size(), pcm16_batch_.data());
            written = sf_write_short(file_, pcm16_batch_.data(), frames);
            break;
        case Encoding::Pcm24:
            pcm24_batch_.resize(batch.size());
            quantiser_.to_pcm24(batch.data(), batch.size(), pcm24_batch_.data());
            written = sf_write_int(file_, pcm24_batch_.data(), frames);
            break;
        case Encoding::Float: written = sf_write_float(file_, batch.data(), frames); break;
        }
        if (written != frames) error_ = sf_strerror(file_);
#ifdef SYNC_FILE_RANGE_WRITE
        // A file that is flushed to disk at the end goes to disk as it is written (its writing
        // back started every few megabytes), so that the flush has little left to wait for.
        unflushed_frames_ += batch.size();
        if (stream_fd_ < 0 && mode_ == SoundFileMode::Whole && unflushed_frames_ >= FLUSH_EVERY_FRAMES) {
            ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
            unflushed_frames_ = 0;
        }
#endif
    }

    SNDFILE* file_ = nullptr;
    int fd_ = -1;
    std::string temp_path_;
    std::string path_;
    SoundFileMode mode_ = SoundFileMode::Live;
    std::vector<float> batch_;
    Encoding encoding_ = Encoding::Pcm16;
    Quantiser quantiser_;
    std::vector<std::int16_t> pcm16_batch_;
    std::vector<std::int32_t> pcm24_batch_;
    std::size_t held_zeros_ = 0;
    std::size_t unflushed_frames_ = 0;  // written since the disk was last asked to take them
    int stream_fd_ = -1;
    std::string error_;
    bool committed_ = false;
    // A whole file's batches are encoded and written on a thread of their own, while the program
    // goes on; last, so that it goes first.
    std::unique_ptr<Handoff<std::vector<float>>> writer_;
};

}  // namespace

int sound_file_format(const std::string& path, std::string& error, SampleBits bits)
{
    const std::string extension = extension_of(path);
    const auto formats = writable_formats();
    for (const auto& [name, format] : formats) {
        if (name != extension) continue;
        if (bits == SampleBits::Default) return format;
        const int with_bits = (format & SF_FORMAT_TYPEMASK) | subtype_of(bits);
        if (writable(with_bits)) return with_bits;
        error = "libsndfile cannot write " + std::string(bits_name(bits)) + " ." + extension + " files";
        return 0;
    }
    std::string names;
    for (const auto& [name, format] : formats) names += (names.empty() ? "" : " ") + name;
    error = (extension.empty() ? std::string("a sound file needs an extension")
                               : "libsndfile cannot write ." + extension + " files") +
            " (it writes: " + names + ")";
    return 0;
}

std::unique_ptr<SoundFileSink> open_file_audio(const std::string& path, std::string& error, SoundFileMode mode,
                                               SampleFormat samples)
{
    SF_INFO info = {};
    info.samplerate = static_cast<int>(SAMPLE_RATE_HZ);
    info.channels = 1;
    info.format = sound_file_format(path, error, samples.bits);
    if (info.format == 0) return nullptr;
    std::string temp;
    const int fd = create_temp_file(directory_of(path), temp);  // locked, guarded, the mode of any new file
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        error = sf_strerror(nullptr);
        ::close(fd);
        std::remove(temp.c_str());
        forget_temp_file(temp);
        return nullptr;
    }
    // Floats beyond full scale clip instead of wrapping round; a live WAV header that is kept up
    // to date leaves a playable file even when the session ends abruptly.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (mode == SoundFileMode::Live && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
        sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return std::make_unique<FileSink>(file, fd, temp, path, mode, encoding_of(info.format), samples.dither);
}

std::unique_ptr<SoundFileSink> open_stream_audio(int fd, std::string& error, SampleFormat samples)
{
    // libsndfile cannot write a WAV file to a pipe (its header holds the lengths): the file is
    // made whole in an unnamed temporary file, then copied out.
    const int temp = unnamed_temp_file();
    if (temp < 0) {
        error = std::string("no temporary file for the sound: ") + std::strerror(errno);
        return nullptr;
    }
    SF_INFO info = {};
    info.samplerate = static_cast<int>(SAMPLE_RATE_HZ);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (samples.bits == SampleBits::Default ? SF_FORMAT_PCM_16 : subtype_of(samples.bits));
    SNDFILE* file = sf_open_fd(temp, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        error = sf_strerror(nullptr);
        ::close(temp);
        return nullptr;
    }
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return std::make_unique<FileSink>(file, temp, std::string{}, std::string{}, SoundFileMode::Whole,
                                      encoding_of(info.format), samples.dither, fd);
}

OpenedAudio open_file_sink(const std::string& path, const AudioRequest& /*request*/)
{
    std::string error;
    if (!sound_file_format(path, error)) return {.error = one_line(path + ": " + error), .usage = true};
    auto sink = open_file_audio(path, error, SoundFileMode::Live);
    if (!sink) return {.error = one_line(path + ": " + error)};
    return {.sink = std::move(sink), .description = "the sound file " + path};
}

}  // namespace host
