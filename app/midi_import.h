#pragma once
// A MIDI song's melody as a roll that keeps the song's time. Each note is placed on the file's
// own clock (its tempo map applied), and each length is chosen so that the next note starts as
// near as the program's note values allow to where the file starts it: the error of one note is
// made good by the next, so it never adds up.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/midi_file.h"
#include "engine/note_record.h"
#include "files/roll_codec.h"

namespace app {

// What the program spends on each event it plays besides its sound (the key poll, the handlers,
// the timer's writes): 26 to 28 timer clocks as a run measures it, 27 on average.
inline constexpr std::int64_t EVENT_CLOCKS = 27;

struct ImportRequest {
    int track = 0;         // 1 = the file's first track; 0: the first with notes off channel 10
    int tempo = 0;         // 0: the tempo that fits the file's note spacing best
    std::string key_spec;  // the key the roll is in ("In Key of:" when recording); empty: the file's
    // The program's time per event reckoned with, in timer clocks: EVENT_CLOCKS, or the mean
    // that a run of a roll made from the same file measured.
    double event_clocks = EVENT_CLOCKS;
};

struct ImportReport {
    int notes = 0;                // notes in the roll
    int cut = 0;                  // notes cut short or dropped where a higher one sounded
    int merged = 0;               // overlapping notes of one pitch joined
    int moved = 0;                // notes moved by whole octaves into the program's range
    int too_short = 0;            // notes too close to the next to be placed (grace notes), dropped
    int drums_left_out = 0;       // notes of channel 10 in the track taken, left out
    int tied = 0;                 // notes played as several notes of one pitch (dotted, tied, long)
    int dotted_as_rest = 0;       // dotted or tied lengths played as a note and a rest
    double largest_error_ms = 0;  // the largest distance of a note's start from the file's
    bool sounded = false;         // that distance read off the program's own sound
};

// A note of the file that the roll keeps: its start on the file's clock and where the roll
// starts it on the program's clock, both from the first kept note's; the roll's event that
// starts it (0 the first played) and its place among the note events.
struct KeptNote {
    std::int64_t file_clocks = 0;
    std::int64_t planned_clocks = 0;
    std::size_t event = 0;
    std::size_t note_event = 0;
};

struct RollImport {
    std::string error;
    bool usage = false;
    int track = 0;  // the track used (1 = first)
    std::string track_name;
    std::string track_why;  // why that track: "--track", "the first with notes", ...
    int tempo = 0;
    std::string tempo_why;  // why that tempo: "--tempo", "fits ..."
    velmaro::RollHeader header;
    std::vector<velmaro::EventKeys> events;  // the start event first
    std::vector<KeptNote> kept;
    ImportReport report;
};

RollImport midi_to_roll(const MidiContents& midi, const ImportRequest& request);
// From `sounded`, the notes of a run of the roll (engine::record_roll, one for each note event):
// the largest error of a note's start as the program sounds it, into the report, and the mean
// time per event that the run took, the planning having reckoned with `event_clocks`. Nullopt
// when the notes are not the roll's.
std::optional<double> heard_event_clocks(RollImport& import, const std::vector<engine::SoundedNote>& sounded,
                                         double event_clocks);
// The report's line: the track and why, the tempo and why, the notes kept, cut and merged, the
// dotted and tied values, the largest error of a note's start.
std::string report_line(const RollImport& import);

}  // namespace app
