#pragma once
// A roll's events as the program plays them: each decoded (pitch, note value, dynamics, keys),
// with its start and length taken from the record of a run of the program itself. What `info`
// prints, `plot` draws and `midi` writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/render.h"
#include "files/roll_codec.h"
#include "roll/event_decoder.h"

namespace app {

struct TimedEvent {
    velmaro::EventKeys keys = {};
    velmaro::DecodedEvent sound = {};  // what the event decoder makes of it (no timing)
    bool played = false;               // playback took it up (it passes over the start event)
    // From the start of the first event played: a note's first pulse, a rest's first period.
    std::uint64_t start_clocks = 0;
    std::uint64_t length_clocks = 0;  // a note's pulses times its period, a rest's periods of 4144
    std::uint32_t period_clocks = 0;  // a note's, as the speaker sounded it
};

struct Timeline {
    velmaro::RollHeader header = {};
    int header_fields = 4;    // fields the file holds whole
    std::uint16_t tempo = 0;  // as loaded: brought into 50 to 990
    std::vector<TimedEvent> events;
    bool timed = false;              // the starts and lengths are a run's (else only decoded)
    bool flats = false;              // the roll's key writes its black keys as flats
    std::uint64_t total_clocks = 0;  // to the end of the last event played
    std::size_t notes = 0;
};

// The events as read, decoded one after another in the roll's own key; no run, no times.
Timeline decoded_timeline(const velmaro::DecodedRoll& roll);
// The events of `roll` laid on a run's record (RenderRequest::record): nullopt and `error` when
// the record and the roll disagree, which only a fault can make.
std::optional<Timeline> timeline_of_run(const velmaro::DecodedRoll& roll, const velmaro::Transposition& transposition,
                                        const engine::RenderOutcome& run, std::string& error);

struct PlayedTimeline {
    std::optional<Timeline> timeline;
    engine::RenderOutcome outcome;  // status, subject and error when there is no timeline
};
// The roll at `path` ("-": standard input), already read as `bytes` and decoded as `roll`, played
// once by the program, headless and silent, in the answer `key_spec` to "In Key of:" (empty: its
// own key).
PlayedTimeline play_timeline(const std::string& path, const std::vector<std::uint8_t>& bytes,
                             const velmaro::DecodedRoll& roll, const std::string& key_spec = {});

// Whether the key signature of a roll key has flats (F, Bb, Eb, Ab, Db, Cb).
bool flat_key(std::int16_t key);
// A semitone from C (0 to 11) as a key signature of sharps or of flats names it: "A#" or "Bb".
const char* semitone_name(int semitone, bool flats);
// The roll's key as its key signature names it ("Bb", "F#"; "Cb" and "B#" for -1 and 12), or its
// number.
std::string key_text(std::int16_t key);
// A note as name and octave ("C#4", "Db4" with `flats`: octave row 0 is octave 1, A1 being
// 55 Hz), or "rest".
std::string note_text(const velmaro::DecodedEvent& d, bool flats);
// "1/16" … "1/2", "1".
std::string value_text(int note_value);
double clocks_to_ms(std::uint64_t clocks);

}  // namespace app
