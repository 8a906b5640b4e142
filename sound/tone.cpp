/*
 * Turns a note's table position, tick length and level into timer and pulse counts, and those
 * counts back into clocks, keeping no state between calls.
 */
#include "sound/tone.h"

#include "sound/dynamics_table.h"

namespace velmaro {

int effective_level(int volume, int dynamics_level)
{
    const int level = volume + dynamics_level;
    return level < 0 ? 0 : level > 4 ? 4 : level;
}

NoteSound note_sound(const std::uint16_t (&tone_table)[TONE_ROWS][SEMITONES], int row, int semitone,
                     std::int32_t note_ticks, int level)
{
    NoteSound n;
    n.divisor = tone_table[row][semitone];
    // A zero divisor can only come from an absurd calibration: sound one period then.
    n.periods = static_cast<std::uint16_t>(n.divisor ? note_ticks / static_cast<std::int32_t>(n.divisor) : 0);
    // The indexes are not checked here; effective_level keeps level within 0..4.
    n.width = DynamicsTable[row][semitone][level];
    return n;
}

std::int16_t rest_periods(std::int32_t note_ticks)
{
    return static_cast<std::int16_t>(note_ticks / static_cast<std::int32_t>(REST_DIVISOR));
}

std::uint64_t note_clocks(const NoteSound& note)
{
    const std::uint64_t period = note.divisor ? note.divisor : 65536u;
    // Counts the extra period: 10500 ticks at divisor 1000 give periods 10, so 11 * 1000 = 11000
    // clocks.
    return (static_cast<std::uint64_t>(note.periods) + 1) * period;
}

std::uint64_t rest_clocks(std::int16_t periods)
{
    // A negative count must not reach the cast, which would make it a huge unsigned length.
    return periods > 0 ? static_cast<std::uint64_t>(periods) * REST_DIVISOR : 0;
}

}  // namespace velmaro
