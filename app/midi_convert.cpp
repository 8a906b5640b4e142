#include "app/midi_convert.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "controls/controls.h"
#include "core/startup.h"
#include "engine/roll_input.h"
#include "platform/clock.h"
#include "roll/event_decoder.h"
#include "roll/key_prompt.h"

namespace app {
namespace {

using velmaro::DecodedEvent;

// A tick of about this many microseconds, as fine as the division allows.
constexpr double PREFERRED_TICK_US = 40.0;
// The coarsest tick kept for a very long roll; a note's start and end stay within half of it.
constexpr double COARSEST_TICK_US = 1000.0;

// The nearest tick of time `clocks`, with `division` ticks to a quarter of `tempo_us`.
std::int64_t tick_of(std::uint64_t clocks, int division, int tempo_us)
{
    __extension__ typedef unsigned __int128 Wide;
    const Wide numerator = static_cast<Wide>(clocks) * 1000000u * static_cast<unsigned>(division);
    const Wide denominator = static_cast<Wide>(platform::TIMER_HZ) * static_cast<unsigned>(tempo_us);
    const Wide tick = (2 * numerator + denominator) / (2 * denominator);
    return tick > static_cast<Wide>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(tick);
}

std::string field(const std::array<char, 11>& f) { return velmaro::field_text(f); }
std::string field(const std::array<char, 9>& f) { return velmaro::field_text(f); }

}  // namespace

velmaro::SoundContext context_at(int tempo)
{
    const velmaro::ProgramState& s = engine::nominal_tuning();
    return velmaro::SoundContext{&s.ToneTable, s.timer_clock, static_cast<std::uint16_t>(tempo)};
}

int quarter_microseconds(int tempo)
{
    const std::int32_t clocks =
        velmaro::compute_note_ticks(engine::nominal_tuning().timer_clock, 2, static_cast<std::uint16_t>(tempo));
    return static_cast<int>(std::llround(static_cast<double>(clocks) * 1e6 / static_cast<double>(platform::TIMER_HZ)));
}

int tempo_for_quarter(int microseconds)
{
    int best = velmaro::TEMPO_MIN;
    for (int tempo = velmaro::TEMPO_MIN; tempo <= velmaro::TEMPO_MAX; ++tempo)
        if (std::abs(quarter_microseconds(tempo) - microseconds) < std::abs(quarter_microseconds(best) - microseconds))
            best = tempo;
    return best;
}

int key_sharps(int roll_key)
{
    if (roll_key == -1) return -7;  // C flat
    // C, D flat, D, E flat, E, F, F sharp, G, A flat, A, B flat, B (B sharp is written as C).
    static constexpr int SHARPS[12] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    return SHARPS[((roll_key % 12) + 12) % 12];
}

int key_of_signature(int sharps, bool minor)
{
    if (sharps == -7 && !minor) return -1;
    const int tonic = ((sharps * 7) % 12 + 12 + (minor ? 9 : 0)) % 12;
    return tonic;
}

std::string refused_export_key(const std::string& key_spec)
{
    if (key_spec.find('*') != std::string::npos)
        return "'" + key_spec + "': a MIDI file plays once; the key is G, Bb, -1 or +2C";
    const velmaro::KeyAnswer answer = velmaro::read_key_answer(velmaro::Mode::Playback, 0, key_spec.c_str());
    if (answer.error_position != 0)
        return "'" + key_spec + "': Invalid Key! at character " + std::to_string(answer.error_position);
    return {};
}

MidiExport check_export(const velmaro::DecodedRoll& roll, const std::string& key_spec)
{
    MidiExport out;
    const auto fail = [&](std::string error, bool usage) {
        out.error = std::move(error);
        out.usage = usage;
        return out;
    };
    if (roll.events.empty()) return fail(engine::EMPTY_ROLL, false);
    velmaro::Transposition transposition{true, 0, 0};
    if (!key_spec.empty()) {
        if (std::string refused = refused_export_key(key_spec); !refused.empty()) return fail(std::move(refused), true);
        const velmaro::KeyAnswer answer =
            velmaro::read_key_answer(velmaro::Mode::Playback, roll.header.key, key_spec.c_str());
        transposition.octave_shift = answer.octave_shift;
        transposition.semitone_shift = answer.semitone_shift;
    }
    // Which event the program would stop at, and whether any note sounds: the decoder tells
    // without a run.
    const velmaro::SoundContext context = context_at(velmaro::loaded_tempo(roll.header.tempo));
    velmaro::PlaySettings settings;  // as the program starts up
    bool sounds = false;
    for (std::size_t i = (velmaro::playback_plays_first_event(roll.events.front()) ? 0u : 1u); i < roll.events.size();
         ++i) {
        const DecodedEvent d = velmaro::decode_event(roll.events[i], transposition, context, settings);
        if (d.out_of_range)
            return fail("event " + std::to_string(i + 1) + " played in '" + key_spec + "': Out of Range", false);
        sounds = sounds || !d.rest;
    }
    if (!sounds) {
        out.silent = true;
        return fail("the roll sounds no note", false);
    }
    return out;
}

MidiExport roll_to_midi(const Timeline& played, const std::string& name)
{
    MidiExport out;
    const auto fail = [&](std::string error) {
        out.error = std::move(error);
        out.song.notes.clear();
        return out;
    };
    if (played.notes == 0) return fail("the roll sounds no note");
    const std::uint64_t now = played.total_clocks;
    out.end_clocks = now;

    MidiSongOut& song = out.song;
    song.tempo_us = quarter_microseconds(played.tempo);
    song.division = std::clamp(static_cast<int>(std::lround(song.tempo_us / PREFERRED_TICK_US)), 1, 0x7FFF);
    // A roll so long that its ticks would overflow takes coarser ticks, up to a millisecond.
    if (tick_of(now, song.division, song.tempo_us) > INT_MAX) {
        const double scale =
            static_cast<double>(INT_MAX) / static_cast<double>(tick_of(now, song.division, song.tempo_us));
        song.division = static_cast<int>(std::floor(song.division * scale));
        if (song.division < 1 || song.tempo_us / static_cast<double>(song.division) > COARSEST_TICK_US ||
            tick_of(now, song.division, song.tempo_us) > INT_MAX)
            return fail("too long for a MIDI file (over 2^31 ticks of a millisecond)");
    }
    // The note value of every rest, the silences before each note and after the last told apart.
    std::vector<std::uint8_t> rests;
    song.notes.reserve(played.notes);
    for (const TimedEvent& e : played.events) {
        if (!e.played) continue;
        if (e.sound.rest) {
            rests.push_back(static_cast<std::uint8_t>('0' + e.sound.time_index));
            continue;
        }
        rests.push_back(',');
        song.notes.push_back({tick_of(e.start_clocks, song.division, song.tempo_us),
                              tick_of(e.start_clocks + e.length_clocks, song.division, song.tempo_us),
                              midi_note_for_divisor(static_cast<std::uint16_t>(e.period_clocks)),
                              LEVEL_VELOCITIES[static_cast<std::size_t>(e.sound.dynamics_level)]});
    }
    // The layout of the rests in meta events of a name and up to 100 bytes each.
    for (std::size_t from = 0; from < rests.size(); from += 100) {
        std::vector<std::uint8_t> data;
        data.reserve(REST_LAYOUT.size() + 100);
        data.insert(data.end(), REST_LAYOUT.begin(), REST_LAYOUT.end());
        data.insert(data.end(), rests.begin() + static_cast<std::ptrdiff_t>(from),
                    rests.begin() + static_cast<std::ptrdiff_t>(std::min(rests.size(), from + 100)));
        song.sequencer_data.push_back(std::move(data));
    }
    song.key_sharps = key_sharps(played.header.key);
    song.track_name = name;
    song.texts = {COMPOSER_TEXT + field(played.header.composer), DATE_TEXT + field(played.header.date)};
    song.end_tick = tick_of(now, song.division, song.tempo_us);
    return out;
}

}  // namespace app
