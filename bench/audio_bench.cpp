// Speaker renderer throughput, in seconds of audio per CPU-second ("audio_x" in the output).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host/common/renderer.h"

namespace {

using platform::TIMER_HZ;

constexpr std::uint64_t CLOCKS_PER_MS = TIMER_HZ / 1000;
constexpr std::uint64_t SECONDS_PER_RUN = 10;

struct Step {
    std::uint64_t at_clocks = 0;
    bool high = false;
};

struct NoteRange {
    std::uint64_t min_divisor = 0;
    std::uint64_t max_divisor = 0;
    std::uint64_t min_width = 0;
    std::uint64_t max_width = 0;
};

// Notes of about a tenth of a second back to back, as a tune played on the keyboard: one pulse
// of the width per period of the divisor.
std::vector<Step> notes(const NoteRange& range, std::uint64_t seconds)
{
    std::mt19937_64 random(42);
    auto uniform = [&](std::uint64_t lo, std::uint64_t hi) { return lo + random() % (hi - lo + 1); };
    std::vector<Step> steps;
    std::uint64_t t = 0;
    while (t < seconds * TIMER_HZ) {
        // Pitches spread evenly over the scale, as a tune's are.
        const double span = std::log(static_cast<double>(range.max_divisor) / static_cast<double>(range.min_divisor));
        const auto divisor = static_cast<std::uint64_t>(static_cast<double>(range.min_divisor) *
                                                        std::exp(span * static_cast<double>(random() % 1000) / 999.0));
        const std::uint64_t width = uniform(range.min_width, std::min(range.max_width, divisor / 2));
        const std::uint64_t periods = 100 * CLOCKS_PER_MS / divisor + 1;
        for (std::uint64_t i = 0; i < periods; ++i, t += divisor) {
            steps.push_back({t, true});
            steps.push_back({t + width, false});
        }
        t += divisor;  // the period of rest that ends every note
    }
    return steps;
}

// Render as the emulated PC does: the level changes, and a render every virtual millisecond (or,
// as a render's file asks, every tenth of a second).
void render(benchmark::State& state, const std::vector<Step>& steps, std::uint64_t every_clocks = CLOCKS_PER_MS)
{
    const std::uint64_t end = SECONDS_PER_RUN * TIMER_HZ;
    std::vector<float> out;
    out.reserve(8192);
    for (auto _ : state) {
        host::SpeakerRenderer renderer;
        std::size_t next = 0;
        for (std::uint64_t t = every_clocks; t <= end; t += every_clocks) {
            for (; next < steps.size() && steps[next].at_clocks <= t; ++next) {
                renderer.speaker(steps[next].at_clocks, steps[next].high);
            }
            out.clear();
            renderer.render_to(t, out);
            benchmark::DoNotOptimize(out.data());
        }
        out.clear();
        renderer.finish(end, out);
        benchmark::ClobberMemory();
    }
    state.counters["audio_x"] = benchmark::Counter(
        static_cast<double>(SECONDS_PER_RUN) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["steps_per_s_audio"] = static_cast<double>(steps.size()) / SECONDS_PER_RUN;
}

void BM_RenderTypicalNotes(benchmark::State& state) { render(state, notes({300, 36000, 15, 16000}, SECONDS_PER_RUN)); }
void BM_RenderHighestNotes(benchmark::State& state) { render(state, notes({300, 300, 15, 60}, SECONDS_PER_RUN)); }
void BM_RenderLowNotes(benchmark::State& state) { render(state, notes({18000, 36000, 1000, 16000}, SECONDS_PER_RUN)); }
void BM_RenderSilence(benchmark::State& state) { render(state, {}); }
void BM_RenderTypicalNotesForAFile(benchmark::State& state)
{
    render(state, notes({300, 36000, 15, 16000}, SECONDS_PER_RUN), TIMER_HZ / 10);
}

BENCHMARK(BM_RenderTypicalNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderHighestNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderLowNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSilence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTypicalNotesForAFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
