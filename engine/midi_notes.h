#pragma once
// The program's notes as MIDI notes, one table for every use: the MIDI file written and read back,
// the notes sent live as the speaker sounds them and those a MIDI keyboard plays in.
#include <array>
#include <cstdint>
#include <optional>

#include "base/program.h"

namespace engine {

// The state of a program calibrated as the emulated PC calibrates: its timer and tone table.
const velmaro::ProgramState& nominal_tuning();

// The MIDI velocity of each dynamics level (K L ; ' `).
inline constexpr std::array<int, 5> LEVEL_VELOCITIES = {33, 49, 80, 96, 112};
// The dynamics level whose velocity is nearest `velocity` (the softer of two as near).
int level_for_velocity(int velocity);

// The MIDI note number nearest in frequency to the tone of timer divisor `divisor`.
int midi_note_for_divisor(std::uint16_t divisor);
// The MIDI note of each pitch 0 to 83 (octave row × 12 + semitone), as the program tunes it.
const std::array<int, 84>& pitch_midi_notes();
// The pitch 0 to 83 that sounds MIDI note `note`; none for a note out of the program's range.
std::optional<int> pitch_of_midi_note(int note);

}  // namespace engine
