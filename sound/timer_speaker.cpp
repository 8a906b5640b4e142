#include "sound/timer_speaker.h"

#include "platform/hardware.h"
#include "screen/primitives.h"

namespace velmaro {

using platform::PORT_SYSTEM_CONTROL;
using platform::PORT_TIMER2;
using platform::PORT_TIMER_CONTROL;
using platform::SystemControl;
using platform::TimerControl;

void set_divisor(Program& p, std::uint16_t divisor)
{
    p.pc.out(PORT_TIMER_CONTROL, TimerControl::RATE_GENERATOR_2);
    p.pc.out(PORT_TIMER2, static_cast<std::uint8_t>(divisor & 0xFF));
    p.pc.out(PORT_TIMER2, static_cast<std::uint8_t>(divisor >> 8));
}

std::uint16_t read_count(Program& p)
{
    p.pc.out(PORT_TIMER_CONTROL, TimerControl::LATCH_2);
    const std::uint8_t low = p.pc.in(PORT_TIMER2);
    const std::uint8_t high = p.pc.in(PORT_TIMER2);
    return static_cast<std::uint16_t>(low | (high << 8));
}

namespace {
// Waits for the reload; the count whose reading noticed it.
std::uint16_t wait_reload(Program& p)
{
    if (p.pc.fast_loops()) {
        if (const auto count = p.pc.read_count_until_rise()) return *count;
    }
    // Every reading costs clocks, so two readings never coincide: a count that does not
    // fall is the reload.
    std::uint16_t previous = 0xFFFF;
    for (;;) {
        const std::uint16_t count = read_count(p);
        if (count >= previous) return count;
        previous = count;
    }
}

// A reading takes three clocks, so the latch that notices a reload falls 0, 1 or 2 clocks
// into the new period, and the reading ends three clocks after that. Each pulse's read of port
// 61h comes this many clocks after its reload: the latest a reload can be noticed.
constexpr unsigned PULSE_READ_CLOCKS = 2 + 3;
}  // namespace

void wait_period(Program& p) { wait_reload(p); }

void sound_pulses(Program& p, std::uint16_t divisor, std::uint16_t periods, std::uint16_t width)
{
    set_divisor(p, divisor);
    p.pc.cli();
    const unsigned pulses = periods + 1u;
    // Clocks since the last reload: the count is loaded on the clock after set_divisor.
    unsigned since_reload = 0;
    for (unsigned pulse = 0; pulse < pulses; ++pulse) {
        // From the second pulse on every turn of the loop is the one before a period later:
        // the emulated PC may make the rest of them at once.
        const bool repeatable = pulse == 1 && pulses > 2 && p.pc.fast_loops();
        if (repeatable) p.pc.mark_turn();
        // The count read tells how late the reload was noticed; one-clock reads of port 61h
        // make up the difference, so that every pulse begins the same number of clocks after
        // its reload and the note is exactly periodic.
        for (; since_reload < PULSE_READ_CLOCKS; ++since_reload) p.pc.in(PORT_SYSTEM_CONTROL);
        const auto on = static_cast<std::uint8_t>(p.pc.in(PORT_SYSTEM_CONTROL) | SystemControl::SPEAKER_DATA);
        if (width != 0) {
            p.pc.out(PORT_SYSTEM_CONTROL, on);
            p.pc.busy_loop(width);
            p.pc.out(PORT_SYSTEM_CONTROL, static_cast<std::uint8_t>(on & ~SystemControl::SPEAKER_DATA));
        }
        const std::uint16_t count = wait_reload(p);
        since_reload = static_cast<std::uint16_t>(divisor - count) + 3u;
        if (repeatable && p.pc.repeat_turn(pulses - 2)) pulse = pulses - 1;
    }
    p.pc.sti();
}

void wait_ticks(Program& p, std::uint16_t ticks)
{
    for (std::uint16_t i = 0; i < ticks; ++i) {
        if (peek_key(p) != 0) return;
        wait_period(p);
    }
}

}  // namespace velmaro
