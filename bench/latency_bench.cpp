// Key-to-sound latency: from a key arriving while the program waits in the command loop to the
// first rendered sample of its note handed to the sound sink, over the whole program on the
// emulated PC. Reported as counters: median_us and p99_us over the keys of a run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "controls/controls.h"
#include "core/command_loop.h"
#include "core/startup.h"
#include "host/audio/sinks.h"
#include "host/system/file_system.h"
#include "host/system/pacing.h"
#include "platform/pc.h"
#include "platform/run_end.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int KEYS_PER_RUN = 1000;
constexpr char TUNE[] = "\tQWERTYUIOP[]\r";  // the white keys, round and round

// Renders the speaker like any sound sink and notes when the first sample of the note that
// follows a key goes out.
class TimingSink final : public host::RenderedSink {
public:
    void key_arrived()
    {
        key_at_ = Clock::now();
        waiting_ = true;
        rise_sample_.reset();
    }
    void speaker(std::uint64_t at_clocks, bool high) override
    {
        if (waiting_ && high && !rise_sample_) rise_sample_ = at_clocks * host::SAMPLE_RATE_HZ / platform::TIMER_HZ;
        host::RenderedSink::speaker(at_clocks, high);
    }
    double queued_seconds() const override { return 0.0; }
    bool paced_by_device() const override { return false; }

    std::vector<double> latencies_us;

protected:
    void deliver(const float*, std::size_t count) override
    {
        delivered_ += count;
        if (waiting_ && rise_sample_ && delivered_ > *rise_sample_) {
            latencies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - key_at_).count());
            waiting_ = false;
        }
    }
    void close() override {}

private:
    Clock::time_point key_at_ = {};
    bool waiting_ = false;
    std::optional<std::uint64_t> rise_sample_ = {};
    std::uint64_t delivered_ = 0;
};

// The keyboard: one key each time the program blocks for one, after `gap` of real time (the
// player listening to the note before). During start-up one key cuts the notice short.
class TuneKeys final : public platform::KeySource {
public:
    TuneKeys(TimingSink& sink, std::chrono::microseconds gap) : sink_(sink), gap_(gap) {}

    std::optional<platform::KeyEvent> poll(std::uint64_t) override
    {
        if (!skip_notice_) return std::nullopt;
        skip_notice_ = false;
        return platform::KeyEvent{0, 'x'};
    }
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override
    {
        if (sent_ == KEYS_PER_RUN) return std::nullopt;
        if (gap_.count() > 0) std::this_thread::sleep_for(gap_);
        const auto ch = static_cast<std::uint8_t>(TUNE[sent_++ % (sizeof TUNE - 1)]);
        sink_.key_arrived();
        return platform::TimedKey{platform::KeyEvent{0, ch}, now_clocks};
    }
    void end_notice() { skip_notice_ = false; }

private:
    TimingSink& sink_;
    std::chrono::microseconds gap_;
    bool skip_notice_ = true;
    int sent_ = 0;
};

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// One run: start-up, sixteenth notes at the top tempo, then KEYS_PER_RUN keys.
std::vector<double> run(bool unpaced, std::chrono::microseconds gap)
{
    TimingSink sink;
    TuneKeys keys(sink, gap);
    const std::unique_ptr<platform::Pacer> pacer = host::make_pacer(sink, unpaced);
    platform::Drives drives;
    host::PosixFileSystem files;
    platform::Pc pc(platform::HostPorts{.keys = keys, .audio = sink, .pacer = *pacer, .drives = drives, .files = files});
    velmaro::Program program(pc);
    velmaro::start_up(program);
    while (pc.keys_buffered()) pc.keyboard_read();  // the key that cut the notice short
    keys.end_notice();
    velmaro::select_time(program, 'Z');
    while (program.state.tempo < velmaro::TEMPO_MAX) velmaro::change_tempo(program, '>');
    try {
        velmaro::command_loop(program);
    } catch (const platform::RunEnded&) {
    }
    pc.finish();
    return sink.latencies_us;
}

void report(benchmark::State& state, const std::vector<double>& latencies_us)
{
    if (latencies_us.size() < KEYS_PER_RUN) {
        state.SkipWithError("a note was not heard");
        return;
    }
    state.counters["median_us"] = percentile(latencies_us, 0.5);
    state.counters["p99_us"] = percentile(latencies_us, 0.99);
    state.counters["max_us"] = *std::max_element(latencies_us.begin(), latencies_us.end());
}

// Virtual time as fast as the host runs: the cost of the program, the emulated PC and the
// renderer between a key and its sound.
void BM_KeyToSoundUnpaced(benchmark::State& state)
{
    std::vector<double> all;
    for (auto _ : state) {
        const std::vector<double> latencies = run(true, std::chrono::microseconds(0));
        all.insert(all.end(), latencies.begin(), latencies.end());
    }
    report(state, all);
}

// Virtual time held to the host's steady clock, as when no audio device paces it; each key
// comes 15 ms after the program began to wait, as a player's would, so that the pacer's lead
// is spent by then.
void BM_KeyToSoundSteadyClock(benchmark::State& state)
{
    std::vector<double> all;
    for (auto _ : state) {
        const std::vector<double> latencies = run(false, std::chrono::milliseconds(15));
        all.insert(all.end(), latencies.begin(), latencies.end());
    }
    report(state, all);
}

BENCHMARK(BM_KeyToSoundUnpaced)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeyToSoundSteadyClock)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
