#include "engine/live_notes.h"

#include "engine/midi_notes.h"
#include "platform/hardware.h"
#include "sound/note.h"

namespace engine {

void LiveNotes::note_began(const SoundedNote& note)
{
    // The BIOS bell is a square wave of the timer's own, no note of the program's.
    if (!program_ || program_->pc.timer().mode() == platform::TimerControl::MODE_SQUARE_WAVE) return;
    note_ = midi_note_for_divisor(static_cast<std::uint16_t>(note.period_clocks));
    const int level = velmaro::effective_level(program_->state);
    out_.note_on(note.start_clocks, note_, LEVEL_VELOCITIES[static_cast<std::size_t>(level)]);
    on_ = true;
}

void LiveNotes::note_ended(const SoundedNote& note)
{
    if (!on_) return;
    on_ = false;
    out_.note_off(note.end_clocks, note_);
}

}  // namespace engine
