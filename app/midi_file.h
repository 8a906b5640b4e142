#pragma once
// Standard MIDI Files, written and read through libsmf. Every file is checked whole before
// libsmf reads it (chunks, events, lengths, running status, times), so that a damaged file is
// refused with one cause and libsmf only ever sees well-formed bytes.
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

// A type 0 file of one track: its name, two text events, the tempo and key signature at time 0,
// the notes, and the end of the track at `end_tick`.
struct MidiSongOut {
    int division = 0;       // ticks per quarter note
    int tempo_us = 500000;  // microseconds per quarter note
    int key_sharps = 0;     // -7 to 7: flats below 0
    std::string track_name;
    std::vector<std::string> texts;
    std::vector<MidiNoteOut> notes;  // in order of their start
    std::int64_t end_tick = 0;
    // Sequencer-specific meta events at time 0 (their data after the length), each of at most
    // 127 bytes: libsmf reads no longer meta event.
    std::vector<std::vector<std::uint8_t>> sequencer_data;
};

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
// The same, and what libsmf is given of a file that passes: the header and the tracks with the
// events that import reads, as they are; system exclusive events, other meta events and meta
// events longer than libsmf reads (long texts) left out.
std::string check_midi(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& kept);
// Checked, then read by libsmf; nullopt and the cause when it is not a file it takes.
std::optional<MidiContents> read_midi(std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace app
