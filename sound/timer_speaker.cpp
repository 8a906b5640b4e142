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

void wait_period(Program& p)
{
    // Every reading costs clocks, so two readings never coincide: a count that does not
    // fall is the reload.
    std::uint16_t previous = 0xFFFF;
    for (;;) {
        const std::uint16_t count = read_count(p);
        if (count >= previous) return;
        previous = count;
    }
}

void sound_pulses(Program& p, std::uint16_t divisor, std::uint16_t periods, std::uint16_t width)
{
    set_divisor(p, divisor);
    p.pc.cli();
    std::uint16_t remaining = periods;
    do {
        const auto on = static_cast<std::uint8_t>(p.pc.in(PORT_SYSTEM_CONTROL) | SystemControl::SPEAKER_DATA);
        if (width != 0) {
            p.pc.out(PORT_SYSTEM_CONTROL, on);
            p.pc.busy_loop(width);
            p.pc.out(PORT_SYSTEM_CONTROL, static_cast<std::uint8_t>(on & ~SystemControl::SPEAKER_DATA));
        }
        wait_period(p);
    } while (remaining-- != 0);
    p.pc.sti();
}

void wait_ticks(Program& p, std::uint16_t ticks)
{
    for (std::uint16_t i = 0; i < ticks; ++i) {
        if (peek_key(p) != 0) return;
        wait_period(p);
    }
}

} // namespace velmaro
