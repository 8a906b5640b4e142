#pragma once
// Turns the speaker's level changes into band-limited mono float PCM at SAMPLE_RATE_HZ.
// Output is the same sample for sample however the rendering is split into calls.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace host {

inline constexpr std::uint32_t SAMPLE_RATE_HZ = 48000;

// The length in samples of a recording that ends at virtual time `clocks`: rounded to nearest.
std::uint64_t samples_for_duration(std::uint64_t clocks);

// The band-limited step kernel: a Kaiser-windowed sinc, as its areas over sample intervals,
// tabulated at PHASES + 1 sub-sample phases and interpolated linearly between them.
struct StepKernel {
    static constexpr int TAPS = 48;
    static constexpr double SUPPORT_SAMPLES = TAPS / 2 - 0.5;  // the impulse's half-width
    static constexpr int PHASES = 128;
    static constexpr double CUTOFF_HZ = 18000.0;
    static constexpr double KAISER_BETA = 9.0;

    struct Phase {
        std::array<float, TAPS> base = {};   // the step's taps at this phase, summing to 1
        std::array<float, TAPS> slope = {};  // next phase minus this one
    };
    std::array<Phase, PHASES> phases = {};

    // The continuous impulse before normalisation, `x` samples from the step.
    static double impulse(double x);
    static const StepKernel& get();
};

class SpeakerRenderer {
public:
    static constexpr double SPEAKER_SWING = 0.5;  // cone low to high, in full-scale units
    static constexpr double DC_BLOCK_POLE_HZ = 10.0;
    static constexpr double SILENCE_FLOOR = 1e-6;  // smaller values come out as exact zeros
    // At most this many samples before a step's own are reached by it; that many are held
    // back until final.
    static constexpr int LOOKAHEAD_SAMPLES = StepKernel::TAPS / 2 - 1;

    SpeakerRenderer();

    // The cone moved to `high` at virtual time `at_clocks` (times never go back; an earlier
    // time is taken as the latest one seen).
    void speaker(std::uint64_t at_clocks, bool high);
    // Append to `out` every sample that no later step can change, given that virtual time
    // has reached `clocks`.
    void render_to(std::uint64_t clocks, std::vector<float>& out);
    // Append the rest, so that `out` has received samples_for_duration(clocks) samples in all.
    // Later calls add nothing.
    void finish(std::uint64_t clocks, std::vector<float>& out);

    bool finished() const { return finished_; }

private:
    static constexpr std::size_t BUFFER_SAMPLES = 4096;

    void add_step(std::uint64_t at_clocks, double amplitude);
    void emit_until(std::uint64_t end_sample);
    void emit_active(std::size_t count);
    void emit_decay(std::size_t count);
    void compact();
    void take_pending(std::vector<float>& out);

    const StepKernel& kernel_;
    std::vector<float> impulses_;  // sample origin_ + i at index i; zero where unused
    std::uint64_t origin_ = 0;
    std::uint64_t next_sample_ = 0;   // first sample not yet emitted
    std::uint64_t impulses_end_ = 0;  // no impulse at or after this sample
    // The samples each step's taps cover, for the steps whose first sample has not been
    // reached (a ring, in time order); and where the taps of those reached end.
    struct Span {
        std::uint64_t first = 0;
        std::uint64_t end = 0;
    };
    static constexpr std::size_t SPANS = 1024;
    std::array<Span, SPANS> spans_ = {};
    std::size_t spans_head_ = 0;
    std::size_t spans_count_ = 0;
    std::uint64_t covered_end_ = 0;
    double level_ = 0.0;  // DC-blocked output, the filter's state
    // Within the integrator's block of samples that next_sample_ falls in (renderer.cpp): the
    // level before the block, and the block's own impulses integrated so far.
    double block_level_ = 0.0;
    double block_sum_ = 0.0;
    bool high_ = false;
    bool finished_ = false;
    std::uint64_t latest_clocks_ = 0;
    std::vector<float> pending_;  // emitted while adding a step, not yet handed out
};

}  // namespace host
