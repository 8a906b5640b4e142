#include "app/midi_convert.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "controls/controls.h"
#include "core/startup.h"
#include "platform/clock.h"
#include "roll/event_decoder.h"
#include "roll/key_prompt.h"
#include "base/roll_event.h"

namespace app {
namespace {

using velmaro::DecodedEvent;
using velmaro::EventKeys;

constexpr std::uint64_t CLOCKS_PER_MS = platform::TIMER_HZ / 1000;
// A tick of about this many microseconds, as fine as the division allows.
constexpr double PREFERRED_TICK_US = 40.0;
// The coarsest tick kept for a very long roll; a note's start and end stay within half of it.
constexpr double COARSEST_TICK_US = 1000.0;
constexpr std::size_t MAX_EVENTS = velmaro::EventPool::DEFAULT_LIMIT;

// The tone table and timer of a program calibrated as the emulated PC calibrates.
const velmaro::ProgramState& tuned()
{
    static const velmaro::ProgramState state = [] {
        velmaro::ProgramState s;
        velmaro::set_timer_clock(s, velmaro::NOMINAL_CALIBRATION);
        velmaro::build_tone_table(s);
        return s;
    }();
    return state;
}

velmaro::SoundContext context_at(int tempo)
{
    const velmaro::ProgramState& s = tuned();
    return velmaro::SoundContext{&s.ToneTable, s.timer_clock, static_cast<std::uint16_t>(tempo)};
}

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

// The sequencer-specific meta event that keeps how the program rests (MIDI has no rests): the ID
// for non-commercial use, a name, then for the silence before each note and the one after the
// last, separated by commas, the note value (0 a sixteenth to 4 a whole note) of each rest it
// plays. The program takes a little time for each event it plays besides its sound, so a silence
// sounds the same only as the same number of rests; this tells the import which.
constexpr std::string_view REST_LAYOUT = "\x7D"
                                         "VELMARO rests:";
// (The layout is cut into meta events of a hundred bytes after the name, read back in order.)

constexpr const char* COMPOSER_TEXT = "Composer: ";
constexpr const char* DATE_TEXT = "Date: ";

template <std::size_t N>
void set_field(std::array<char, N>& f, const std::string& text)
{
    f.fill(0);
    for (std::size_t i = 0; i < text.size() && i + 1 < N && text[i] != 0; ++i) f[i] = text[i];
}

int level_for_velocity(int velocity)
{
    int best = 0;
    for (int level = 1; level < static_cast<int>(LEVEL_VELOCITIES.size()); ++level)
        if (std::abs(LEVEL_VELOCITIES[static_cast<std::size_t>(level)] - velocity) <
            std::abs(LEVEL_VELOCITIES[static_cast<std::size_t>(best)] - velocity))
            best = level;
    return best;
}

// The pitch 0 to 83 of MIDI note `note`, moved by whole octaves into the program's range.
int pitch_for_note(int note, bool& moved)
{
    const auto& notes = pitch_midi_notes();
    moved = false;
    while (note < notes.front()) {
        note += 12;
        moved = true;
    }
    while (note > notes.back()) {
        note -= 12;
        moved = true;
    }
    int best = 0;
    for (int p = 0; p < static_cast<int>(notes.size()); ++p)
        if (std::abs(notes[static_cast<std::size_t>(p)] - note) <
            std::abs(notes[static_cast<std::size_t>(best)] - note))
            best = p;
    return best;
}

struct Span {
    std::int64_t start = 0;  // clocks
    std::int64_t end = 0;
    int note = 0;
    int velocity = 0;
};

// The roll being made: events appended, the program's time kept.
class RollBuilder {
public:
    RollBuilder(int tempo, ImportReport& report) : context_(context_at(tempo)), report_(report)
    {
        for (int v = 0; v < 5; ++v) {
            velmaro::PlaySettings settings;
            rest_periods_[static_cast<std::size_t>(v)] =
                velmaro::decode_event({' ', ';', static_cast<std::uint8_t>(velmaro::TIME_KEYS[v]), 'F'}, {}, context_,
                                      settings)
                    .rest_periods;
        }
        events.push_back({' ', ';', 'C', 'F'});  // the start event, which playback passes over
    }

    bool full() const { return events.size() > MAX_EVENTS; }
    std::int64_t now() const { return now_; }

    // Silence up to `until` (clocks), as the rests whose lengths add up nearest to it, or as the
    // rests of `layout` (note values '0' to '4') when they add up to it within half a period.
    void rest_until(std::int64_t until, std::string_view layout = {})
    {
        const std::int64_t gap = until - now_;
        constexpr std::int64_t PERIOD = velmaro::REST_DIVISOR;
        if (!layout.empty()) {
            std::int64_t sum = 0;
            for (char v : layout) sum += rest_periods_[static_cast<std::size_t>(v - '0')] * PERIOD;
            if (std::abs(sum - gap) < PERIOD / 2 && layout.size() < MAX_EVENTS) {
                for (char v : layout)
                    if (!full()) emit_rest(v - '0');
                return;
            }
        }
        if (gap <= 0) return;
        std::int64_t periods = (gap + PERIOD / 2) / PERIOD;
        const std::int64_t whole = rest_periods_[4];
        // Whole rests for the bulk; the rest of the gap is matched exactly where it can be.
        if (whole > 0 && periods > 2 * whole) {
            const std::int64_t wholes = periods / whole - 1;
            if (static_cast<std::size_t>(wholes) > MAX_EVENTS) {
                events.resize(MAX_EVENTS + 1);
                return;
            }
            for (std::int64_t i = 0; i < wholes && !full(); ++i) emit_rest(4);
            periods -= wholes * whole;
        }
        const std::array<int, 5> counts = rest_counts(periods);
        std::int64_t made = 0;
        for (int v = 4; v >= 0; --v) {
            for (int i = 0; i < counts[static_cast<std::size_t>(v)] && !full(); ++i) {
                emit_rest(v);
                made += rest_periods_[static_cast<std::size_t>(v)];
            }
        }
        if (made == 0 && gap > static_cast<std::int64_t>(CLOCKS_PER_MS))
            ++report_.gaps_dropped;
        else if (std::abs(made - periods) * PERIOD > tolerance(made * PERIOD, PERIOD))
            ++report_.rounded;
    }

    // A note of `length` clocks at `pitch`, as one event or, beyond a whole note, several.
    void note(int pitch, int level, std::int64_t length)
    {
        const int octave = std::min(pitch / 12, 5);
        const int semitone = pitch - 12 * octave;
        EventKeys keys{static_cast<std::uint8_t>(velmaro::NOTE_KEYS[semitone]),
                       static_cast<std::uint8_t>(velmaro::DYNAMICS_KEYS[level]), 'C',
                       static_cast<std::uint8_t>(velmaro::OCTAVE_KEYS[octave])};
        std::array<std::int64_t, 5> lengths{};
        std::int64_t period = 0;
        for (int v = 0; v < 5; ++v) {
            keys.time_char = static_cast<std::uint8_t>(velmaro::TIME_KEYS[v]);
            velmaro::PlaySettings settings;
            const DecodedEvent d = velmaro::decode_event(keys, {}, context_, settings);
            lengths[static_cast<std::size_t>(v)] = static_cast<std::int64_t>(d.length_clocks);
            period = d.sound.divisor ? d.sound.divisor : 65536;
        }
        std::int64_t left = length;
        std::int64_t made = 0;
        bool split = false;
        while (left > lengths[4] + lengths[0] / 2 && !full()) {
            add(keys, 4, lengths);
            left -= lengths[4];
            made += lengths[4];
            split = true;
        }
        int best = 0;
        for (int v = 1; v < 5; ++v)
            if (std::abs(lengths[static_cast<std::size_t>(v)] - left) <
                std::abs(lengths[static_cast<std::size_t>(best)] - left))
                best = v;
        add(keys, best, lengths);
        made += lengths[static_cast<std::size_t>(best)];
        ++report_.notes;
        if (split) ++report_.split;
        if (std::abs(made - length) > tolerance(made, period)) ++report_.rounded;
    }

    std::vector<EventKeys> events;

private:
    // A length is rounded when it changes by more than the program can sound it: its tone's
    // period, 2 % and a millisecond.
    static std::int64_t tolerance(std::int64_t made, std::int64_t period)
    {
        return static_cast<std::int64_t>(CLOCKS_PER_MS) + period + made / 50;
    }

    void add(EventKeys keys, int value, const std::array<std::int64_t, 5>& lengths)
    {
        keys.time_char = static_cast<std::uint8_t>(velmaro::TIME_KEYS[value]);
        events.push_back(keys);
        now_ += lengths[static_cast<std::size_t>(value)];
    }
    void emit_rest(int value)
    {
        events.push_back({' ', last_dynamics(), static_cast<std::uint8_t>(velmaro::TIME_KEYS[value]), 'F'});
        now_ += rest_periods_[static_cast<std::size_t>(value)] * velmaro::REST_DIVISOR;
    }
    std::uint8_t last_dynamics() const { return events.back().dynamics_char; }

    // How many rests of each value (sixteenth first) add up nearest to `periods`, and with that,
    // the fewest rests: a change-making table over the periods.
    std::array<int, 5> rest_counts(std::int64_t periods)
    {
        if (periods <= 0) return {};
        if (auto known = known_.find(periods); known != known_.end()) return known->second;
        const auto top = static_cast<std::size_t>(periods + rest_periods_[4]);
        constexpr int NONE = INT_MAX;
        std::vector<int> fewest(top + 1, NONE);
        std::vector<std::int8_t> last(top + 1, -1);
        fewest[0] = 0;
        for (std::size_t sum = 1; sum <= top; ++sum) {
            for (int v = 0; v < 5; ++v) {
                const auto step = static_cast<std::size_t>(rest_periods_[static_cast<std::size_t>(v)]);
                if (step == 0 || step > sum || fewest[sum - step] == NONE) continue;
                if (fewest[sum - step] + 1 < fewest[sum]) {
                    fewest[sum] = fewest[sum - step] + 1;
                    last[sum] = static_cast<std::int8_t>(v);
                }
            }
        }
        std::size_t best = 0;
        for (std::size_t sum = 0; sum <= top; ++sum) {
            if (fewest[sum] == NONE) continue;
            const auto distance = std::llabs(static_cast<long long>(sum) - periods);
            const auto best_distance = std::llabs(static_cast<long long>(best) - periods);
            if (distance < best_distance || (distance == best_distance && fewest[sum] < fewest[best])) best = sum;
        }
        std::array<int, 5> counts{};
        for (std::size_t sum = best; sum > 0;
             sum -= static_cast<std::size_t>(rest_periods_[static_cast<std::size_t>(last[sum])]))
            ++counts[static_cast<std::size_t>(last[sum])];
        known_[periods] = counts;
        return counts;
    }

    velmaro::SoundContext context_;
    ImportReport& report_;
    std::array<std::int64_t, 5> rest_periods_{};
    std::int64_t now_ = 0;
    std::unordered_map<std::int64_t, std::array<int, 5>> known_;
};

std::int64_t clocks_of(double seconds)
{
    const double clocks = seconds * static_cast<double>(platform::TIMER_HZ);
    if (!(clocks > 0)) return 0;
    if (clocks > 9.0e18) return INT64_MAX / 4;
    return std::llround(clocks);
}

}  // namespace

int midi_note_for_divisor(std::uint16_t divisor)
{
    const double period = divisor ? divisor : 65536.0;
    const double hz = static_cast<double>(platform::TIMER_HZ) / period;
    return static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
}

const std::array<int, 84>& pitch_midi_notes()
{
    static const std::array<int, 84> notes = [] {
        std::array<int, 84> n{};
        for (int p = 0; p < 84; ++p)
            n[static_cast<std::size_t>(p)] = midi_note_for_divisor(tuned().ToneTable[p / 12][p % 12]);
        return n;
    }();
    return notes;
}

int quarter_microseconds(int tempo)
{
    const std::int32_t clocks = velmaro::compute_note_ticks(tuned().timer_clock, 2, static_cast<std::uint16_t>(tempo));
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

MidiExport roll_to_midi(const velmaro::DecodedRoll& roll, const std::string& key_spec, const std::string& name)
{
    MidiExport out;
    const auto fail = [&](std::string error, bool usage) {
        out.error = std::move(error);
        out.usage = usage;
        out.notes.clear();
        return out;
    };
    if (roll.events.empty()) return fail("the roll is empty (No Roll!)", false);
    velmaro::Transposition transposition{true, 0, 0};
    if (!key_spec.empty()) {
        if (key_spec.find('*') != std::string::npos)
            return fail("'" + key_spec + "': a MIDI file plays once; the key is G, Bb, -1 or +2C", true);
        const velmaro::KeyAnswer answer =
            velmaro::read_key_answer(velmaro::Mode::Playback, roll.header.key, key_spec.c_str());
        if (answer.error_position != 0)
            return fail("'" + key_spec + "': Invalid Key! at character " + std::to_string(answer.error_position), true);
        transposition.octave_shift = answer.octave_shift;
        transposition.semitone_shift = answer.semitone_shift;
    }
    const int tempo = velmaro::loaded_tempo(roll.header.tempo);
    const velmaro::SoundContext context = context_at(tempo);
    velmaro::PlaySettings settings;  // as the program starts up
    std::uint64_t now = 0;
    // The note value of every rest, the silences before each note and after the last told apart.
    std::vector<std::uint8_t> rests;
    for (std::size_t i = (velmaro::playback_plays_first_event(roll.events.front()) ? 0u : 1u); i < roll.events.size();
         ++i) {
        const DecodedEvent d = velmaro::decode_event(roll.events[i], transposition, context, settings);
        if (d.out_of_range)
            return fail("event " + std::to_string(i + 1) + " played in '" + key_spec + "': Out of Range", false);
        if (!d.rest) {
            out.notes.push_back({now, d.length_clocks, midi_note_for_divisor(d.sound.divisor),
                                 LEVEL_VELOCITIES[static_cast<std::size_t>(d.dynamics_level)]});
            rests.push_back(',');
        } else {
            rests.push_back(static_cast<std::uint8_t>('0' + d.time_index));
        }
        now += d.length_clocks;
    }
    if (out.notes.empty()) return fail("the roll sounds no note", false);
    out.end_clocks = now;

    MidiSongOut& song = out.song;
    song.tempo_us = quarter_microseconds(tempo);
    song.division = std::clamp(static_cast<int>(std::lround(song.tempo_us / PREFERRED_TICK_US)), 1, 0x7FFF);
    // A roll so long that its ticks would overflow takes coarser ticks, up to a millisecond.
    if (tick_of(now, song.division, song.tempo_us) > INT_MAX) {
        const double scale =
            static_cast<double>(INT_MAX) / static_cast<double>(tick_of(now, song.division, song.tempo_us));
        song.division = static_cast<int>(std::floor(song.division * scale));
        if (song.division < 1 || song.tempo_us / static_cast<double>(song.division) > COARSEST_TICK_US ||
            tick_of(now, song.division, song.tempo_us) > INT_MAX)
            return fail("too long for a MIDI file (over 2^31 ticks of a millisecond)", false);
    }
    // The layout of the rests in meta events of a name and up to 100 bytes each.
    for (std::size_t from = 0; from < rests.size(); from += 100) {
        std::vector<std::uint8_t> data(REST_LAYOUT.begin(), REST_LAYOUT.end());
        data.insert(data.end(), rests.begin() + static_cast<std::ptrdiff_t>(from),
                    rests.begin() + static_cast<std::ptrdiff_t>(std::min(rests.size(), from + 100)));
        song.sequencer_data.push_back(std::move(data));
    }
    song.key_sharps = key_sharps(roll.header.key);
    song.track_name = name;
    song.texts = {COMPOSER_TEXT + field(roll.header.composer), DATE_TEXT + field(roll.header.date)};
    for (const TimedNote& n : out.notes)
        song.notes.push_back({tick_of(n.start_clocks, song.division, song.tempo_us),
                              tick_of(n.start_clocks + n.length_clocks, song.division, song.tempo_us), n.midi_note,
                              n.velocity});
    song.end_tick = tick_of(now, song.division, song.tempo_us);
    return out;
}

RollImport midi_to_roll(const MidiContents& midi, const ImportRequest& request)
{
    RollImport out;
    const auto fail = [&](std::string error, bool usage) {
        out.error = std::move(error);
        out.usage = usage;
        out.events.clear();
        return out;
    };
    std::size_t chosen = 0;
    if (request.track > 0) {
        if (static_cast<std::size_t>(request.track) > midi.tracks.size())
            return fail("--track " + std::to_string(request.track) + ": the file has " +
                            std::to_string(midi.tracks.size()) + " track" + (midi.tracks.size() == 1 ? "" : "s"),
                        true);
        chosen = static_cast<std::size_t>(request.track - 1);
        if (midi.tracks[chosen].notes.empty())
            return fail("track " + std::to_string(request.track) + " has no notes", false);
    } else {
        while (chosen < midi.tracks.size() && midi.tracks[chosen].notes.empty()) ++chosen;
        if (chosen == midi.tracks.size()) return fail("no notes", false);
    }
    out.track = static_cast<int>(chosen) + 1;
    out.tempo = request.tempo > 0 ? request.tempo : tempo_for_quarter(midi.first_tempo_us.value_or(500000));

    out.header.tempo = static_cast<std::uint16_t>(out.tempo);
    if (!request.key_spec.empty()) {
        const velmaro::KeyAnswer answer = velmaro::read_key_answer(velmaro::Mode::Record, 0, request.key_spec.c_str());
        if (answer.error_position != 0)
            return fail(
                "'" + request.key_spec + "': Invalid Key! at character " + std::to_string(answer.error_position), true);
        out.header.key = answer.roll_key;
    } else if (midi.key_sharps) {
        out.header.key = static_cast<std::int16_t>(key_of_signature(*midi.key_sharps, midi.key_minor));
    }
    bool have_composer = false, have_date = false;
    for (const std::string& text : midi.texts) {
        if (!have_composer && text.rfind(COMPOSER_TEXT, 0) == 0) {
            set_field(out.header.composer, text.substr(std::string(COMPOSER_TEXT).size()));
            have_composer = true;
        } else if (!have_date && text.rfind(DATE_TEXT, 0) == 0) {
            set_field(out.header.date, text.substr(std::string(DATE_TEXT).size()));
            have_date = true;
        }
    }

    // One line: where notes overlap the higher sounds and the other is cut.
    const MidiTrackIn& track = midi.tracks[chosen];
    std::vector<Span> notes;
    notes.reserve(track.notes.size());
    for (const MidiNoteIn& n : track.notes)
        notes.push_back({clocks_of(n.start_s), clocks_of(n.end_s), n.note, n.velocity});
    std::stable_sort(notes.begin(), notes.end(), [](const Span& a, const Span& b) {
        return a.start != b.start ? a.start < b.start : a.note > b.note;
    });
    ImportReport& report = out.report;
    std::vector<Span> line;
    for (Span n : notes) {
        if (n.end <= n.start) {
            ++report.cut;
            continue;
        }
        if (line.empty() || line.back().end <= n.start) {
            line.push_back(n);
            continue;
        }
        Span& last = line.back();
        if (n.note == last.note) {
            last.end = std::max(last.end, n.end);
            ++report.merged;
        } else if (n.note > last.note) {
            last.end = n.start;
            ++report.cut;
            if (last.end <= last.start) line.pop_back();
            line.push_back(n);
        } else {
            ++report.cut;
            if (n.end > last.end) {
                n.start = last.end;
                line.push_back(n);
            }
        }
    }

    if (line.empty()) return fail("no notes (every note lasts no time)", false);

    // The rests as the program played them, when the file says so and every note is still there.
    std::string gaps;
    for (const auto& data : track.sequencer_data) {
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        if (text.substr(0, REST_LAYOUT.size()) == REST_LAYOUT) gaps += text.substr(REST_LAYOUT.size());
    }
    std::vector<std::string_view> layout;
    if (!gaps.empty() && gaps.find_first_not_of("01234,") == std::string::npos) {
        const std::string_view all(gaps);
        for (std::size_t from = 0;;) {
            const std::size_t comma = all.find(',', from);
            layout.push_back(all.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
    }
    if (layout.size() != line.size() + 1 || report.cut != 0 || report.merged != 0) layout.clear();

    RollBuilder roll(out.tempo, report);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const Span& n = line[i];
        roll.rest_until(n.start, layout.empty() ? std::string_view{} : layout[i]);
        bool moved = false;
        const int pitch = pitch_for_note(n.note, moved);
        if (moved) ++report.moved;
        roll.note(pitch, level_for_velocity(n.velocity), n.end - n.start);
        if (roll.full()) break;
    }
    if (!roll.full()) roll.rest_until(clocks_of(track.end_s), layout.empty() ? std::string_view{} : layout.back());
    if (roll.full())
        return fail("the roll would hold more than " + std::to_string(MAX_EVENTS) +
                        " events, more than the program holds",
                    false);
    out.events = std::move(roll.events);
    return out;
}

std::string report_line(const RollImport& import)
{
    const ImportReport& r = import.report;
    return "track " + std::to_string(import.track) + ", tempo " + std::to_string(import.tempo) + ", " +
           std::to_string(r.notes) + (r.notes == 1 ? " note; " : " notes; ") + std::to_string(r.cut) + " cut, " +
           std::to_string(r.merged) + " merged, " + std::to_string(r.moved) + " moved by octaves, " +
           std::to_string(r.rounded) + " lengths rounded (" + std::to_string(r.split) +
           " split beyond a whole note), " + std::to_string(r.gaps_dropped) + " short gaps dropped";
}

}  // namespace app
