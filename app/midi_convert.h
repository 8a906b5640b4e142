#pragma once
// A roll as a MIDI song and a MIDI song as a roll. The times are the program's own: every event
// lasts what the event decoder says it sounds (timer clocks), one after another, and a MIDI
// tick is a fixed fraction of a second, so each note's start and end are rounded to the nearest
// tick of their exact time and the error never adds up.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/midi_file.h"
#include "files/roll_codec.h"

namespace app {

// The MIDI velocity of each dynamics level (K L ; ' `).
inline constexpr std::array<int, 5> LEVEL_VELOCITIES = {33, 49, 80, 96, 112};

// The MIDI note number nearest in frequency to the tone of timer divisor `divisor`.
int midi_note_for_divisor(std::uint16_t divisor);
// The MIDI note of each pitch 0 to 83 (octave row × 12 + semitone), as the program tunes it.
const std::array<int, 84>& pitch_midi_notes();
// Microseconds per quarter note at `tempo`: the program's quarter note, in real time.
int quarter_microseconds(int tempo);
// The tempo 50 to 990 whose quarter note is nearest `microseconds`.
int tempo_for_quarter(int microseconds);
// The key signature (sharps, flats below 0) of a roll key, and a key signature's tonic.
int key_sharps(int roll_key);
int key_of_signature(int sharps, bool minor);

// A note of the song in the program's time (timer input clocks from the first event played).
struct TimedNote {
    std::uint64_t start_clocks = 0;
    std::uint64_t length_clocks = 0;
    int midi_note = 0;
    int velocity = 0;
};

struct MidiExport {
    std::string error;   // empty on success
    bool usage = false;  // the error is the --key's
    MidiSongOut song;
    std::vector<TimedNote> notes;
    std::uint64_t end_clocks = 0;
};

// The roll as playback plays it in the answer `key_spec` to "In Key of:" (empty: its own key).
MidiExport roll_to_midi(const velmaro::DecodedRoll& roll, const std::string& key_spec, const std::string& name);

struct ImportRequest {
    int track = 0;         // 1 = the file's first track; 0: the first track with notes
    int tempo = 0;         // 0: the file's first tempo
    std::string key_spec;  // the key the roll is in ("In Key of:" when recording); empty: the file's
};

struct ImportReport {
    int notes = 0;         // notes in the roll
    int cut = 0;           // notes cut short or dropped where a higher one sounded
    int merged = 0;        // overlapping notes of one pitch joined
    int moved = 0;         // notes moved by whole octaves into the program's range
    int rounded = 0;       // lengths changed by more than a millisecond
    int split = 0;         // notes longer than a whole note, played as several
    int gaps_dropped = 0;  // silences too short for the shortest rest
};

struct RollImport {
    std::string error;
    bool usage = false;
    int track = 0;  // the track used (1 = first)
    int tempo = 0;
    velmaro::RollHeader header;
    std::vector<velmaro::EventKeys> events;  // the start event first
    ImportReport report;
};

RollImport midi_to_roll(const MidiContents& midi, const ImportRequest& request);
// The report's line: "imported track 1: 12 notes at tempo 400; 2 notes cut, ...".
std::string report_line(const RollImport& import);

}  // namespace app
