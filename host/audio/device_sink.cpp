// The default audio device through SDL2: the program's samples go into a ring that SDL's audio
// thread empties a device buffer at a time; its consumption is the program's clock.
#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "host/audio/sinks.h"

namespace host {

using platform::AudioSink;

namespace {

constexpr float SILENCE = 1e-3f;          // 60 dB under full scale
constexpr std::size_t TAIL_SAMPLES = 48;  // the last millisecond the device took
// How long finish waits at most for the last queued sound to be heard.
constexpr auto DRAIN_LIMIT = std::chrono::milliseconds(200);
// How long opening waits for the audio thread's first buffer, to say what it runs as.
constexpr auto FIRST_BUFFER_LIMIT = std::chrono::milliseconds(500);
// The audio thread's real-time priority, where it may have one: any real-time priority comes
// before every ordinary thread; this is the sound servers' own range.
constexpr int AUDIO_THREAD_PRIORITY = 10;
constexpr int PROGRAM_THREAD_PRIORITY = 5;  // under the audio thread's
constexpr int PROGRAM_THREAD_NICE = -10;    // where real time is not to be had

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

// Samples from the program's thread to the audio thread, without a lock: one writes, one reads.
class SampleRing {
public:
    static constexpr std::size_t CAPACITY = 65536;  // 1.4 s, far over any lead

    // As many of `count` as there is room for; the rest is dropped (the pacer keeps it from
    // coming to that).
    void write(const float* samples, std::size_t count)
    {
        const std::uint64_t w = written_.load(std::memory_order_relaxed);
        const std::uint64_t r = read_.load(std::memory_order_acquire);
        count = std::min<std::size_t>(count, CAPACITY - static_cast<std::size_t>(w - r));
        copy_in(w, samples, count);
        written_.store(w + count, std::memory_order_release);
    }
    // Up to `count` samples into `out`, still held in the ring until consume(); how many there
    // were. What the reader does before it consumes them is seen by whoever sees the ring emptier.
    std::size_t peek(float* out, std::size_t count) const
    {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        const std::uint64_t w = written_.load(std::memory_order_acquire);
        count = std::min<std::size_t>(count, static_cast<std::size_t>(w - r));
        for (std::size_t done = 0; done < count;) {
            const std::size_t at = static_cast<std::size_t>((r + done) % CAPACITY);
            const std::size_t n = std::min(count - done, CAPACITY - at);
            std::copy_n(data_.data() + at, n, out + done);
            done += n;
        }
        return count;
    }
    void consume(std::size_t count)
    {
        read_.store(read_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    std::size_t size() const
    {
        return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                        read_.load(std::memory_order_acquire));
    }

private:
    void copy_in(std::uint64_t w, const float* samples, std::size_t count)
    {
        for (std::size_t done = 0; done < count;) {
            const std::size_t at = static_cast<std::size_t>((w + done) % CAPACITY);
            const std::size_t n = std::min(count - done, CAPACITY - at);
            std::copy_n(samples + done, n, data_.data() + at);
            done += n;
        }
    }

    std::vector<float> data_ = std::vector<float>(CAPACITY);
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
};

// What the audio thread asked for and what it got, said once in the log.
std::string ask_for_real_time()
{
    sched_param param = {};
    param.sched_priority = AUDIO_THREAD_PRIORITY;
    // Reset on fork, so that no child inherits it.
    const int refused = ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0 ? 0 : errno;
    // Else RealtimeKit, where the desktop has it (SDL asks it over D-Bus).
    const auto tid = static_cast<Sint64>(::syscall(SYS_gettid));
    if (refused != 0) SDL_LinuxSetThreadPriorityAndPolicy(tid, SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_RR);
    const int policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    sched_param got = {};
    ::sched_getparam(0, &got);
    if (policy == SCHED_FIFO || policy == SCHED_RR)
        return std::string("real-time (") + (policy == SCHED_FIFO ? "SCHED_FIFO" : "SCHED_RR") + ", priority " +
               std::to_string(got.sched_priority) + ")";
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return "normal scheduling at nice " + std::to_string(nice) + " (real-time refused: " + std::strerror(refused) + ")";
}

// The program's own thread renders what the device plays, and on a busy host an ordinary thread
// may be woken tens of milliseconds late, past any lead: it runs at a real-time priority under
// the audio thread's, where the system grants one. With the device it always sleeps once the
// lead is queued and blocks while it waits for a key, so it never holds a processor for long;
// where a limit on real-time CPU time is set (RealtimeKit sets one, and ends a thread that goes
// past it), it asks for nice -10 instead. Said in the log; given back as the device closes.
class ProgramThreadPriority {
public:
    ProgramThreadPriority()
    {
        ::sched_getparam(0, &param_);
        errno = 0;
        nice_ = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid_));
    }
    ProgramThreadPriority(const ProgramThreadPriority&) = delete;
    ProgramThreadPriority& operator=(const ProgramThreadPriority&) = delete;

    // What the thread got, for the log.
    std::string ask()
    {
        rlimit cpu = {};
        const bool limited = ::getrlimit(RLIMIT_RTTIME, &cpu) == 0 && cpu.rlim_cur != RLIM_INFINITY;
        std::string no_real_time = "real time not asked: a limit on its CPU time";
        if (!limited) {
            sched_param param = {};
            param.sched_priority = PROGRAM_THREAD_PRIORITY;
            // Reset on fork, so that neither a child nor a thread started later inherits it.
            if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) {
                changed_ = true;
                return "real-time (SCHED_FIFO, priority " + std::to_string(PROGRAM_THREAD_PRIORITY) + ")";
            }
            no_real_time = std::string("real-time refused: ") + std::strerror(errno);
        }
        const int refused = ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), PROGRAM_THREAD_NICE) == 0 ? 0 : errno;
        if (refused != 0) SDL_LinuxSetThreadPriorityAndPolicy(tid_, SDL_THREAD_PRIORITY_HIGH, SCHED_OTHER);
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid_));
        changed_ = nice != nice_;
        return "nice " + std::to_string(nice) + " (" + no_real_time +
               (nice > PROGRAM_THREAD_NICE ? std::string("; nice ") + std::to_string(PROGRAM_THREAD_NICE) + ": " +
                                                 std::strerror(refused)
                                           : std::string()) +
               ")";
    }
    // The thread's scheduling as it was, when called on that thread.
    void give_back()
    {
        if (!changed_ || static_cast<pid_t>(::syscall(SYS_gettid)) != tid_) return;
        ::sched_setscheduler(0, policy_, &param_);
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), nice_);
        changed_ = false;
    }

private:
    const pid_t tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
    const int policy_ = ::sched_getscheduler(0);  // with SCHED_RESET_ON_FORK, if it was set
    int nice_ = 0;
    sched_param param_ = {};
    bool changed_ = false;
};

class DeviceSink final : public RenderedSink {
public:
    DeviceSink() = default;
    ~DeviceSink() override { close(); }
    DeviceSink(const DeviceSink&) = delete;
    DeviceSink& operator=(const DeviceSink&) = delete;

    // Takes the device once SDL has opened it with this sink as its callback's user data.
    void start(SDL_AudioDeviceID device) { device_ = device; }
    // The scheduling the program's thread (the one opening the device) got, for the log.
    std::string raise_program_thread() { return program_thread_.ask(); }

    double queued_seconds() const override { return static_cast<double>(ring_.size()) / SAMPLE_RATE_HZ; }
    bool paced_by_device() const override { return true; }
    std::uint64_t underruns() const override { return underruns_.load(std::memory_order_relaxed); }

    // The scheduling the audio thread got, once it has run (or empty).
    std::string thread_scheduling(std::chrono::milliseconds wait) const
    {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (!scheduled_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return scheduled_.load(std::memory_order_acquire) ? scheduling_ : std::string();
    }

    // SDL's audio thread, once a device buffer.
    static void SDLCALL fill(void* self, Uint8* stream, int bytes)
    {
        static_cast<DeviceSink*>(self)->fill(reinterpret_cast<float*>(stream),
                                             static_cast<std::size_t>(bytes) / sizeof(float));
    }

protected:
    void deliver(const float* samples, std::size_t count) override
    {
        if (device_ != 0) ring_.write(samples, count);
    }

    void close() override
    {
        if (device_ == 0) return;
        // Let the tail of the sound play out rather than cut it off; the queue running dry
        // then is the end, not a fault.
        closing_.store(true, std::memory_order_relaxed);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(queued_seconds()) + DRAIN_LIMIT;
        while (ring_.size() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const QuietStderr quiet;
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
        program_thread_.give_back();
    }

private:
    void fill(float* out, std::size_t count)
    {
        if (!scheduled_.load(std::memory_order_relaxed)) {
            scheduling_ = ask_for_real_time();
            scheduled_.store(true, std::memory_order_release);
        }
        const std::size_t got = ring_.peek(out, count);
        std::fill(out + got, out + count, 0.0f);
        note_gap(out, got, count);
        ring_.consume(got);
    }

    // Short mid-sound: the device plays a gap, counted once the sound goes on after it (a sound
    // cut off at the end of the run, the exit's bell say, is no gap). The renderer's tail after
    // the last note takes a while to reach exact zeros; under SILENCE it is silence, and running
    // dry after it leaves nothing out.
    void note_gap(const float* out, std::size_t got, std::size_t count)
    {
        if (got > 0 && gap_) {
            gap_ = false;
            if (!closing_.load(std::memory_order_relaxed)) underruns_.fetch_add(1, std::memory_order_relaxed);
        }
        if (got < count) {
            gap_ = gap_ || sounding_;
            sounding_ = false;
            return;
        }
        const float* tail = out + (count > TAIL_SAMPLES ? count - TAIL_SAMPLES : 0);
        const float* end = out + count;
        sounding_ = std::any_of(tail, end, [](float s) { return std::fabs(s) > SILENCE; });
    }

    SDL_AudioDeviceID device_ = 0;
    ProgramThreadPriority program_thread_;
    SampleRing ring_;
    bool sounding_ = false;  // the audio thread's: the last sample it took was not silence
    bool gap_ = false;       // the audio thread's: it ran short mid-sound, and no sound came since
    std::atomic<bool> closing_{false};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<bool> scheduled_{false};
    std::string scheduling_;  // written by the audio thread before scheduled_
};

// The device, or no sink and SDL's reason.
OpenedAudio open_device(const AudioRequest& request)
{
    const QuietStderr quiet;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGTERM and SIGHUP are the program's
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "VELMARO");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {.error = SDL_GetError()};
    auto sink = std::make_unique<DeviceSink>();
    SDL_AudioSpec wanted = {};
    wanted.freq = static_cast<int>(SAMPLE_RATE_HZ);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = static_cast<Uint16>(request.buffer_frames);
    wanted.callback = DeviceSink::fill;
    wanted.userdata = sink.get();
    SDL_AudioSpec obtained = {};
    // The buffer may be what the device takes, not what was asked; SDL converts everything else.
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) {
        OpenedAudio failed = {.error = SDL_GetError()};
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return failed;
    }
    sink->start(device);
    SDL_PauseAudioDevice(device, 0);
    const char* driver = SDL_GetCurrentAudioDriver();
    std::string scheduling = sink->thread_scheduling(FIRST_BUFFER_LIMIT);
    if (scheduling.empty()) scheduling = "not yet running";
    const std::string program_priority = sink->raise_program_thread();
    const auto frames = static_cast<std::uint32_t>(obtained.samples);
    return {.sink = std::move(sink),
            .description = "the default device through SDL's " + std::string(driver != nullptr ? driver : "unknown") +
                           " driver, " + std::to_string(obtained.freq) + " Hz, " + std::to_string(frames) +
                           " frames a buffer" +
                           (frames != request.buffer_frames ? " (asked " + std::to_string(request.buffer_frames) + ")"
                                                            : std::string()) +
                           "; its thread " + scheduling + "; the program's thread " + program_priority,
            .device_buffer_frames = frames};
}

}  // namespace

OpenedAudio open_device_sink(const std::string& /*path*/, const AudioRequest& request)
{
    OpenedAudio device = open_device(request);
    if (device.sink) return device;
    // The reason is the host library's, often long: the log has it, the notice says what to do.
    return {.sink = open_none_audio(),
            .notice = "velmaro: no audio device, so no sound; --audio wav:FILE writes it to FILE",
            .description = one_line("no audio device (" + device.error + "): silent")};
}

}  // namespace host
