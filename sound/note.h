#pragma once
// The note keys and the space bar: show, sound, or rest.
#include <cstdint>

#include "base/program.h"
#include "sound/tone.h"

namespace velmaro {

int note_key(Program& p, KeyCode key);
// Sounds NOTE_KEYS[note_index] in the current octave, length and dynamics.
void sound_note(Program& p, int note_index);
// The effective dynamics level: volume + dynamics_level, clamped to 0..4.
int effective_level(const ProgramState& s);

}  // namespace velmaro
