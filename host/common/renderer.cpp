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

StepKernel build_kernel()
{
    // Tap k of a step whose (half-sample shifted) position is q + fraction lands on sample
    // q + 1 - HALF_TAPS + k and carries the impulse's area over the sample interval ending
    // there, so that the running sum of the taps is the band-limited step sampled exactly.
    // Every interval's ends lie on a grid of 1 / PHASES of a sample from the support's start:
    // the areas are differences of one running integral over that grid.
    constexpr int GRID = StepKernel::PHASES;
    constexpr int POINTS = static_cast<int>(2 * StepKernel::SUPPORT_SAMPLES) * GRID;
    // Gauss-Legendre, 2 points on each grid interval of 1/128 sample: its error, of the order
    // of the interval to the fourth power, lies far below float precision.
    static constexpr double NODES[1] = {0.5773502691896257};
    static constexpr double WEIGHTS[1] = {1.0};
    constexpr double STEP = 1.0 / GRID;
    std::vector<double> integral(POINTS + 1, 0.0);
    for (int j = 0; j < POINTS; ++j) {
        const double centre = -StepKernel::SUPPORT_SAMPLES + (j + 0.5) * STEP;
        double area = 0.0;
        for (std::size_t n = 0; n < std::size(NODES); ++n) {
            const double offset = NODES[n] * STEP / 2.0;
            area += WEIGHTS[n] * (StepKernel::impulse(centre - offset) + StepKernel::impulse(centre + offset));
        }
        integral[j + 1] = integral[j] + area * STEP / 2.0;
    }
    const double total = integral[POINTS];
    const auto at = [&](int grid_index) {
        return integral[static_cast<std::size_t>(std::clamp(grid_index, 0, POINTS))];
    };
    StepKernel kernel;
    std::array<double, StepKernel::TAPS> row = {}, next = {};
    for (int p = 0; p <= StepKernel::PHASES; ++p) {
        for (int k = 0; k < StepKernel::TAPS; ++k) {
            // The interval ends k + 1.5 - HALF_TAPS - p / PHASES samples from the step, which is
            // (k + 1) * GRID - p grid steps from the support's start.
            const int end = (k + 1) * GRID - p;
            next[static_cast<std::size_t>(k)] = (at(end) - at(end - GRID)) / total;
        }
        for (std::size_t k = 0; p > 0 && k < StepKernel::TAPS; ++k) {
            kernel.phases[static_cast<std::size_t>(p - 1)].base[k] = static_cast<float>(row[k]);
            kernel.phases[static_cast<std::size_t>(p - 1)].slope[k] = static_cast<float>(next[k] - row[k]);
        }
        row = next;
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

// A block of the integrator (see emit_active), and the powers of its pole, R^0 to R^BLOCK.
constexpr std::size_t BLOCK = 8;
const std::array<double, BLOCK + 1> POWERS = [] {
    std::array<double, BLOCK + 1> powers = {1.0};
    for (std::size_t k = 1; k <= BLOCK; ++k) powers[k] = powers[k - 1] * DC_POLE;
    return powers;
}();
constexpr std::array<double, BLOCK> NO_SUMS = {};  // a block without impulses

constexpr float SILENCE_FLOOR = static_cast<float>(SpeakerRenderer::SILENCE_FLOOR);

// A level as it is handed out: exact silence under the floor.
inline float final_sample(double level)
{
    const auto value = static_cast<float>(level);
    return std::fabs(value) < SILENCE_FLOOR ? 0.0f : value;
}

// A whole block's samples from its sums and the level before it: the same expressions as
// final_sample(sum + R^(k+1) level) for each, laid out as three loops of vector code.
inline void block_samples(const double* sums, double before, float* out)
{
    double levels[BLOCK];
    for (std::size_t k = 0; k < BLOCK; ++k) levels[k] = sums[k] + POWERS[k + 1] * before;
    float values[BLOCK];
    for (std::size_t k = 0; k < BLOCK; ++k) values[k] = static_cast<float>(levels[k]);
    for (std::size_t k = 0; k < BLOCK; ++k) out[k] = std::fabs(values[k]) < SILENCE_FLOOR ? 0.0f : values[k];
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
    const auto fraction = static_cast<float>(static_cast<double>(scaled_phase % TIMER_HZ) * (1.0 / TIMER_HZ));
    const auto height = static_cast<float>(amplitude);

    // The first sample the step reaches; samples before it are final now.
    const std::uint64_t first = at.sample + 1 >= HALF_TAPS ? at.sample + 1 - HALF_TAPS : 0;
    const std::size_t skipped = static_cast<std::size_t>(first + HALF_TAPS - (at.sample + 1));
    assert(first >= next_sample_);  // steps come in time order, so no tap lands on a sample handed out
    // The taps add into the buffer wherever it has room; only a full buffer (or a full list of
    // the steps not yet reached) makes the samples before this step go out first.
    if (first + StepKernel::TAPS > origin_ + BUFFER_SAMPLES || spans_count_ == SPANS) {
        emit_until(first);
        if (first + StepKernel::TAPS > origin_ + BUFFER_SAMPLES) compact();
    }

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
    const std::uint64_t end = first + StepKernel::TAPS - skipped;
    impulses_end_ = std::max(impulses_end_, end);
    spans_[(spans_head_ + spans_count_) % SPANS] = {first, end};
    ++spans_count_;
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
    // Between the steps' first samples: a sample that some step reached already has taps to
    // integrate; one that none covers lies in a gap, where the level decays to silence. Which
    // it is depends on the steps alone, not on how the rendering is split.
    while (next_sample_ < end_sample) {
        // A step that starts within the covered samples extends them.
        while (spans_count_ > 0 && spans_[spans_head_].first <= std::max(next_sample_, covered_end_)) {
            covered_end_ = std::max(covered_end_, spans_[spans_head_].end);
            spans_head_ = (spans_head_ + 1) % SPANS;
            --spans_count_;
        }
        if (next_sample_ < covered_end_) {
            emit_active(static_cast<std::size_t>(std::min(end_sample, covered_end_) - next_sample_));
        } else {
            const std::uint64_t next_step = spans_count_ > 0 ? spans_[spans_head_].first : end_sample;
            emit_decay(static_cast<std::size_t>(std::min(end_sample, next_step) - next_sample_));
        }
    }
}

// The integrator y[n] = d[n] + R y[n-1] taken a block of BLOCK samples at a time, the blocks
// aligned on the sample count: within a block the impulses are integrated from zero, s[i] =
// d[i] + R s[i-1], and y[i] = s[i] + R^(i+1) y[-1]. Only a block's last level carries into the
// next, so the sums of four blocks run side by side instead of each sample waiting on the one
// before. A sample is the same expression whether it is reached alone or in a whole block, so
// the output is the same however the rendering is split (the source is built without
// contracting a multiply and an add into one, which would round differently in vector code).
void SpeakerRenderer::emit_active(std::size_t count)
{
    float* impulse = impulses_.data() + (next_sample_ - origin_);
    const std::size_t start = pending_.size();
    pending_.resize(start + count);
    float* out = pending_.data() + start;
    std::size_t in_block = static_cast<std::size_t>(next_sample_ % BLOCK);
    double before = block_level_, sum = block_sum_, level = level_;
    std::size_t i = 0;
    const auto one = [&] {
        if (in_block == 0) {
            before = level;
            sum = 0.0;
        }
        sum = impulse[i] + DC_POLE * sum;
        level = sum + POWERS[in_block + 1] * before;
        out[i] = final_sample(level);
        ++i;
        in_block = (in_block + 1) % BLOCK;
    };
    while (i < count && in_block != 0) one();
    for (; i + 4 * BLOCK <= count; i += 4 * BLOCK) {
        double sums[4][BLOCK];
        double r0 = 0.0, r1 = 0.0, r2 = 0.0, r3 = 0.0;  // named, so that they stay in registers
        const float* d = impulse + i;
        for (std::size_t k = 0; k < BLOCK; ++k) {
            r0 = d[k] + DC_POLE * r0;
            r1 = d[BLOCK + k] + DC_POLE * r1;
            r2 = d[2 * BLOCK + k] + DC_POLE * r2;
            r3 = d[3 * BLOCK + k] + DC_POLE * r3;
            sums[0][k] = r0;
            sums[1][k] = r1;
            sums[2][k] = r2;
            sums[3][k] = r3;
        }
        for (std::size_t g = 0; g < 4; ++g) {
            block_samples(sums[g], level, out + i + g * BLOCK);
            level = sums[g][BLOCK - 1] + POWERS[BLOCK] * level;
        }
    }
    for (; i + BLOCK <= count; i += BLOCK) {
        double sums[BLOCK];
        double running = 0.0;
        for (std::size_t k = 0; k < BLOCK; ++k) {
            running = impulse[i + k] + DC_POLE * running;
            sums[k] = running;
        }
        block_samples(sums, level, out + i);
        level = sums[BLOCK - 1] + POWERS[BLOCK] * level;
    }
    while (i < count) one();
    std::fill(impulse, impulse + count, 0.0f);
    block_level_ = before;
    block_sum_ = sum;
    level_ = level;
    next_sample_ += count;
}

// In a gap between steps: the level decays, by the same expressions as above with no
// impulses, until it is under the floor; from there on the state is zero and so is the sound.
void SpeakerRenderer::emit_decay(std::size_t count)
{
    const std::size_t start = pending_.size();
    pending_.resize(start + count);  // zeros: silence needs no more
    if (level_ == 0.0 && block_level_ == 0.0 && block_sum_ == 0.0) {
        next_sample_ += count;
        return;
    }
    float* out = pending_.data() + start;
    std::size_t in_block = static_cast<std::size_t>(next_sample_ % BLOCK);
    double before = block_level_, sum = block_sum_, level = level_;
    std::size_t i = 0;
    bool silent = false;
    const auto one = [&] {
        if (in_block == 0) {
            before = level;
            sum = 0.0;
        }
        sum = 0.0 + DC_POLE * sum;
        level = sum + POWERS[in_block + 1] * before;
        out[i] = final_sample(level);
        ++i;
        in_block = (in_block + 1) % BLOCK;
        silent = std::fabs(level) < SpeakerRenderer::SILENCE_FLOOR;
    };
    while (i < count && in_block != 0 && !silent) one();
    // A block's level only falls: while its last is over the floor, the block goes whole.
    for (; !silent && i + BLOCK <= count &&
           std::fabs(NO_SUMS[BLOCK - 1] + POWERS[BLOCK] * level) >= SpeakerRenderer::SILENCE_FLOOR;
         i += BLOCK) {
        block_samples(NO_SUMS.data(), level, out + i);
        level = NO_SUMS[BLOCK - 1] + POWERS[BLOCK] * level;
    }
    while (i < count && !silent) one();
    if (silent) before = sum = level = 0.0;
    block_level_ = before;
    block_sum_ = sum;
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
