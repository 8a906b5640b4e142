#pragma once
// What a roll's bytes stand for, with no program behind them: the key codes and key strings,
// an event's four keys, the note values, the tempo's limits, a note's length in timer clocks and
// the note names.
// The roll codec and the event decoder use these; so does the program.
#include <cstdint>

namespace velmaro {

// An 8-bit key code: the character byte, or 70 + scan code for F1..F10; 0 for other extended keys.
using KeyCode = std::uint8_t;

inline constexpr KeyCode KEY_F1 = 129, KEY_F2 = 130, KEY_F3 = 131, KEY_F4 = 132, KEY_F5 = 133;
inline constexpr KeyCode KEY_F6 = 134, KEY_F7 = 135, KEY_F8 = 136, KEY_F9 = 137, KEY_F10 = 138;
inline constexpr KeyCode KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_ENTER = 13, KEY_ESC = 27, KEY_CTRL_C = 3;

// Key strings shared by several subsystems.
inline constexpr char NOTE_KEYS[] = "\t1Q2WE4R5T6YU8I9OP-[=]\\\r";
inline constexpr char OCTAVE_KEYS[] = "ASDFGH";
inline constexpr char TIME_KEYS[] = "ZXCVB";
inline constexpr char DYNAMICS_KEYS[] = "KL;'`";

inline constexpr std::uint16_t NOTE_VALUES[5] = {16, 8, 4, 2, 1};
inline constexpr std::uint16_t TEMPO_MIN = 50, TEMPO_MAX = 990;

inline constexpr char NOTE_NAMES[] = "C\rD\rEF\rG\rA\rB";

// One event's four keys, in the order of a roll file's record.
struct EventKeys {
    std::uint8_t note_char = 0;
    std::uint8_t dynamics_char = 0;
    std::uint8_t time_char = 0;
    std::uint8_t octave_char = 0;
    bool operator==(const EventKeys&) const = default;
};

// Folds 'a'..'z' to upper case; every other code is unchanged.
KeyCode to_upper(KeyCode key);
// Position of `key` in the zero-terminated `keys`, or -1 (the terminator never matches).
int key_position(const char* keys, KeyCode key);
// The length of a note of NOTE_VALUES[time_index] at `tempo`, in timer input clocks.
std::int32_t compute_note_ticks(double timer_clock, int time_index, std::uint16_t tempo);
// The name of `semitone` (0 to 11) from NOTE_NAMES, always with a sharp ("C", "D#"), into
// `name`; empty for any other semitone.
void key_name(int semitone, char name[3]);

}  // namespace velmaro
