// The default audio device through SDL2's queue: the device's consumption is the program's clock.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "host/audio/sinks.h"

namespace host {

using platform::AudioSink;

namespace {

constexpr int DEVICE_BUFFER_FRAMES = 256;  // about 5 ms at 48 kHz
constexpr float SILENCE = 1e-3f;           // 60 dB under full scale
constexpr std::size_t TAIL_SAMPLES = 48;   // the last millisecond handed over
// How long finish waits at most for the last queued sound to be heard.
constexpr auto DRAIN_LIMIT = std::chrono::milliseconds(200);

// The sound libraries under SDL (ALSA's among them) write their complaints to standard error,
// which is the user's terminal at start-up: send them to /dev/null for the duration.
class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
        if (null_fd >= 0) ::close(null_fd);
    }
    ~QuietStderr()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

class DeviceSink final : public RenderedSink {
public:
    explicit DeviceSink(SDL_AudioDeviceID device) : device_(device) {}
    ~DeviceSink() override { close(); }
    DeviceSink(const DeviceSink&) = delete;
    DeviceSink& operator=(const DeviceSink&) = delete;

    double queued_seconds() const override
    {
        if (device_ == 0) return 0.0;
        return static_cast<double>(SDL_GetQueuedAudioSize(device_)) / (sizeof(float) * SAMPLE_RATE_HZ);
    }
    bool paced_by_device() const override { return true; }
    std::uint64_t underruns() const override { return underruns_; }

protected:
    void deliver(const float* samples, std::size_t count) override
    {
        if (device_ == 0 || count == 0) return;
        // Only we fill the queue: if it ran dry since the last delivery, it is empty now, and
        // if that delivery did not end in silence, the device had nothing to play mid-sound.
        if (sounding_ && SDL_GetQueuedAudioSize(device_) == 0) ++underruns_;
        SDL_QueueAudio(device_, samples, static_cast<Uint32>(count * sizeof(float)));
        // The renderer's tail after the last note takes a while to reach exact zeros: under
        // SILENCE it is silence, and the queue running dry after it leaves nothing out.
        const float* tail = samples + (count > TAIL_SAMPLES ? count - TAIL_SAMPLES : 0);
        sounding_ = std::any_of(tail, samples + count, [](float s) { return std::fabs(s) > SILENCE; });
    }

    void close() override
    {
        if (device_ == 0) return;
        // Let the tail of the sound play out rather than cut it off.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(queued_seconds()) + DRAIN_LIMIT;
        while (SDL_GetQueuedAudioSize(device_) > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const QuietStderr quiet;
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
    }

private:
    SDL_AudioDeviceID device_ = 0;
    bool sounding_ = false;  // the last sample handed over was not silence
    std::uint64_t underruns_ = 0;
};

// The device, or no sink and SDL's reason.
OpenedAudio open_device()
{
    const QuietStderr quiet;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGTERM and SIGHUP are the program's
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "VELMARO");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {.error = SDL_GetError()};
    SDL_AudioSpec wanted = {};
    wanted.freq = static_cast<int>(SAMPLE_RATE_HZ);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = DEVICE_BUFFER_FRAMES;
    wanted.callback = nullptr;  // queue mode
    SDL_AudioSpec obtained = {};
    // No changes allowed: SDL converts to whatever the device really takes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        OpenedAudio failed = {.error = SDL_GetError()};
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return failed;
    }
    SDL_PauseAudioDevice(device, 0);
    const char* driver = SDL_GetCurrentAudioDriver();
    return {.sink = std::make_unique<DeviceSink>(device),
            .description = "the default device through SDL's " + std::string(driver != nullptr ? driver : "unknown") +
                           " driver, " + std::to_string(obtained.freq) + " Hz, " + std::to_string(obtained.samples) +
                           " frames a buffer"};
}

}  // namespace

OpenedAudio open_device_sink(const std::string& /*path*/)
{
    OpenedAudio device = open_device();
    if (device.sink) return device;
    // The reason is the host library's, often long: the log has it, the notice says what to do.
    return {.sink = open_none_audio(),
            .notice = "velmaro: no audio device, so no sound; --audio wav:FILE writes it to FILE",
            .description = one_line("no audio device (" + device.error + "): silent")};
}

}  // namespace host
