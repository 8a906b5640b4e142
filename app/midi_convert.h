#pragma once
// A roll as a MIDI song, and the tables that the song-to-roll side (midi_import.h) shares with it.
// The times of a roll written are the program's own: each note starts and ends where its run
// sounded it (timer clocks), and a MIDI tick is a fixed fraction of a second, so each is rounded
// to the nearest tick of its exact time and the error never adds up.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/midi_file.h"
#include "app/timeline.h"
#include "engine/midi_notes.h"
#include "files/roll_codec.h"
#include "roll/event_decoder.h"

namespace app {

// The sequencer-specific meta event that keeps how the program rests (MIDI has no rests): the ID
// for non-commercial use, a name, then for the silence before each note and the one after the
// last, separated by commas, the note value (0 a sixteenth to 4 a whole note) of each rest it
// plays. The program takes a little time for each event it plays besides its sound, so a silence
// sounds the same only as the same number of rests; this tells the import which. The layout is
// cut into meta events of a hundred bytes after the name, read back in order.
inline constexpr std::string_view REST_LAYOUT = "\x7D"
                                                "VELMARO rests:";
// The text events that carry the roll's composer and date.
inline constexpr const char* COMPOSER_TEXT = "Composer: ";
inline constexpr const char* DATE_TEXT = "Date: ";

// The tone table, timer and `tempo` of a program calibrated as the emulated PC calibrates.
velmaro::SoundContext context_at(int tempo);

// The pitch and velocity tables, shared with the notes sent live (engine/midi_notes.h).
using engine::LEVEL_VELOCITIES;
using engine::midi_note_for_divisor;
using engine::pitch_midi_notes;
// Microseconds per quarter note at `tempo`: the program's quarter note, in real time.
int quarter_microseconds(int tempo);
// The tempo 50 to 990 whose quarter note is nearest `microseconds`.
int tempo_for_quarter(int microseconds);
// The key signature (sharps, flats below 0) of a roll key, and a key signature's tonic.
int key_sharps(int roll_key);
int key_of_signature(int sharps, bool minor);

struct MidiExport {
    std::string error;   // empty on success
    bool usage = false;  // the error is the --key's
    bool silent = false;  // the error is only that no note sounds
    MidiSongOut song;
    std::uint64_t end_clocks = 0;
};

// Why the roll cannot be written as playback plays it in the answer `key_spec` to "In Key of:"
// (empty: its own key): an empty roll, a key a file cannot hold, a note out of range, no note at
// all. Found without a run; no error when it can be.
MidiExport check_export(const velmaro::DecodedRoll& roll, const std::string& key_spec);
// Why `key_spec` is no answer for an export whatever the roll (a repeat, or what "In Key of:"
// refuses), or empty.
std::string refused_export_key(const std::string& key_spec);
// The roll as the program played it: `played` is the timeline of its run (play_timeline), every
// note's start and end its sound's, rounded to the nearest tick of its time from the start.
MidiExport roll_to_midi(const Timeline& played, const std::string& name);

}  // namespace app
