#pragma once
// The timer and speaker operations that every sound and every pause is built from.
#include <cstdint>

#include "base/program.h"

namespace velmaro {

void set_divisor(Program& p, std::uint16_t divisor);  // 0 stands for 65536
std::uint16_t read_count(Program& p);                 // channel 2's count, latched
void wait_period(Program& p);                         // returns at the start of the next period
// Sounds periods + 1 periods of `divisor`, a pulse of `width` loop turns at the start of each.
void sound_pulses(Program& p, std::uint16_t divisor, std::uint16_t periods, std::uint16_t width);
// Waits `ticks` periods of the divisor now set, ending early (key left pending) when a key waits.
void wait_ticks(Program& p, std::uint16_t ticks);

}  // namespace velmaro
