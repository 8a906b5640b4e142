// The whole program rendering a ten-minute performance unpaced into a WAV file, beside `sox
// synth` making the same notes (square waves, the same pitches and lengths, the rests as
// silence) into a WAV file of the same format, both flushed to disk: the speed of each as a
// multiple of real time, and their ratio. Wall time and CPU time (every thread's, user and
// system; sox's from the kernel's account of the child). The performance is played twice, through the polling loops'
// fast path and through the literal loops, and once more rendered but not written, to show the file's share. Usage:
// velmaro_speed_vs_sox [MINUTES [--fast-only|--no-file]] (bench/speed_vs_sox.sh).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command_loop.h"
#include "core/startup.h"
#include "host/audio/sinks.h"
#include "host/common/pacing.h"
#include "host/system/file_system.h"
#include "platform/pc.h"
#include "platform/run_end.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Passes everything to the sound file and keeps the rising edges, from which sox's notes are made.
class TeeSink final : public platform::AudioSink {
public:
    explicit TeeSink(platform::AudioSink& file) : file_(file) {}
    void speaker(std::uint64_t at, bool high) override
    {
        if (high && recording) rises.push_back(at);
        file_.speaker(at, high);
    }
    void render_to(std::uint64_t clocks) override { file_.render_to(clocks); }
    double queued_seconds() const override { return 0; }
    bool paced_by_device() const override { return false; }
    void finish(std::uint64_t clocks) override { file_.finish(clocks); }
    bool recording = false;
    std::vector<std::uint64_t> rises;

private:
    platform::AudioSink& file_;
};

// A player who types the next key the moment the program asks for one, until the performance
// has lasted its time: notes of every octave, value and dynamics, now and then a rest.
class Player final : public platform::KeySource {
public:
    explicit Player(std::uint64_t length_clocks) : length_(length_clocks) {}
    void begin(std::uint64_t now)
    {
        start_ = now;
        started_ = true;
    }
    std::optional<platform::KeyEvent> poll(std::uint64_t) override
    {
        if (started_ || given_) return std::nullopt;
        given_ = true;  // one key cuts the start-up notice short
        return platform::KeyEvent{0, 'x'};
    }
    std::optional<platform::TimedKey> wait(std::uint64_t now) override
    {
        if (!started_ || now - start_ >= length_) return std::nullopt;
        static constexpr char NOTES[] = "\t1Q2WE4R5T6YU8I9OP-[=]\\\r";
        static constexpr char OCTAVES[] = "ASDFGH", TIMES[] = "XCCCV", DYNAMICS[] = "KL;'`";
        seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
        const auto r = static_cast<unsigned>(seed_ >> 33);
        char key = NOTES[r % 24];
        if (++count_ % 16 == 0)
            key = OCTAVES[(r >> 8) % 6];
        else if (count_ % 16 == 5)
            key = TIMES[(r >> 8) % 5];
        else if (count_ % 16 == 9)
            key = DYNAMICS[(r >> 8) % 5];
        else if (count_ % 16 == 13)
            key = ' ';
        return platform::TimedKey{platform::KeyEvent{0, static_cast<std::uint8_t>(key)}, now};
    }

private:
    std::uint64_t length_, start_ = 0, seed_ = 1, count_ = 0;
    bool started_ = false, given_ = false;
};

struct Rendered {
    double seconds_of_sound = 0, wall_seconds = 0, cpu_seconds = 0;
    std::vector<std::uint64_t> rises;
};

// Renders like the file sink but keeps nothing: the cost of the file apart.
class DiscardSink final : public host::RenderedSink {
public:
    double queued_seconds() const override { return 0; }
    bool paced_by_device() const override { return false; }

protected:
    void deliver(const float*, std::size_t) override {}
    void close() override {}
};

// The performance rendered into `wav` (or only rendered, with no file, when `wav` is empty).
Rendered render(const std::string& wav, std::uint64_t length_clocks, bool literal)
{
    std::string error;
    std::unique_ptr<platform::AudioSink> file;
    if (wav.empty())
        file = std::make_unique<DiscardSink>();
    else  // as velmaro render writes it: 16-bit, dithered, rendered and written off the PC's thread
        file = host::open_file_audio(wav, error, host::SoundFileMode::Whole, {host::SampleBits::Default, true});
    if (!file) {
        std::fprintf(stderr, "velmaro_speed_vs_sox: %s\n", error.c_str());
        std::exit(1);
    }
    const auto off_thread = host::hear_off_thread(*file);
    TeeSink sink(*off_thread);
    Player player(length_clocks);
    const auto pacer = host::make_pacer(sink, true);
    platform::Drives drives;
    host::PosixFileSystem files;
    // clang-format off
    platform::Pc pc(platform::HostPorts{
        .keys = player, .audio = sink, .pacer = *pacer, .drives = drives, .files = files, .literal_loops = literal});
    velmaro::Program program(pc);
    velmaro::start_up(program);
    while (pc.keys_buffered()) pc.keyboard_read();

    const std::uint64_t from = pc.now();
    player.begin(from);
    sink.recording = true;
    const auto wall = Clock::now();
    const std::clock_t cpu = std::clock();
    try {
        velmaro::command_loop(program);
    } catch (const platform::RunEnded&) {
    }
    // clang-format on
    pc.finish();
    Rendered r;
    r.cpu_seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    r.wall_seconds = std::chrono::duration<double>(Clock::now() - wall).count();
    r.seconds_of_sound = static_cast<double>(pc.now() - from) / platform::TIMER_HZ;
    r.rises = std::move(sink.rises);
    return r;
}

// The notes as sox synth effect chains: a run of rises at one spacing is a square wave of that
// period lasting the run; the gaps between runs are silence.
std::vector<std::string> sox_chains(const std::vector<std::uint64_t>& rises, std::size_t& notes)
{
    std::vector<std::string> out;
    auto seconds = [](std::uint64_t clocks) { return static_cast<double>(clocks) / platform::TIMER_HZ; };
    auto add = [&](const char* wave, double duration, double hz) {
        char text[96];
        std::snprintf(text, sizeof text, "synth %.6f %s %.4f", duration, wave, hz);
        if (!out.empty()) out.emplace_back(":");
        std::string chain(text);
        std::size_t start = 0;
        for (std::size_t i = 0; i <= chain.size(); ++i) {
            if (i == chain.size() || chain[i] == ' ') {
                out.push_back(chain.substr(start, i - start));
                start = i + 1;
            }
        }
    };
    // A gap shorter than a millisecond (the few clocks between one note and the next) is
    // given to the note before it: sox takes a length of no whole sample as "until the end".
    constexpr std::uint64_t SHORTEST_REST = platform::TIMER_HZ / 1000;
    struct Piece {
        std::uint64_t clocks, period;  // period 0: a rest
    };
    std::vector<Piece> pieces;
    notes = 0;
    std::size_t i = 0;
    std::uint64_t end_of_last = rises.empty() ? 0 : rises[0];
    while (i + 1 < rises.size()) {
        const std::uint64_t period = rises[i + 1] - rises[i];
        std::size_t j = i + 1;
        while (j + 1 < rises.size() && rises[j + 1] - rises[j] == period) ++j;
        const std::uint64_t gap = rises[i] - end_of_last;
        if (gap >= SHORTEST_REST)
            pieces.push_back({gap, 0});
        else if (!pieces.empty())
            pieces.back().clocks += gap;
        pieces.push_back({rises[j] + period - rises[i], period});
        ++notes;
        end_of_last = rises[j] + period;
        i = j + 1;
    }
    for (const Piece& p : pieces) {
        if (p.period == 0)
            add("sine", seconds(p.clocks), 0.0);
        else
            add("square", seconds(p.clocks), platform::TIMER_HZ / static_cast<double>(p.period));
    }
    return out;
}

struct Timed {
    double wall_seconds = 0, cpu_seconds = 0;
};

// sox's wall time (with its file flushed to disk, as ours is) and its own CPU time, user and system.
Timed run_sox(const std::vector<std::string>& chains, const std::string& wav)
{
    std::vector<std::string> args = {"sox", "-V1", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", wav};
    args.insert(args.end(), chains.begin(), chains.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto wall = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "velmaro_speed_vs_sox: cannot run sox (apt-get install sox)\n");
        std::exit(1);
    }
    int status = 0;
    rusage usage = {};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "velmaro_speed_vs_sox: sox failed\n");
        std::exit(1);
    }
    // Our sound file is flushed to disk before it takes its name; sox's is made as durable.
    const int fd = ::open(wav.c_str(), O_WRONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {std::chrono::duration<double>(Clock::now() - wall).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const auto length = static_cast<std::uint64_t>(minutes * 60.0 * platform::TIMER_HZ);
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string ours = (dir / ("velmaro-speed-" + std::to_string(::getpid()) + ".wav")).string();
    const std::string theirs = (dir / ("velmaro-speed-sox-" + std::to_string(::getpid()) + ".wav")).string();

    // For profiling: the fast path alone, into the file or (--no-file) rendered only.
    const std::string only = argc > 2 ? argv[2] : "";
    if (only == "--fast-only" || only == "--no-file") {
        const Rendered one = render(only == "--no-file" ? std::string() : ours, length, false);
        std::filesystem::remove(ours);
        std::printf("%.1f s of sound in %.3f s\n", one.seconds_of_sound, one.wall_seconds);
        return 0;
    }
    const Rendered fast = render(ours, length, false);
    const Rendered literal = render(ours, length, true);
    const Rendered unwritten = render("", length, false);
    std::size_t notes = 0;
    const std::vector<std::string> chains = sox_chains(fast.rises, notes);
    const Timed sox = run_sox(chains, theirs);
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);

    std::printf("performance: %.1f s of sound, %zu notes (rests between them as silence), 48 kHz 16-bit WAV\n",
                fast.seconds_of_sound, notes);
    auto line = [&](const char* who, double wall, double cpu) {
        std::printf("%-28s %8.3f s wall %8.3f s CPU   %8.0fx real time\n", who, wall, cpu,
                    fast.seconds_of_sound / wall);
    };
    line("velmaro, fast path", fast.wall_seconds, fast.cpu_seconds);
    line("velmaro, literal loops", literal.wall_seconds, literal.cpu_seconds);
    line("velmaro, fast path, no file", unwritten.wall_seconds, unwritten.cpu_seconds);
    line("sox synth, same notes", sox.wall_seconds, sox.cpu_seconds);
    std::printf("velmaro (fast path) is %.2fx as fast as sox; the fast path %.1fx the literal loops\n",
                sox.wall_seconds / fast.wall_seconds, literal.wall_seconds / fast.wall_seconds);
    return 0;
}
