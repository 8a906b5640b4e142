#include "platform/timer.h"

#include <limits>

#include "platform/hardware.h"

namespace platform {
namespace {
constexpr int RATE_GENERATOR = TimerControl::MODE_RATE_GENERATOR;
constexpr int SQUARE_WAVE = TimerControl::MODE_SQUARE_WAVE;
}  // namespace

void TimerChannel2::write_control(std::uint8_t value, std::uint64_t now)
{
    if (TimerControl::channel(value) != TimerControl::CHANNEL_2) return;  // only channel 2 is wired here
    if (TimerControl::access(value) == TimerControl::ACCESS_LATCH) {      // freeze the count until it is read
        if (!latched_) {
            latch_ = count_at(now);
            latched_ = true;
            read_high_ = false;
        }
        return;
    }
    int mode = TimerControl::mode(value);
    if (mode > 5) mode -= 4;  // modes 6 and 7 are 2 and 3
    mode_ = mode;
    expect_high_ = false;
    loaded_ = false;  // counting stops until a new count is written
    latched_ = false;
    read_high_ = false;
}

void TimerChannel2::write_data(std::uint8_t value, std::uint64_t now)
{
    if (!expect_high_) {
        low_byte_ = value;
        expect_high_ = true;
        return;
    }
    expect_high_ = false;
    const std::uint32_t count = static_cast<std::uint32_t>(low_byte_) | (static_cast<std::uint32_t>(value) << 8);
    reload_ = count == 0 ? 65536u : count;
    loaded_ = true;
    start_ = now + 1;  // the count is loaded on the next input clock
}

std::uint8_t TimerChannel2::read_data(std::uint64_t now)
{
    const std::uint16_t value = latched_ ? latch_ : count_at(now);
    if (!read_high_) {
        read_high_ = true;
        return static_cast<std::uint8_t>(value & 0xFF);
    }
    read_high_ = false;
    latched_ = false;
    return static_cast<std::uint8_t>(value >> 8);
}

void TimerChannel2::set_gate(bool gate, std::uint64_t now)
{
    if (gate && !gate_ && loaded_) start_ = now + 1;  // a rising gate reloads the counter
    gate_ = gate;
}

std::uint16_t TimerChannel2::count_at(std::uint64_t now) const
{
    if (!counting(now)) return static_cast<std::uint16_t>(reload_ & 0xFFFF);
    const std::uint64_t phase = (now - start_) % reload_;
    return static_cast<std::uint16_t>((reload_ - phase) & 0xFFFF);
}

std::optional<TimerChannel2::Rise> TimerChannel2::readings_until_rise(std::uint64_t t, std::uint64_t step) const
{
    if (latched_ || read_high_ || step == 0) return std::nullopt;
    if (!gate_ || !loaded_) {  // the count stands still: the second reading equals the first
        const std::uint16_t count = count_at(t);
        return Rise{count == 0xFFFF ? 1u : 2u, count};
    }
    if (t < start_ || reload_ < 4 || reload_ > 0xFFFF || step >= reload_) return std::nullopt;
    // Within a period the count falls with every reading; the first reading past the reload
    // reads more than the one before it. Reading j (from 0) is at phase + j * step: the one
    // before the reload reads reload - (phase + (k - 1) step), the first after it, one period
    // on, 2 reload - phase - k step, which is more, since a step is shorter than the period.
    const std::uint64_t phase = (t - start_) % reload_;
    if (reload_ - phase == 0xFFFF) return Rise{1, 0xFFFF};
    const std::uint64_t k = (reload_ - phase + step - 1) / step;  // readings after the first
    return Rise{k + 1, static_cast<std::uint16_t>(2 * reload_ - phase - k * step)};
}

bool TimerChannel2::output(std::uint64_t now) const
{
    if (!counting(now)) return true;
    const std::uint64_t phase = (now - start_) % reload_;
    if (mode_ == RATE_GENERATOR) return phase != reload_ - 1;    // low for one clock when the count is 1
    if (mode_ == SQUARE_WAVE) return phase < (reload_ + 1) / 2;  // high for the first half (rounded up)
    return true;
}

std::uint64_t TimerChannel2::next_output_change(std::uint64_t t) const
{
    if (!gate_ || !loaded_ || (mode_ != RATE_GENERATOR && mode_ != SQUARE_WAVE))
        return std::numeric_limits<std::uint64_t>::max();
    if (t < start_)
        return reload_ == 1 ? std::numeric_limits<std::uint64_t>::max()
                            : start_ + (mode_ == RATE_GENERATOR ? reload_ - 1 : (reload_ + 1) / 2);
    const std::uint64_t base = t - (t - start_) % reload_;  // first clock of t's period
    const std::uint64_t phase = t - base;
    const std::uint64_t edge = mode_ == RATE_GENERATOR ? reload_ - 1 : (reload_ + 1) / 2;
    if (reload_ == 1 && mode_ == RATE_GENERATOR) return std::numeric_limits<std::uint64_t>::max();
    if (phase < edge) return base + edge;
    return base + reload_;
}

}  // namespace platform
