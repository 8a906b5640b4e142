#include "host/common/renderer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace host {

using platform::TIMER_HZ;

namespace {

constexpr int HALF_TAPS = StepKernel::TAPS / 2;

// exp(-2 pi f / fs): the leaky integrator that follows the impulses is integrator and DC
// blocker (1 - z^-1) / (1 - R z^-1) in one.
const double DC_POLE = std::exp(-2.0 * std::numbers::pi * SpeakerRenderer::DC_BLOCK_POLE_HZ / SAMPLE_RATE_HZ);

double bessel_i0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 64 && term > 1e-17 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

// The impulse's area over [from, to], within its support.
double impulse_area(double from, double to)
{
    // Gauss-Legendre, 8 points on each of 4 parts of the interval: far below float precision.
    static constexpr double NODES[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
    static constexpr double WEIGHTS[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                          0.1012285362903763};
    constexpr int PARTS = 4;
    from = std::max(from, -StepKernel::SUPPORT_SAMPLES);
    to = std::min(to, StepKernel::SUPPORT_SAMPLES);
    if (to <= from) return 0.0;
    const double part = (to - from) / PARTS;
    double area = 0.0;
    for (int i = 0; i < PARTS; ++i) {
        const double centre = from + (i + 0.5) * part;
        for (int j = 0; j < 4; ++j) {
            const double offset = NODES[j] * part / 2.0;
            area += WEIGHTS[j] * (StepKernel::impulse(centre - offset) + StepKernel::impulse(centre + offset));
        }
    }
    return area * part / 2.0;
}

StepKernel build_kernel()
{
    // Tap k of a step whose (half-sample shifted) position is q + fraction lands on sample
    // q + 1 - HALF_TAPS + k and carries the impulse's area over the sample interval ending
    // there, so that the running sum of the taps is the band-limited step sampled exactly.
    std::array<std::array<double, StepKernel::TAPS>, StepKernel::PHASES + 1> rows = {};
    double total = 0.0;  // the intervals of one phase cover the whole support
    for (int p = 0; p <= StepKernel::PHASES; ++p) {
        const double fraction = static_cast<double>(p) / StepKernel::PHASES;
        for (int k = 0; k < StepKernel::TAPS; ++k) {
            const double end = k + 1.5 - HALF_TAPS - fraction;
            rows[p][k] = impulse_area(end - 1.0, end);
            if (p == 0) total += rows[p][k];
        }
    }
    for (auto& row : rows) {
        for (double& tap : row) tap /= total;
    }
    StepKernel kernel;
    for (int p = 0; p < StepKernel::PHASES; ++p) {
        for (int k = 0; k < StepKernel::TAPS; ++k) {
            kernel.phases[p].base[k] = static_cast<float>(rows[p][k]);
            kernel.phases[p].slope[k] = static_cast<float>(rows[p + 1][k] - rows[p][k]);
        }
    }
    return kernel;
}

// Where a virtual time falls on the sample grid, exactly: whole samples and a remainder in
// units of 1 / TIMER_HZ of a sample (no overflow below about 12 years).
struct SamplePosition {
    std::uint64_t sample = 0;
    std::uint64_t remainder = 0;
};

// Shifted by half a sample, so that a step's taps start at a fixed offset from the whole
// part whatever the fraction.
SamplePosition step_position(std::uint64_t clocks)
{
    const std::uint64_t scaled = clocks * SAMPLE_RATE_HZ + TIMER_HZ / 2;
    return {scaled / TIMER_HZ, scaled % TIMER_HZ};
}

// The step's kernel, interpolated between two phases, added onto the impulses (the hot loop of
// every level change: a fixed count over unaliased arrays, so that it vectorises).
void add_taps(float* __restrict out, const float* __restrict base, const float* __restrict slope, float height,
              float sloped)
{
    for (std::size_t k = 0; k < StepKernel::TAPS; ++k) out[k] += height * base[k] + sloped * slope[k];
}

}  // namespace

std::uint64_t samples_for_duration(std::uint64_t clocks)
{
    // TIMER_HZ is even, so half of it is exact.
    return (clocks * SAMPLE_RATE_HZ + TIMER_HZ / 2) / TIMER_HZ;
}

double StepKernel::impulse(double x)
{
    const double u = x / SUPPORT_SAMPLES;
    if (u <= -1.0 || u >= 1.0) return 0.0;
    const double band = 2.0 * CUTOFF_HZ / SAMPLE_RATE_HZ;  // cut-off as a fraction of Nyquist
    const double arg = std::numbers::pi * band * x;
    const double sinc = (x == 0.0) ? 1.0 : std::sin(arg) / arg;
    const double window = bessel_i0(KAISER_BETA * std::sqrt(1.0 - u * u)) / bessel_i0(KAISER_BETA);
    return band * sinc * window;
}

const StepKernel& StepKernel::get()
{
    static const StepKernel kernel = build_kernel();
    return kernel;
}

SpeakerRenderer::SpeakerRenderer() : kernel_(StepKernel::get()), impulses_(BUFFER_SAMPLES, 0.0f) {}

void SpeakerRenderer::speaker(std::uint64_t at_clocks, bool high)
{
    if (finished_) return;
    latest_clocks_ = std::max(latest_clocks_, at_clocks);
    if (high == high_) return;
    high_ = high;
    add_step(latest_clocks_, high ? SPEAKER_SWING : -SPEAKER_SWING);
}

void SpeakerRenderer::add_step(std::uint64_t at_clocks, double amplitude)
{
    const SamplePosition at = step_position(at_clocks);
    const std::uint64_t scaled_phase = at.remainder * StepKernel::PHASES;
    const auto& phase = kernel_.phases[scaled_phase / TIMER_HZ];
    const auto fraction = static_cast<float>(static_cast<double>(scaled_phase % TIMER_HZ) / TIMER_HZ);
    const auto height = static_cast<float>(amplitude);

    // The first sample the step reaches; samples before it are final now.
    const std::uint64_t first = at.sample + 1 >= HALF_TAPS ? at.sample + 1 - HALF_TAPS : 0;
    const std::size_t skipped = static_cast<std::size_t>(first + HALF_TAPS - (at.sample + 1));
    assert(first >= next_sample_);  // steps come in time order, so no tap lands on a sample handed out
    emit_until(first);
    if (first + StepKernel::TAPS > origin_ + BUFFER_SAMPLES) compact();

    float* out = impulses_.data() + (first - origin_);
    const float* base = phase.base.data();
    const float* slope = phase.slope.data();
    const float sloped = height * fraction;
    if (skipped == 0) {
        add_taps(out, base, slope, height, sloped);
    } else {
        // Near time zero the taps before sample 0 fold into it.
        for (std::size_t k = 0; k < StepKernel::TAPS; ++k) {
            out[k < skipped ? 0 : k - skipped] += height * base[k] + sloped * slope[k];
        }
    }
    impulses_end_ = std::max(impulses_end_, first + StepKernel::TAPS - skipped);
}

void SpeakerRenderer::render_to(std::uint64_t clocks, std::vector<float>& out)
{
    if (!finished_) {
        latest_clocks_ = std::max(latest_clocks_, clocks);
        const std::uint64_t sample = step_position(latest_clocks_).sample;
        if (sample + 1 > HALF_TAPS) emit_until(sample + 1 - HALF_TAPS);
    }
    take_pending(out);
}

void SpeakerRenderer::finish(std::uint64_t clocks, std::vector<float>& out)
{
    if (!finished_) {
        latest_clocks_ = std::max(latest_clocks_, clocks);
        emit_until(std::max(next_sample_, samples_for_duration(latest_clocks_)));
        finished_ = true;
    }
    take_pending(out);
}

void SpeakerRenderer::take_pending(std::vector<float>& out)
{
    if (out.empty()) {
        out.swap(pending_);
    } else {
        out.insert(out.end(), pending_.begin(), pending_.end());
    }
    pending_.clear();
}

void SpeakerRenderer::emit_until(std::uint64_t end_sample)
{
    while (next_sample_ < end_sample) {
        if (next_sample_ >= impulses_end_) {
            // Nothing more to integrate: the level decays to exact silence, then stays there.
            while (level_ != 0.0 && next_sample_ < end_sample) {
                level_ *= DC_POLE;
                if (std::fabs(level_) < SILENCE_FLOOR) level_ = 0.0;
                pending_.push_back(static_cast<float>(level_));
                ++next_sample_;
            }
            pending_.resize(pending_.size() + (end_sample - next_sample_), 0.0f);
            next_sample_ = end_sample;
            return;
        }
        const std::uint64_t stop = std::min(end_sample, impulses_end_);  // within the buffer
        emit_active(static_cast<std::size_t>(stop - next_sample_));
    }
}

void SpeakerRenderer::emit_active(std::size_t count)
{
    float* impulse = impulses_.data() + (next_sample_ - origin_);
    const std::size_t start = pending_.size();
    pending_.resize(start + count);
    float* out = pending_.data() + start;
    double level = level_;
    for (std::size_t i = 0; i < count; ++i) {
        level = impulse[i] + DC_POLE * level;
        impulse[i] = 0.0f;
        out[i] = std::fabs(level) < SILENCE_FLOOR ? 0.0f : static_cast<float>(level);
    }
    level_ = level;
    next_sample_ += count;
}

void SpeakerRenderer::compact()
{
    // Move the impulses not yet emitted to the front; everything else is already zero.
    if (next_sample_ >= origin_ + BUFFER_SAMPLES || next_sample_ >= impulses_end_) {
        origin_ = next_sample_;
        return;
    }
    const auto offset = static_cast<std::size_t>(next_sample_ - origin_);
    const auto live = static_cast<std::size_t>(impulses_end_ - next_sample_);
    assert(live <= BUFFER_SAMPLES - StepKernel::TAPS);
    std::copy(impulses_.begin() + static_cast<std::ptrdiff_t>(offset),
              impulses_.begin() + static_cast<std::ptrdiff_t>(offset + live), impulses_.begin());
    std::fill(impulses_.begin() + static_cast<std::ptrdiff_t>(std::max(live, offset)),
              impulses_.begin() + static_cast<std::ptrdiff_t>(offset + live), 0.0f);
    origin_ = next_sample_;
}

}  // namespace host
