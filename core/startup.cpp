/*
 * Measures the timer against the display's status bit, derives the tone divisors from the result,
 * draws the screen and enters the command loop. The order matters: build_tone_table divides the
 * timer_clock that set_timer_clock stores.
 */
#include "core/startup.h"

#include "core/command_loop.h"
#include "platform/hardware.h"
#include "screen/main_screen.h"
#include "sound/timer_speaker.h"

namespace velmaro {
namespace {

using platform::Crtc;
using platform::DisplayStatus;
using platform::PORT_SYSTEM_CONTROL;
using platform::PORT_TIMER2;
using platform::PORT_TIMER_CONTROL;
using platform::SystemControl;
using platform::TimerControl;

// Waits while bit 0 of the status port reads `level`; false when it never changes.
bool wait_while(Program& p, std::uint16_t status_port, bool level)
{
    for (std::uint32_t reads = 0; reads < CALIBRATION_WAIT_LIMIT; ++reads)
        if (((p.pc.in(status_port)&DisplayStatus::RETRACE) != 0) != level) return true;
    return false;
}

bool wait_rising_edge(Program& p, std::uint16_t status_port)
{
    // Sitting out a level that is already high first makes the return fall at the start of a
    // pulse, not somewhere inside one.
    return wait_while(p, status_port, true) && wait_while(p, status_port, false);
}

}  // namespace

std::uint16_t calibrate_timer(Program& p)
{
    const auto status_port =
        static_cast<std::uint16_t>(p.pc.read_bios_word(Crtc::BIOS_DATA_SEGMENT, Crtc::BASE_PORT_OFFSET) + Crtc::STATUS);
    p.pc.out(PORT_SYSTEM_CONTROL, static_cast<std::uint8_t>(p.pc.in(PORT_SYSTEM_CONTROL) | SystemControl::TIMER2_GATE));
    p.pc.out(PORT_TIMER_CONTROL, TimerControl::RATE_GENERATOR_2);
    // The two zero bytes load the timer's longest count, 65536.
    p.pc.out(PORT_TIMER2, 0);
    p.pc.out(PORT_TIMER2, 0);
    // Interrupts stay off while edges are timed, since a handler running in between would delay
    // the reads.
    p.pc.cli();
    bool ok = wait_rising_edge(p, status_port);
    const std::uint16_t start = read_count(p);
    // The first edge only starts the measurement, so these 37 edges span 37 whole periods; a
    // timeout ends the loop early.
    for (int i = 0; i < 37 && ok; ++i) ok = wait_rising_edge(p, status_port);
    const std::uint16_t end = read_count(p);
    // Comes before the timeout return, so interrupts are restored on both paths.
    p.pc.sti();
    if (!ok) return NOMINAL_CALIBRATION;
    // The counter runs downwards, and 16-bit subtraction absorbs one wrap: start 100 and end 65000
    // give 636, halved to 318.
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(start - end) >> 1);
}

void set_timer_clock(ProgramState& s, std::uint16_t calibration)
{
    s.timer_clock = static_cast<double>(calibration) * 1000.0;
    s.idle_divisor = static_cast<std::uint16_t>(static_cast<std::int32_t>(s.timer_clock / 1000));
}

void base_frequencies(double f[12])
{
    f[9] = 55.0;
    // Works down from the 55 Hz at index 9, which must be set first; index 0 comes to about 32.70
    // Hz.
    for (int i = 9; i >= 1; --i) f[i - 1] = f[i] / SEMITONE_RATIO;
    f[10] = f[9] * SEMITONE_RATIO;
    f[11] = f[10] * SEMITONE_RATIO;
}

void build_tone_table(ProgramState& s)
{
    double f[12];
    base_frequencies(f);
    for (s.octave = 0; s.octave < 7; ++s.octave) {
        for (int semitone = 0; semitone < 12; ++semitone) {
            const double product = f[semitone] * static_cast<double>(1 << s.octave);
            // The cast below truncates, so 0.5 is added to round to nearest: 1193000 / 55 is
            // 21690.9 and gives 21691.
            const double divisor = s.timer_clock / product + 0.5;
            s.ToneTable[s.octave][semitone] = static_cast<std::uint16_t>(static_cast<std::int32_t>(divisor) & 0xFFFF);
        }
    }
}

void start_up(Program& p)
{
    ProgramState& s = p.state;
    const std::uint16_t calibration = calibrate_timer(p);
    set_timer_clock(s, calibration);
    s.start_drive = p.pc.dos().get_default_drive();
    build_tone_table(s);
    draw_screen(p);
    s.roll_head.next = nullptr;
    s.roll_head.previous = nullptr;
}

void run_program(Program& p)
{
    start_up(p);
    command_loop(p);
}

}  // namespace velmaro
