#include "roll/event_decoder.h"

#include "base/notation.h"

namespace velmaro {
namespace {

// The octave and note keys that play `pitch` with the keyboard's octave now at `octave`: the
// keyboard moves as little as it can.
void keys_for_pitch(int pitch, int octave, int& octave_index, int& note_index)
{
    const int r = pitch - octave * 12;
    if (r >= 0 && r <= 23) {
        octave_index = octave;
        note_index = r;
        return;
    }
    octave_index = pitch / 12;
    note_index = pitch % 12;
    if (octave_index > octave) {  // above: the note falls in the upper half of the new range
        octave_index -= 1;
        note_index += 12;
    }
}

}  // namespace

bool playback_plays_first_event(const EventKeys& first) { return key_position(NOTE_KEYS, first.note_char) >= 0; }

DecodedEvent decode_event(const EventKeys& keys, const Transposition& transposition, const SoundContext& context,
                          PlaySettings& settings)
{
    DecodedEvent d;
    int note = key_position(NOTE_KEYS, keys.note_char);
    int octave = key_position(OCTAVE_KEYS, keys.octave_char);
    // An event whose octave is not an octave key (only a damaged file holds one) plays as a rest.
    if (octave < 0) note = -1;
    if (transposition.active && note >= 0) {
        const int pitch = (octave + transposition.octave_shift) * 12 + (note + transposition.semitone_shift);
        if (pitch < 0 || pitch > HIGHEST_PITCH) {
            d.out_of_range = true;
            d.pitch = pitch;
            return d;
        }
        keys_for_pitch(pitch, settings.octave, octave, note);
    }

    const int dynamics = key_position(DYNAMICS_KEYS, keys.dynamics_char);
    if (dynamics >= 0) settings.dynamics_level = dynamics;
    if (note >= 0) settings.octave = octave;
    const int time = key_position(TIME_KEYS, keys.time_char);
    if (time >= 0) settings.time_index = time;

    d.time_index = settings.time_index;
    d.note_value = NOTE_VALUES[settings.time_index];
    d.note_ticks = compute_note_ticks(context.timer_clock, settings.time_index, context.tempo);
    d.dynamics_level = effective_level(settings.volume, settings.dynamics_level);
    if (note < 0) {
        d.rest = true;
        d.rest_periods = velmaro::rest_periods(d.note_ticks);
        d.length_clocks = rest_clocks(d.rest_periods);
        return d;
    }
    d.octave_index = octave;
    d.note_index = note;
    d.note_key = static_cast<std::uint8_t>(NOTE_KEYS[note]);
    d.octave_row = octave + (note > 11 ? 1 : 0);
    d.semitone = note % 12;
    d.pitch = d.octave_row * 12 + d.semitone;
    key_name(d.semitone, d.note_name);
    d.sound = note_sound(*context.tone_table, d.octave_row, d.semitone, d.note_ticks, d.dynamics_level);
    d.length_clocks = note_clocks(d.sound);
    return d;
}

}  // namespace velmaro
