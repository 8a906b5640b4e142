#pragma once
// "In Key of:": the key a roll is recorded in, or the key and octave to play it back in.
#include <cstdint>

#include "base/program.h"

namespace velmaro {

inline constexpr char KEY_SPEC_CHARS[] = "+-012345ABCDEFG#b";
inline constexpr std::uint8_t KEY_SPEC_CLASSES[] = {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3};
// [state][class]: the next state; 0 rejects. Classes: sign, octave digit, note letter, accidental.
inline constexpr std::uint16_t KEY_SPEC_TRANSITIONS[5][4] = {
    {1, 2, 3, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 4}, {0, 0, 0, 0},
};

// 1 to go on with the key given; 0 for an empty or invalid entry (the program is then Idle).
int ask_key(Program& p);
// 0 if valid, else the position (from 1) of the first bad character, or length + 1 if it ends early.
int check_key_spec(const Program& p, const char* key_spec);
int check_key_spec(Mode mode, const char* key_spec);

// What an answer to "In Key of:" asks for, in Record or Playback mode, for a roll in `roll_key`.
struct KeyAnswer {
    int error_position = 0;  // as check_key_spec; the other fields mean nothing unless it is 0
    bool repeat = false;     // a leading "*" (Playback only)
    std::int16_t octave_shift = 0;
    std::int16_t semitone_shift = 0;  // Playback: from roll_key to the key asked for
    std::int16_t roll_key = 0;        // Record: the key given; otherwise `roll_key` as it was
};
// Reads a non-empty `entry` as ask_key reads it.
KeyAnswer read_key_answer(Mode mode, std::int16_t roll_key, const char* entry);

}  // namespace velmaro
