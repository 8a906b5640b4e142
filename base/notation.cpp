/*
 * Stateless conversions from key codes, tempo and semitones to positions, lengths and note names.
 */
#include "base/notation.h"

namespace velmaro {

KeyCode to_upper(KeyCode key) { return (key >= 'a' && key <= 'z') ? static_cast<KeyCode>(key - 'a' + 'A') : key; }

int key_position(const char* keys, KeyCode key)
{
    if (key == 0) return -1;
    for (int i = 0; keys[i]; ++i)
        if (static_cast<KeyCode>(keys[i]) == key) return i;
    return -1;
}

std::int32_t compute_note_ticks(double timer_clock, int time_index, std::uint16_t tempo)
{
    // The largest product within the tempo limits, 16 * 990 = 15840, fits 16 bits; time_index must
    // be 0 to 4.
    const auto beats = static_cast<std::uint16_t>(NOTE_VALUES[time_index] * tempo);
    return static_cast<std::int32_t>(timer_clock * 240.0 / static_cast<double>(beats));
}

void key_name(int semitone, char name[3])
{
    name[0] = name[1] = name[2] = 0;
    if (semitone < 0 || semitone > 11) return;
    const char c = NOTE_NAMES[semitone];
    // A '\r' stands for the sharp of the letter before it: semitone 1 gives "C#".
    if (c == '\r') {
        name[0] = NOTE_NAMES[semitone - 1];
        name[1] = '#';
    } else {
        name[0] = c;
    }
}

}  // namespace velmaro
