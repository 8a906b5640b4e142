// The real executable on an audio device, no hardware needed: velmaro runs in a pseudo-terminal
// with SDL's disk driver writing what the device plays into a FIFO (unbuffered, through
// unbuffered_fifo.cpp), which a thread here reads a device buffer at a time, stamping each as it
// arrives (as a sound card takes it).
//   latency: keys typed at random moments, each once the last note's sound is over and the
//            device's queue has run dry; for each, the time from the key written to the first
//            sounding buffer the device takes, plus that buffer's play-out: key to sound.
//   load:    keys typed ten at a time, 40 a second, for a minute, the program sounding without
//            a pause; the underruns the run's log counts.
// Either with --busy N: N processes spinning meanwhile (every core but one, say).
// Usage: velmaro_device_bench latency|load VELMARO [--keys N] [--seconds S] [--busy N] [-- OPTIONS]
// (bench/device_latency.sh, bench/device_load.sh).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;
constexpr double RATE_HZ = 48000.0;

double ms_since(Clock::time_point from, Clock::time_point to)
{
    return duration<double, std::milli>(to - from).count();
}

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "velmaro_device_bench: %s\n", why.c_str());
    std::exit(1);
}

// Processes that spin until killed (or until this one ends), standing in for a busy machine: at
// nice 10 they take every idle cycle yet leave the other work of a shared machine its share.
class Spinners {
public:
    explicit Spinners(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::setpriority(PRIO_PROCESS, 0, 10);
                volatile unsigned long n = 0;
                for (;;) n = n + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Spinners()
    {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;

private:
    std::vector<pid_t> pids_;
};

// What the device took: each buffer's arrival and whether it sounds.
struct Taken {
    Clock::time_point at;
    bool sounding = false;
};

class Device {
public:
    explicit Device(const std::string& fifo)
    {
        if (::mkfifo(fifo.c_str(), 0600) != 0) die("cannot make " + fifo);
        // Open for reading first, without waiting for the writer; then reads block.
        fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd_ < 0) die("cannot open " + fifo);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    }
    ~Device()
    {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        ::close(fd_);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Once the buffer's size is known: the reader, at real-time priority where it may have it,
    // so that its stamps are on time.
    void start(std::size_t frames)
    {
        frames_ = frames;
        reader_ = std::thread([this] { read_buffers(); });
        sched_param p = {};
        p.sched_priority = 20;
        real_time_ = ::pthread_setschedparam(reader_.native_handle(), SCHED_FIFO, &p) == 0;
    }
    std::vector<Taken> taken() const
    {
        const std::lock_guard lock(mutex_);
        return taken_;
    }
    bool real_time() const { return real_time_; }

private:
    void read_buffers()
    {
        std::vector<float> buffer(frames_);
        const std::size_t bytes = frames_ * sizeof(float);
        pollfd pfd = {fd_, POLLIN, 0};
        while (!stop_) {
            if (::poll(&pfd, 1, 50) <= 0) continue;
            std::size_t got = 0;
            while (got < bytes) {
                const ssize_t n = ::read(fd_, reinterpret_cast<char*>(buffer.data()) + got, bytes - got);
                if (n <= 0) return;  // the writer has gone
                got += static_cast<std::size_t>(n);
            }
            const auto at = Clock::now();
            const bool sounding =
                std::any_of(buffer.begin(), buffer.end(), [](float s) { return std::fabs(s) > 1e-3f; });
            const std::lock_guard lock(mutex_);
            taken_.push_back({at, sounding});
        }
    }

    int fd_ = -1;
    std::size_t frames_ = 0;
    std::atomic<bool> stop_{false};
    bool real_time_ = false;
    mutable std::mutex mutex_;
    std::vector<Taken> taken_;
    std::thread reader_;
};

// velmaro in a pseudo-terminal of 80x25, its screen drained as a terminal emulator would.
class Program {
public:
    Program(const std::string& exe, const std::vector<std::string>& options, const std::string& dir,
            const std::string& fifo, const std::string& unbuffered)
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) die("no pseudo-terminal");
        const std::string slave_name = ::ptsname(master_);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setsid();
            const int slave = ::open(slave_name.c_str(), O_RDWR);
            winsize size = {};
            size.ws_row = 25;
            size.ws_col = 80;
            ::ioctl(slave, TIOCSWINSZ, &size);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            const int err = ::open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 2);
            ::setenv("LD_PRELOAD", unbuffered.c_str(), 1);
            ::setenv("SDL_AUDIODRIVER", "disk", 1);
            ::setenv("SDL_DISKAUDIOFILE", fifo.c_str(), 1);
            ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
            ::setenv("TERM", "xterm-256color", 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(exe.c_str()));
            static char audio[] = "--audio", automatic[] = "auto";
            argv.push_back(audio);
            argv.push_back(automatic);
            for (const std::string& o : options) argv.push_back(const_cast<char*>(o.c_str()));
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        drain_ = std::thread([this] {
            char buffer[65536];
            pollfd fd = {master_, POLLIN, 0};
            while (!stop_) {
                if (::poll(&fd, 1, 20) > 0 && ::read(master_, buffer, sizeof buffer) <= 0) break;
            }
        });
        // A terminal that reads late holds up the program's writes, and with them its sound: this
        // one reads at real-time priority where it may.
        sched_param p = {};
        p.sched_priority = 20;
        ::pthread_setschedparam(drain_.native_handle(), SCHED_FIFO, &p);
    }
    ~Program()
    {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        stop_ = true;
        drain_.join();
        ::close(master_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The moment just before the key went to the terminal.
    Clock::time_point type(const std::string& keys) const
    {
        const auto at = Clock::now();
        if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) die("cannot type");
        return at;
    }
    // Ctrl-C, then Y; true when it left within a few seconds.
    bool leave()
    {
        type("\x03");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        type("y");
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::atomic<bool> stop_{false};
    std::thread drain_;
};

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The log's line on the device, once the program has written it.
std::string device_line(const std::string& log)
{
    for (int i = 0; i < 200; ++i) {
        const std::string text = read_text(log);
        const auto at = text.find(": audio auto: ");
        if (at != std::string::npos) return text.substr(at + 14, text.find('\n', at) - at - 14);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    die("the log " + log + " says nothing of the device");
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(
        std::min<double>(static_cast<double>(v.size() - 1), std::round(p * static_cast<double>(v.size() - 1))));
    return v[i];
}

// Waits until the device has taken nothing but silence for `quiet_ms`.
void wait_for_silence(const Device& device, double quiet_ms)
{
    for (int i = 0; i < 400; ++i) {
        const auto taken = device.taken();
        const auto now = Clock::now();
        const auto last_sound = std::find_if(taken.rbegin(), taken.rend(), [](const Taken& t) { return t.sounding; });
        if (last_sound == taken.rend() || ms_since(last_sound->at, now) >= quiet_ms) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct Args {
    std::string mode, exe;
    int keys = 150;
    int seconds = 60;
    int busy = 0;
    std::vector<std::string> options;
};

Args parse(int argc, char** argv)
{
    if (argc < 3)
        die("usage: velmaro_device_bench latency|load VELMARO [--keys N] [--seconds S] [--busy N] [-- OPTIONS]");
    Args a;
    a.mode = argv[1];
    a.exe = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) a.options.emplace_back(argv[i]);
        } else if (i + 1 < argc && arg == "--keys") {
            a.keys = std::atoi(argv[++i]);
        } else if (i + 1 < argc && arg == "--seconds") {
            a.seconds = std::atoi(argv[++i]);
        } else if (i + 1 < argc && arg == "--busy") {
            a.busy = std::atoi(argv[++i]);
        } else {
            die("unknown argument " + arg);
        }
    }
    if (a.mode != "latency" && a.mode != "load") die("the mode is latency or load");
    return a;
}

}  // namespace

int main(int argc, char** argv)
{
    const Args args = parse(argc, argv);
    char dir_template[] = "/tmp/velmaro-device-XXXXXX";
    if (::mkdtemp(dir_template) == nullptr) die("no temporary directory");
    const std::string dir = dir_template;
    const std::string fifo = dir + "/device.fifo";
    int status = 0;
    {
        Device device(fifo);
        // Beside this executable: the library that unbuffers the disk driver's file.
        const std::string unbuffered =
            (std::filesystem::canonical("/proc/self/exe").parent_path() / "libvelmaro_unbuffered_fifo.so").string();
        if (!std::filesystem::exists(unbuffered)) die(unbuffered + " is missing");
        Program program(args.exe, args.options, dir, fifo, unbuffered);
        const std::string line = device_line(dir + "/velmaro/velmaro.log");
        std::smatch m;
        if (!std::regex_search(line, m, std::regex("([0-9]+) frames a buffer"))) die("no buffer size in: " + line);
        const auto frames = static_cast<std::size_t>(std::stoul(m[1]));
        device.start(frames);
        const double buffer_ms = 1000.0 * static_cast<double>(frames) / RATE_HZ;
        std::printf("device: %s\nstamps: %s\n", line.c_str(),
                    device.real_time() ? "at real-time priority" : "at normal priority (no real-time allowed)");

        // The notice cut short, sixteenth notes at the top tempo.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        program.type("x");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        program.type("Z" + std::string(60, '>'));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Spinners busy(args.busy);

        if (args.mode == "latency") {
            std::mt19937_64 random(7);
            std::vector<double> latencies;
            for (int k = 0; k < args.keys; ++k) {
                // Past the program's 250 ms of sound after a note, and the queue run dry after it.
                wait_for_silence(device, 400.0);
                std::this_thread::sleep_for(
                    std::chrono::microseconds(random() % static_cast<std::uint64_t>(3000 * buffer_ms)));
                const auto typed = program.type("Q");
                for (int i = 0; i < 300; ++i) {
                    const auto taken = device.taken();
                    const auto first = std::find_if(taken.begin(), taken.end(),
                                                    [&](const Taken& t) { return t.sounding && t.at > typed; });
                    if (first != taken.end()) {
                        latencies.push_back(ms_since(typed, first->at) + buffer_ms);
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            const auto taken = device.taken();
            std::vector<double> spacing;
            for (std::size_t i = 1; i < taken.size(); ++i) spacing.push_back(ms_since(taken[i - 1].at, taken[i].at));
            const double best = 0.5 * percentile(spacing, 0.5) + buffer_ms;
            const double median = percentile(latencies, 0.5), p99 = percentile(latencies, 0.99);
            std::printf("keys: %zu of %d heard; busy processes: %d\n", latencies.size(), args.keys, args.busy);
            std::printf("buffer: %zu frames, %.2f ms; the device takes one every %.2f ms (median), %.2f ms (99th "
                        "percentile)\n",
                        frames, buffer_ms, percentile(spacing, 0.5), percentile(spacing, 0.99));
            std::printf("key to sound: median %.2f ms, 99th percentile %.2f ms, min %.2f, max %.2f\n", median, p99,
                        percentile(latencies, 0.0), percentile(latencies, 1.0));
            std::printf("best possible average (half a take's spacing, then a buffer's play-out): %.2f ms; "
                        "median %+.0f %% of it, 99th percentile %.2fx it\n",
                        best, 100.0 * (median / best - 1.0), p99 / best);
        } else {
            const auto until = Clock::now() + std::chrono::seconds(args.seconds);
            while (Clock::now() < until) {
                program.type("QWERTYUIOP");
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            wait_for_silence(device, 300.0);
        }
        if (!program.leave()) {
            std::printf("the program did not leave\n");
            status = 1;
        }
    }
    const std::string log = read_text(dir + "/velmaro/velmaro.log");
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);)
        if (l.find("queue empty") != std::string::npos || l.find("lead") != std::string::npos)
            std::printf("log: %s\n", l.c_str());
    std::filesystem::remove_all(dir);
    return status;
}
