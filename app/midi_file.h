#pragma once
// Standard MIDI Files, read and written here. Every file is checked whole as it is read (chunks,
// events, lengths, running status, times), so that a damaged file is refused with one cause;
// every file written passes the same check first.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app {

// One note to write, in ticks from the start of the track.
struct MidiNoteOut {
    std::int64_t start_tick = 0;
    std::int64_t end_tick = 0;
    int note = 60;
    int velocity = 64;
};

// A type 0 file of one track: its name, two text events, the tempo, time and key signature at
// time 0, the notes, and the end of the track at `end_tick`.
struct MidiSongOut {
    int division = 0;       // ticks per quarter note
    int tempo_us = 500000;  // microseconds per quarter note
    int meter_numerator = 4;
    int meter_denominator = 4;  // a power of two
    int key_sharps = 0;         // -7 to 7: flats below 0
    std::string track_name;
    std::vector<std::string> texts;
    std::vector<MidiNoteOut> notes;  // in order of their start
    std::int64_t end_tick = 0;
    // Sequencer-specific meta events at time 0 (their data after the length).
    std::vector<std::vector<std::uint8_t>> sequencer_data;
};

// The file's bytes; nullopt and `error` for a song no file can hold.
std::optional<std::vector<std::uint8_t>> encode_midi(const MidiSongOut& song, std::string& error);
// Writes beside `path` and renames it into place (OutputFile): the whole file is there or none is.
bool write_midi(const MidiSongOut& song, const std::string& path, std::string& error);

// A note read back, in seconds from the start (the file's tempo changes applied).
struct MidiNoteIn {
    double start_s = 0;
    double end_s = 0;
    int note = 0;
    int velocity = 0;
    int channel = 0;              // 0 to 15 (9 is channel 10, the drums')
    std::int64_t start_tick = 0;  // the note-on's time in the file's ticks
};

struct MidiTrackIn {
    std::string name;
    std::vector<MidiNoteIn> notes;                          // in order of their start
    double end_s = 0;                                       // the end-of-track event
    std::vector<std::vector<std::uint8_t>> sequencer_data;  // its sequencer-specific meta events' data
};

struct MidiContents {
    int format = 0;
    int division = 0;
    std::optional<int> first_tempo_us;
    std::optional<int> key_sharps;  // the first key signature
    bool key_minor = false;
    std::vector<std::string> texts;  // every text event, in the order of the tracks
    std::vector<MidiTrackIn> tracks;
};

// The cause that makes `bytes` no file this reader takes ("truncated chunk at byte 14"), or empty.
std::string check_midi(std::span<const std::uint8_t> bytes);
// Checked and read, times through the tempo changes of every track; nullopt and the cause when
// it is not a file this reader takes.
std::optional<MidiContents> read_midi(std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace app
