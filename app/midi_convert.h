#pragma once
// A roll as a MIDI song, and the tables that the song-to-roll side (midi_import.h) shares with it.
// The times are the program's own: every event lasts what the event decoder says it sounds
// (timer clocks), one after another, and a MIDI tick is a fixed fraction of a second, so each
// note's start and end are rounded to the nearest tick of their exact time and the error never
// adds up.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/midi_file.h"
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

}  // namespace app
