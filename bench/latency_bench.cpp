// Key-to-sound latency over the real path: a key typed into a pseudo-terminal while the program
// waits in the command loop, read and decoded by the terminal adapter, the note played by the
// whole program on the emulated PC with the screen drawn by the terminal adapter through
// ncurses (onto the pseudo-terminal, drained by a thread as a terminal emulator would), to the
// first rendered sample of its note handed to the sound sink. Reported as counters over the keys
// of a run: the median and 99th percentile from the key typed, and from the key read.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "controls/controls.h"
#include "core/command_loop.h"
#include "core/startup.h"
#include "engine/runner.h"
#include "host/audio/sinks.h"
#include "host/system/file_system.h"
#include "host/common/pacing.h"
#include "host/terminal/terminal.h"
#include "platform/pc.h"
#include "platform/run_end.h"
#include "tests/pseudo_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int KEYS_PER_RUN = 1000;
constexpr char TUNE[] = "\tQWERTYUIOP[]\r";     // the white keys, round and round

// Renders the speaker like any sound sink and notes when the first sample of the note that
// follows a key goes out.
class TimingSink final : public host::RenderedSink {
public:
    void key_typed()
    {
        typed_at_ = Clock::now();
        waiting_ = true;
        rise_sample_.reset();
    }
    void key_read() { read_at_ = Clock::now(); }
    void speaker(std::uint64_t at_clocks, bool high) override
    {
        if (waiting_ && high && !rise_sample_) rise_sample_ = at_clocks * host::SAMPLE_RATE_HZ / platform::TIMER_HZ;
        host::RenderedSink::speaker(at_clocks, high);
    }
    double queued_seconds() const override { return 0.0; }
    bool paced_by_device() const override { return false; }

    std::vector<double> latencies_us;  // from the key typed into the pseudo-terminal
    std::vector<double> from_read_us;  // from the terminal adapter handing the key over

protected:
    void deliver(const float*, std::size_t count) override
    {
        delivered_ += count;
        if (waiting_ && rise_sample_ && delivered_ > *rise_sample_) {
            const auto now = Clock::now();
            latencies_us.push_back(std::chrono::duration<double, std::micro>(now - typed_at_).count());
            from_read_us.push_back(std::chrono::duration<double, std::micro>(now - read_at_).count());
            waiting_ = false;
        }
    }
    void close() override {}

private:
    Clock::time_point typed_at_ = {}, read_at_ = {};
    bool waiting_ = false;
    std::optional<std::uint64_t> rise_sample_ = {};
    std::uint64_t delivered_ = 0;
};

// The player: each time the program blocks for a key, after `gap` of real time (listening to
// the note before), types the next key into the terminal; the terminal adapter reads it. During
// start-up one key cuts the notice short.
class Player final : public platform::KeySource {
public:
    Player(host::Terminal& terminal, const velmaro::test::PseudoTerminal& pty, TimingSink& sink,
           std::chrono::microseconds gap)
        : terminal_(terminal), pty_(pty), sink_(sink), gap_(gap)
    {}
    std::optional<platform::KeyEvent> poll(std::uint64_t now) override
    {
        if (starting_) {
            starting_ = false;
            return platform::KeyEvent{0, 'x'};
        }
        return terminal_.poll(now);
    }
    std::optional<platform::KeyEvent> typed(std::uint64_t now) override { return terminal_.typed(now); }
    std::optional<platform::TimedKey> wait(std::uint64_t now) override
    {
        if (sent_ == KEYS_PER_RUN) return std::nullopt;
        if (gap_.count() > 0) std::this_thread::sleep_for(gap_);
        sink_.key_typed();
        pty_.type(TUNE[sent_++ % (sizeof TUNE - 1)]);
        const auto key = terminal_.wait(now);
        sink_.key_read();
        return key;
    }
    void playing() { counting_ = true; }

private:
    host::Terminal& terminal_;
    const velmaro::test::PseudoTerminal& pty_;
    TimingSink& sink_;
    std::chrono::microseconds gap_;
    bool starting_ = true;
    bool counting_ = false;
    int sent_ = 0;
};

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// One run: start-up, sixteenth notes at the top tempo, then KEYS_PER_RUN keys.
struct Latencies {
    std::vector<double> typed_us, read_us;
};

Latencies run(bool unpaced, std::chrono::microseconds gap, std::uint64_t& drawn)
{
    // The terminal adapter's log goes to a folder of our own, and it needs a terminal it knows.
    const std::filesystem::path state =
        std::filesystem::temp_directory_path() / ("velmaro-latency-" + std::to_string(::getpid()));
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ::setenv("TERM", "xterm-256color", 1);
    Latencies latencies;
    {
        velmaro::test::PseudoTerminal pty;
        TimingSink sink;
        host::Terminal terminal;
        Player player(terminal, pty, sink, gap);
        // Paced as the instrument is: its sleeps end when a key is typed.
        host::PacingClock clock = host::steady_pacing_clock();
        clock.sleep_for = [&terminal](std::chrono::nanoseconds duration) { terminal.sleep_unless_typed(duration); };
        const std::unique_ptr<platform::Pacer> pacer = host::make_pacer(sink, unpaced, std::move(clock));
        platform::Drives drives;
        host::PosixFileSystem files;
        engine::ProgramRun run(engine::interactive(platform::HostPorts{
            .keys = player, .display = &terminal, .audio = sink, .pacer = *pacer, .drives = drives, .files = files}));
        run.run([&](velmaro::Program& program) {
            velmaro::start_up(program);
            while (run.pc().keys_buffered()) run.pc().keyboard_read();  // the key that cut the notice short
            velmaro::select_time(program, 'Z');
            while (program.state.tempo < velmaro::TEMPO_MAX) velmaro::change_tempo(program, '>');
            player.playing();
            velmaro::command_loop(program);
        });
        run.finish();
        latencies = {sink.latencies_us, sink.from_read_us};
        drawn = pty.drawn;
    }
    std::error_code ec;
    std::filesystem::remove_all(state, ec);
    return latencies;
}

// typed_*: from the key written into the pseudo-terminal (the kernel's terminal layer
// included); read_*: from the terminal adapter handing it over.
void report(benchmark::State& state, const Latencies& l, std::uint64_t drawn)
{
    if (l.typed_us.size() < KEYS_PER_RUN) {
        state.SkipWithError("a note was not heard");
        return;
    }
    state.counters["typed_median_us"] = percentile(l.typed_us, 0.5);
    state.counters["typed_p99_us"] = percentile(l.typed_us, 0.99);
    state.counters["read_median_us"] = percentile(l.read_us, 0.5);
    state.counters["read_p99_us"] = percentile(l.read_us, 0.99);
    state.counters["screen_bytes_per_key"] = static_cast<double>(drawn) / static_cast<double>(l.typed_us.size());
}

// Virtual time as fast as the host runs: the cost of the terminal, the program, the emulated PC
// and the renderer between a key and its sound.
void BM_KeyToSoundUnpaced(benchmark::State& state)
{
    Latencies all;
    std::uint64_t drawn = 0;
    for (auto _ : state) {
        const Latencies l = run(true, std::chrono::microseconds(0), drawn);
        all.typed_us.insert(all.typed_us.end(), l.typed_us.begin(), l.typed_us.end());
        all.read_us.insert(all.read_us.end(), l.read_us.begin(), l.read_us.end());
    }
    report(state, all, drawn);
}

// Virtual time held to the host's steady clock, as when no audio device paces it; each key
// comes 15 ms after the program began to wait, as a player's would, so that the pacer's lead
// is spent by then.
void BM_KeyToSoundSteadyClock(benchmark::State& state)
{
    Latencies all;
    std::uint64_t drawn = 0;
    for (auto _ : state) {
        const Latencies l = run(false, std::chrono::milliseconds(15), drawn);
        all.typed_us.insert(all.typed_us.end(), l.typed_us.begin(), l.typed_us.end());
        all.read_us.insert(all.read_us.end(), l.read_us.begin(), l.read_us.end());
    }
    report(state, all, drawn);
}

BENCHMARK(BM_KeyToSoundUnpaced)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeyToSoundSteadyClock)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
