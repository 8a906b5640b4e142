#pragma once
// The arithmetic of one note or rest: divisor, periods, pulse width and length in timer clocks,
// from the tone table, note_ticks and the dynamics level. Pure: note sounding and the event
// decoder both use it.
#include <cstdint>

namespace velmaro {

inline constexpr std::uint16_t REST_DIVISOR = 4144;
inline constexpr int TONE_ROWS = 7;
inline constexpr int SEMITONES = 12;
inline constexpr int DYNAMICS_LEVELS = 5;

struct NoteSound {
    std::uint16_t divisor = 0;  // timer channel 2's count; 0 counts 65536
    std::uint16_t periods = 0;  // note_ticks / divisor: the pulse loop runs one period more
    std::uint16_t width = 0;    // pulse-width loop turns at the level
};

// The effective dynamics level: volume + dynamics_level, clamped to 0..4.
int effective_level(int volume, int dynamics_level);
NoteSound note_sound(const std::uint16_t (&tone_table)[TONE_ROWS][SEMITONES], int row, int semitone,
                     std::int32_t note_ticks, int level);
// Periods of REST_DIVISOR that a rest of note_ticks lasts (none when note_ticks is below one).
std::int16_t rest_periods(std::int32_t note_ticks);
// How long the speaker is busy with a note or a rest, in timer input clocks.
std::uint64_t note_clocks(const NoteSound& note);
std::uint64_t rest_clocks(std::int16_t periods);

}  // namespace velmaro
