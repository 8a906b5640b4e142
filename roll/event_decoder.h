#pragma once
// What one roll event sounds like: its keys and a transposition turned into pitch, divisor,
// note value, note_ticks, dynamics and length, as playback sounds it. Pure: event_note uses it
// before it selects the settings, and every command that describes a roll uses it.
#include <cstdint>

#include "base/notation.h"
#include "sound/tone.h"

namespace velmaro {

inline constexpr int HIGHEST_PITCH = TONE_ROWS * SEMITONES - 1;  // 83

// The answer to "In Key of:" as playback applies it; `active` only in Playback mode (editing
// plays events as recorded).
struct Transposition {
    bool active = false;
    int octave_shift = 0;
    int semitone_shift = 0;
};

// The settings in force while events play one after another. A key that is not a setting key
// (only a damaged file holds one) leaves its setting as it was, as the control handlers do.
struct PlaySettings {
    int octave = 3;          // the octave index now selected (F)
    int time_index = 2;      // the note value now selected (C, a quarter)
    int dynamics_level = 2;  // the dynamics key now selected (;)
    int volume = 0;          // -4 to +4
};

// The program's tone table, timer and tempo, which the lengths depend on.
struct SoundContext {
    const std::uint16_t (*tone_table)[TONE_ROWS][SEMITONES] = nullptr;
    double timer_clock = 0.0;
    std::uint16_t tempo = 0;
};

struct DecodedEvent {
    bool rest = false;
    bool out_of_range = false;    // the transposed pitch lies outside 0 to 83: nothing is played
    int pitch = -1;               // octave row × 12 + semitone, for a note
    int octave_index = -1;        // the octave key selected for it (OCTAVE_KEYS)
    int note_index = -1;          // the note key played (NOTE_KEYS)
    std::uint8_t note_key = ' ';  // NOTE_KEYS[note_index], or a blank for a rest
    int octave_row = -1;          // row of the tone table
    int semitone = -1;            // 0 to 11 from C
    char note_name[3] = {};       // "C" … "B", sharps as "C#"
    int time_index = 2;           // TIME_KEYS position in force
    int note_value = 4;           // 16, 8, 4, 2 or 1: a sixteenth to a whole note
    std::int32_t note_ticks = 0;
    int dynamics_level = 0;  // effective level 0 to 4 (volume included)
    NoteSound sound = {};    // for a note: divisor, periods, width
    std::int16_t rest_periods = 0;
    std::uint64_t length_clocks = 0;  // how long it sounds, in timer input clocks
};

// Playback begins after the roll's first event, the start event (a rest), unless that event is
// a note: a roll whose start event was deleted, or a file that begins with a note.
bool playback_plays_first_event(const EventKeys& first);

// Decodes `keys` under `settings`, which it updates as the handlers would. An out-of-range note
// leaves `settings` unchanged, as the program selects nothing then.
DecodedEvent decode_event(const EventKeys& keys, const Transposition& transposition, const SoundContext& context,
                          PlaySettings& settings);

}  // namespace velmaro
