#pragma once
// Start-up: the timer calibration, the tone tables, and the run of the program.
#include <cstdint>

#include "base/program.h"

namespace velmaro {

inline constexpr double SEMITONE_RATIO = 1.059463;
// A display whose status bit never changes would hang the calibration: after this many
// reads of one wait the nominal value is used instead.
inline constexpr std::uint32_t CALIBRATION_WAIT_LIMIT = 1000000;
inline constexpr std::uint16_t NOMINAL_CALIBRATION = 1193;

std::uint16_t calibrate_timer(Program& p);
// timer_clock and idle_divisor from a calibration.
void set_timer_clock(ProgramState& s, std::uint16_t calibration);
// The frequencies of row 0's twelve semitones, in Hz.
void base_frequencies(double f[12]);
// ToneTable from timer_clock; the row loop counts in `octave` and leaves it at 7.
void build_tone_table(ProgramState& s);
// Every step of start-up up to the command loop.
void start_up(Program& p);
// Start-up and the command loop; returns only by RunEnded.
[[noreturn]] void run_program(Program& p);

}  // namespace velmaro
