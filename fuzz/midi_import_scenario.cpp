/*
 * Parses the bytes as MIDI and holds the reader and the separate check to the same verdict. Input
 * that both refuse with the same one-line cause ends the run as a pass. An accepted song is
 * converted under two requests, and each resulting roll is encoded, decoded and counted again as a
 * timeline. The first broken expectation comes back as text, and an empty string means all held.
 */
#include "fuzz/midi_import_scenario.h"

#include <span>

#include "app/midi_convert.h"
#include "app/midi_file.h"
#include "app/midi_import.h"
#include "app/timeline.h"
#include "controls/controls.h"
#include "files/roll_codec.h"
#include "base/roll_event.h"

namespace velmaro::fuzz {
namespace {

bool is_key(const char* keys, std::uint8_t c)
{
    // The loop stops at the terminating zero, so a zero byte never counts as a key.
    for (const char* k = keys; *k; ++k)
        if (static_cast<std::uint8_t>(*k) == c) return true;
    return false;
}

}  // namespace

std::string run_midi_import_scenario(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    std::string error;
    const auto midi = app::read_midi(bytes, error);
    if (!midi) {
        if (error.empty() || error.find('\n') != std::string::npos) return "a refusal without one line of cause";
        if (app::check_midi(bytes) != error) return "the reader and the check disagree";
        return {};
    }
    if (!app::check_midi(bytes).empty()) return "a file read that the check refuses";
    // Negating the whole condition makes a NaN time fail too; only the track end gets rounding
    // slack.
    for (const auto& track : midi->tracks)
        for (const auto& n : track.notes)
            if (!(n.start_s >= 0 && n.end_s >= n.start_s && n.end_s <= track.end_s + 1e-9))
                return "a note outside its track";

    for (const app::ImportRequest& request : {app::ImportRequest{}, app::ImportRequest{2, 990, "F#"}}) {
        const app::RollImport roll = app::midi_to_roll(*midi, request);
        // A refused conversion is a valid outcome, so the other request still gets its turn.
        if (!roll.error.empty()) continue;
        if (roll.events.empty() || roll.events.size() > EventPool::DEFAULT_LIMIT + 1)
            return "a roll of no or too many events";
        if (roll.tempo < TEMPO_MIN || roll.tempo > TEMPO_MAX) return "a tempo outside 50 to 990";
        for (const EventKeys& e : roll.events) {
            if (!(e.note_char == ' ' || is_key(NOTE_KEYS, e.note_char)) || !is_key(DYNAMICS_KEYS, e.dynamics_char) ||
                !is_key(TIME_KEYS, e.time_char) || !is_key(OCTAVE_KEYS, e.octave_char))
                return "an event of keys the program does not play";
        }
        // The roll loads whole, and goes back out as a MIDI song with its notes.
        const DecodedRoll decoded = decode_roll(encode_roll(roll.header, roll.events));
        if (decoded.damage != DecodedRoll::Damage::None || decoded.events.size() != roll.events.size())
            return "the roll written does not load whole";
        const app::MidiExport song = app::check_export(decoded, "");
        if (!song.error.empty()) return "the imported roll does not export: " + song.error;
        std::size_t notes = 0;
        // Each comparison adds 0 or 1: note characters C, blank, E count as 2.
        for (const EventKeys& e : roll.events) notes += e.note_char != ' ';
        if (app::decoded_timeline(decoded).notes != notes) return "notes lost on the way back out";
    }
    return {};
}

}  // namespace velmaro::fuzz
