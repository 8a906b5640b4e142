#pragma once
// The keys that choose octave, note value, tempo, volume and dynamics, with their indicators.
#include <cstdint>

#include "base/program.h"

namespace velmaro {

int select_octave(Program& p, KeyCode key);
int select_time(Program& p, KeyCode key);
int select_dynamics(Program& p, KeyCode key);
int change_tempo(Program& p, KeyCode key);
int change_volume(Program& p, KeyCode key);
// note_ticks from tempo and the time key now selected, and the tempo shown again.
void refresh_tempo(Program& p);

}  // namespace velmaro
