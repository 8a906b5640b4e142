/*
 * Converts timer divisors, pitches and velocities to and from MIDI numbers. Both pitch lookups
 * rest on one tone table, built at first use and then kept: each divisor in it becomes a
 * frequency, then the nearest MIDI note, and the reverse lookup searches those notes.
 */
#include "engine/midi_notes.h"

#include <cmath>
#include <cstdlib>

#include "core/startup.h"
#include "platform/clock.h"

namespace engine {

const velmaro::ProgramState& nominal_tuning()
{
    static const velmaro::ProgramState state = [] {
        velmaro::ProgramState s;
        velmaro::set_timer_clock(s, velmaro::NOMINAL_CALIBRATION);
        velmaro::build_tone_table(s);
        return s;
    }();
    return state;
}

int level_for_velocity(int velocity)
{
    int best = 0;
    // The strict comparison keeps the lower level on a tie: velocity 41 is 8 away from both 33 and
    // 49, and stays at level 0.
    for (int level = 1; level < static_cast<int>(LEVEL_VELOCITIES.size()); ++level)
        if (std::abs(LEVEL_VELOCITIES[static_cast<std::size_t>(level)] - velocity) <
            std::abs(LEVEL_VELOCITIES[static_cast<std::size_t>(best)] - velocity))
            best = level;
    return best;
}

int midi_note_for_divisor(std::uint16_t divisor)
{
    // The timer counts a divisor of 0 as 65536; taken literally, it would divide by zero below.
    const double period = divisor ? divisor : 65536.0;
    const double hz = static_cast<double>(platform::TIMER_HZ) / period;
    return static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
}

const std::array<int, 84>& pitch_midi_notes()
{
    static const std::array<int, 84> notes = [] {
        std::array<int, 84> n{};
        for (int p = 0; p < 84; ++p)
            n[static_cast<std::size_t>(p)] = midi_note_for_divisor(nominal_tuning().ToneTable[p / 12][p % 12]);
        return n;
    }();
    return notes;
}

std::optional<int> pitch_of_midi_note(int note)
{
    const auto& notes = pitch_midi_notes();
    for (std::size_t p = 0; p < notes.size(); ++p)
        if (notes[p] == note) return static_cast<int>(p);
    return std::nullopt;
}

}  // namespace engine
