#pragma once
// The keys that choose octave, note value, tempo, volume and dynamics, with their indicators.
#include <cstdint>

#include "core/program.h"

namespace velmaro {

inline constexpr std::uint16_t NOTE_VALUES[5] = {16, 8, 4, 2, 1};
inline constexpr std::uint16_t TEMPO_MIN = 50, TEMPO_MAX = 990;

int select_octave(Program& p, KeyCode key);
int select_time(Program& p, KeyCode key);
int select_dynamics(Program& p, KeyCode key);
int change_tempo(Program& p, KeyCode key);
int change_volume(Program& p, KeyCode key);
// note_ticks from tempo and the time key now selected, and the tempo shown again.
void refresh_tempo(Program& p);
// The length of a note of NOTE_VALUES[time_index] at `tempo`, in timer input clocks.
std::int32_t compute_note_ticks(double timer_clock, int time_index, std::uint16_t tempo);

}  // namespace velmaro
