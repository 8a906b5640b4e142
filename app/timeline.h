#pragma once
// A roll's events as playback sounds them, one after another: each decoded, with its start and
// length in timer clocks. What `info` prints and `plot` draws.
#include <cstdint>
#include <string>
#include <vector>

#include "files/roll_codec.h"
#include "roll/event_decoder.h"

namespace app {

struct TimedEvent {
    velmaro::EventKeys keys = {};
    velmaro::DecodedEvent sound = {};
    bool played = true;              // false for the start event, which playback passes over
    std::uint64_t start_clocks = 0;  // from the first event played
};

struct Timeline {
    velmaro::RollHeader header = {};
    int header_fields = 4;    // fields the file holds whole
    std::uint16_t tempo = 0;  // as loaded: brought into 50 to 990
    std::vector<TimedEvent> events;
    std::uint64_t total_clocks = 0;  // the whole playback
    std::size_t notes = 0;
};

// The roll played once in its own key at `volume`, with the program's nominal calibration.
Timeline make_timeline(const velmaro::DecodedRoll& roll, int volume = 0);

// The roll's key as "In Key of:" names it (sharps, "Cb" and "B#" for -1 and 12), or its number.
std::string key_text(std::int16_t key);
// A note as name and octave ("C#4": octave row 0 is octave 1, A1 being 55 Hz), or "rest".
std::string note_text(const velmaro::DecodedEvent& d);
// "1/16" … "1/2", "1".
std::string value_text(int note_value);
double clocks_to_ms(std::uint64_t clocks);

}  // namespace app
