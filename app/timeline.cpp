/*
 * Lays a decoded roll's events out as a timeline, either from decoding alone or timed by a
 * recorded run. play_timeline turns the key answer into a transposition, has the engine run the
 * roll, and hands the record to timeline_of_run, which decodes the events again and pairs them
 * with the events taken up and the notes sounded. Times are in timer clocks from the start of the
 * first event played. The helpers at the end put keys, notes, values and clocks into a form for
 * the reader.
 */
#include "app/timeline.h"

#include <algorithm>
#include <array>

#include "core/startup.h"
#include "app/midi_convert.h"
#include "app/spelling.h"
#include "engine/roll_input.h"
#include "platform/clock.h"
#include "roll/key_prompt.h"

namespace app {

using namespace velmaro;

namespace {

// Every event decoded one after another as playback decodes them, none yet played.
Timeline decode_all(const DecodedRoll& roll, const Transposition& transposition)
{
    Timeline t;
    t.header = roll.header;
    t.header_fields = roll.fields_read;
    t.tempo = loaded_tempo(roll.header.tempo);
    // The names as the roll's key writes them, where the roll says its key.
    t.flats = roll.fields_read >= 4 && flat_key(roll.header.key);
    // A scratch state that supplies the tone table; `context` points into it, so it has to outlive
    // the loop.
    ProgramState s;
    set_timer_clock(s, NOMINAL_CALIBRATION);
    build_tone_table(s);
    const SoundContext context{&s.ToneTable, s.timer_clock, t.tempo};
    PlaySettings settings;
    t.events.reserve(roll.events.size());
    for (std::size_t i = 0; i < roll.events.size(); ++i) {
        TimedEvent e;
        e.keys = roll.events[i];
        // The start event is passed over, and its settings are never selected.
        PlaySettings passed = settings;
        // An event that playback skips is decoded into a throwaway copy, so whatever it sets does
        // not reach the events after it, which share `settings`.
        const bool plays = i > 0 || playback_plays_first_event(e.keys);
        e.sound = decode_event(e.keys, transposition, context, plays ? settings : passed);
        // Decoding gives a rest's length; a note's stays 0 until a run supplies it.
        e.length_clocks = e.sound.rest ? e.sound.length_clocks : 0;
        if (plays && !e.sound.rest) ++t.notes;
        t.events.push_back(e);
    }
    return t;
}

}  // namespace

Timeline decoded_timeline(const DecodedRoll& roll) { return decode_all(roll, {}); }

std::optional<Timeline> timeline_of_run(const DecodedRoll& roll, const Transposition& transposition,
                                        const engine::RenderOutcome& run, std::string& error)
{
    Timeline t = decode_all(roll, transposition);
    t.timed = true;
    // Counted anew, one for each note matched to the record.
    t.notes = 0;
    const auto& taken = run.taken;
    const auto& notes = run.notes;
    // Each note sounds after playback took up its event and before it takes up the next.
    std::size_t next_note = 0;
    std::uint64_t origin = 0;
    for (std::size_t k = 0; k < taken.size(); ++k) {
        const auto position = static_cast<std::size_t>(taken[k].event);
        // A negative event casts to a huge position, so this check must come before the indexing.
        // `played` catches an event taken up twice.
        if (taken[k].event < 0 || position >= t.events.size() || t.events[position].played) {
            error = "playback took up event " + std::to_string(taken[k].event + 1) + " out of turn";
            return std::nullopt;
        }
        TimedEvent& e = t.events[position];
        e.played = true;
        // The next take-up bounds this event's note; the last event has no bound. With take-ups at
        // 0 and 5000, a note starting at 5000 is too late for the first event, which then counts
        // as having sounded none.
        const std::uint64_t until = k + 1 < taken.size() ? taken[k + 1].at_clocks : UINT64_MAX;
        std::uint64_t start = taken[k].at_clocks;
        if (!e.sound.rest) {
            if (next_note >= notes.size() || notes[next_note].start_clocks >= until) {
                error = "event " + std::to_string(position + 1) + " sounded no note";
                return std::nullopt;
            }
            const engine::SoundedNote& n = notes[next_note++];
            start = n.start_clocks;
            e.length_clocks = n.end_clocks - n.start_clocks;
            e.period_clocks = n.period_clocks;
            ++t.notes;
        }
        // For a note this is its first pulse, not its take-up: taken up at 100 and sounding at
        // 140, it makes 140 the origin, and a later start at 1140 is stored as 1000.
        if (k == 0) origin = start;
        e.start_clocks = start - origin;
        t.total_clocks = std::max(t.total_clocks, e.start_clocks + e.length_clocks);
    }
    // Notes left over belong to no event taken up, so the record does not fit the roll.
    if (next_note != notes.size()) {
        error = std::to_string(notes.size() - next_note) + " notes sounded beyond the roll's";
        return std::nullopt;
    }
    return t;
}

PlayedTimeline play_timeline(const std::string& path, const std::vector<std::uint8_t>& bytes, const DecodedRoll& roll,
                             const std::string& key_spec)
{
    PlayedTimeline played;
    if (roll.events.empty()) {  // nothing to play
        played.timeline = decoded_timeline(roll);
        played.timeline->timed = true;
        return played;
    }
    Transposition transposition{true, 0, 0};
    if (!key_spec.empty()) {
        const KeyAnswer answer = read_key_answer(Mode::Playback, roll.header.key, key_spec.c_str());
        transposition.octave_shift = answer.octave_shift;
        transposition.semitone_shift = answer.semitone_shift;
    }
    engine::RenderRequest request;
    request.roll = path;
    request.bytes = &bytes;
    // The run gets the same answer that gave the shifts above, so the sound and the decoded
    // pitches follow one key.
    request.key_spec = key_spec;
    played.outcome = engine::record_roll(request);
    if (played.outcome.status != 0) return played;
    std::string error;
    played.timeline = timeline_of_run(roll, transposition, played.outcome, error);
    // The record is in the timeline now.
    played.outcome.notes = {};
    played.outcome.taken = {};
    // A record that does not fit is reported like a failed run, with the input as its subject.
    if (!played.timeline) {
        played.outcome.status = 1;
        played.outcome.subject = engine::input_name(path);
        played.outcome.error = error;
    }
    return played;
}

bool flat_key(std::int16_t key) { return key_sharps(key) < 0; }

// The table is built on the first call and lasts until the program exits, so the returned pointer
// stays good. Semitones outside 0 to 11 wrap: -1 becomes 11, "B".
const char* semitone_name(int semitone, bool flats)
{
    // As the speller names them in a key of no sharp and in a key of one flat.
    static const auto NAMES = [] {
        std::array<std::array<std::string, 12>, 2> names;
        for (int s = 0; s < 12; ++s) {
            names[0][static_cast<std::size_t>(s)] = spelled_name(spell(60 + s, 0));
            names[1][static_cast<std::size_t>(s)] = spelled_name(spell(60 + s, -1));
        }
        return names;
    }();
    const auto i = static_cast<std::size_t>(((semitone % 12) + 12) % 12);
    return NAMES[flats ? 1 : 0][i].c_str();
}

std::string key_text(std::int16_t key)
{
    // Taken before semitone_name, which would wrap -1 to "B" and 12 to "C".
    if (key == -1) return "Cb";
    if (key == 12) return "B#";
    if (key < 0 || key > 11) return std::to_string(key);
    return semitone_name(key, flat_key(key));
}

std::string note_text(const DecodedEvent& d, bool flats)
{
    if (d.rest) return "rest";
    return semitone_name(d.semitone, flats) + std::to_string(d.octave_row + 1);
}

std::string value_text(int note_value) { return note_value == 1 ? "1" : "1/" + std::to_string(note_value); }

double clocks_to_ms(std::uint64_t clocks)
{
    // Made a double before multiplying, so a large count cannot overflow 64 bits.
    return static_cast<double>(clocks) * 1000.0 / static_cast<double>(platform::TIMER_HZ);
}

}  // namespace app
