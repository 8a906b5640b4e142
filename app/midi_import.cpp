#include "app/midi_import.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "app/midi_convert.h"
#include "base/roll_event.h"
#include "controls/controls.h"
#include "platform/clock.h"
#include "roll/event_decoder.h"
#include "roll/key_prompt.h"

namespace app {
namespace {

using velmaro::EventKeys;

constexpr std::int64_t PERIOD = velmaro::REST_DIVISOR;
constexpr std::size_t MAX_EVENTS = velmaro::EventPool::DEFAULT_LIMIT;
constexpr int DRUM_CHANNEL = 9;  // channel 10
constexpr int PITCHES = velmaro::HIGHEST_PITCH + 1;
constexpr int VALUES = 5;  // sixteenth to whole note
constexpr int WHOLE = VALUES - 1;
// Spaces between notes alike within this ratio are one value (a played file's are not exact).
constexpr double ALIKE = 1.08;
// The shortest common value is the shortest that at least this part of the spaces have.
constexpr double COMMON = 0.1;
// Spaces under this part of the middle one are ornaments.
constexpr double ORNAMENT = 0.2;
// A tempo fits the file's note spacing when the spaces lie on average within this part of its
// sixteenth from whole numbers of it.
constexpr double FITS = 0.03;
constexpr std::size_t SPACE_SAMPLE = 4096;
// A note starting this near its time is in time to the ear.
constexpr std::int64_t NEAR_ENOUGH = platform::TIMER_HZ / 200;  // 5 ms

struct Span {
    std::int64_t start = 0;  // clocks on the file's clock
    std::int64_t end = 0;
    std::int64_t start_tick = -1;  // -1: not a note-on of the file (a lower note sounding again)
    int note = 0;
    int velocity = 0;
};

std::int64_t clocks_of(double seconds)
{
    const double clocks = seconds * static_cast<double>(platform::TIMER_HZ);
    if (!(clocks > 0)) return 0;
    if (clocks > 9.0e18) return INT64_MAX / 4;
    return std::llround(clocks);
}

double ms_of(std::int64_t clocks) { return static_cast<double>(clocks) * 1000.0 / platform::TIMER_HZ; }

std::string ms_text(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

template <std::size_t N>
void set_field(std::array<char, N>& f, const std::string& text)
{
    f.fill(0);
    for (std::size_t i = 0; i < text.size() && i + 1 < N && text[i] != 0; ++i) f[i] = text[i];
}

// The pitch 0 to 83 of MIDI note `note`, moved by whole octaves into the program's range.
int pitch_for_note(int note, bool& moved)
{
    static const std::array<int, 128> pitches = [] {
        const auto& notes = pitch_midi_notes();
        std::array<int, 128> p{};
        for (int n = 0; n < 128; ++n) {
            int m = n;
            while (m < notes.front()) m += 12;
            while (m > notes.back()) m -= 12;
            int best = 0;
            for (int q = 0; q < PITCHES; ++q)
                if (std::abs(notes[static_cast<std::size_t>(q)] - m) <
                    std::abs(notes[static_cast<std::size_t>(best)] - m))
                    best = q;
            p[static_cast<std::size_t>(n)] = best;
        }
        return p;
    }();
    const auto& notes = pitch_midi_notes();
    const int n = std::clamp(note, 0, 127);
    moved = n < notes.front() || n > notes.back();
    return pitches[static_cast<std::size_t>(n)];
}

bool is_drum(const MidiNoteIn& n) { return n.channel == DRUM_CHANNEL; }

struct TrackChoice {
    std::size_t index = 0;
    std::string why;
    std::string error;
    bool usage = false;
};

// The track named, or the first with a note off channel 10: drums are no melody.
TrackChoice choose_track(const MidiContents& midi, int requested)
{
    TrackChoice c;
    const std::size_t count = midi.tracks.size();
    if (requested > 0) {
        if (static_cast<std::size_t>(requested) > count) {
            c.error = "--track " + std::to_string(requested) + ": the file has " + std::to_string(count) + " track" +
                      (count == 1 ? "" : "s");
            c.usage = true;
            return c;
        }
        c.index = static_cast<std::size_t>(requested - 1);
        if (midi.tracks[c.index].notes.empty()) c.error = "track " + std::to_string(requested) + " has no notes";
        c.why = "--track";
        return c;
    }
    std::vector<std::size_t> drums;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& notes = midi.tracks[i].notes;
        if (notes.empty()) continue;
        if (std::all_of(notes.begin(), notes.end(), is_drum)) {
            drums.push_back(i + 1);
            continue;
        }
        c.index = i;
        c.why = "the first with notes";
        if (!drums.empty()) {
            std::string list;
            for (std::size_t d = 0; d < drums.size(); ++d)
                list += (d == 0 ? "" : d + 1 == drums.size() ? " and " : ", ") + std::to_string(drums[d]);
            c.why += " off channel 10: track" + std::string(drums.size() == 1 ? " " : "s ") + list +
                     (drums.size() == 1 ? " is" : " are") + " drums";
        }
        return c;
    }
    c.error = drums.empty() ? "no notes" : "no notes but drums on channel 10 (--track N takes a drum track)";
    return c;
}

// One line of notes: where two overlap the higher sounds and the other is cut (a lower note that
// outlasts a higher one sounds again from its end); two overlapping notes of one pitch are one.
std::vector<Span> one_line(const MidiTrackIn& track, bool keep_drums, ImportReport& report)
{
    std::vector<Span> notes;
    notes.reserve(track.notes.size());
    for (const MidiNoteIn& n : track.notes) {
        if (!keep_drums && is_drum(n)) {
            ++report.drums_left_out;
            continue;
        }
        notes.push_back({clocks_of(n.start_s), clocks_of(n.end_s), n.start_tick, n.note, n.velocity});
    }
    std::stable_sort(notes.begin(), notes.end(), [](const Span& a, const Span& b) {
        return a.start != b.start ? a.start < b.start : a.note > b.note;
    });
    std::vector<Span> line;
    line.reserve(notes.size());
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
                n.start_tick = -1;
                line.push_back(n);
            }
        }
    }
    return line;
}

// How the program rested, when the file was written by velmaro midi: for the silence before
// each note and after the last, the note values of its rests.
std::vector<std::string_view> rest_layout(const MidiTrackIn& track, std::string& text)
{
    for (const auto& data : track.sequencer_data) {
        const std::string_view part(reinterpret_cast<const char*>(data.data()), data.size());
        if (part.substr(0, REST_LAYOUT.size()) == REST_LAYOUT) text += part.substr(REST_LAYOUT.size());
    }
    std::vector<std::string_view> layout;
    if (text.empty() || text.find_first_not_of("01234,") != std::string::npos) return layout;
    const std::string_view all(text);
    for (std::size_t from = 0;;) {
        const std::size_t comma = all.find(',', from);
        layout.push_back(all.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return layout;
}

std::int64_t sixteenth_clocks(int tempo)
{
    return velmaro::compute_note_ticks(context_at(tempo).timer_clock, 0, static_cast<std::uint16_t>(tempo));
}

// How far the spaces lie, on average, from whole numbers of `grid`: 0 on it, 0.5 halfway.
double misfit(const std::vector<std::int64_t>& spaces, double grid)
{
    double sum = 0;
    for (const std::int64_t s : spaces) {
        const double x = static_cast<double>(s) / grid;
        sum += std::abs(x - std::round(x));
    }
    return sum / static_cast<double>(spaces.size());
}

struct TempoChoice {
    int tempo = 0;
    std::string why;
    bool refine = false;  // worth trying the tempos next to it
};

// The one roll tempo that fits the file best. The shortest common value of the spaces between
// note starts (in the file's ticks, so that a tempo change does not split it) sets the finest
// sixteenth worth having; of the tempos whose sixteenth is no longer, those on whose sixteenths
// the spaces fall fit, and of them the one nearest the file's own beat is taken (the file's
// quarter stays the roll's quarter where it can; triplets or a tempo change call for a finer
// sixteenth). When none fits, the one that comes nearest.
TempoChoice auto_tempo(const MidiContents& midi, const std::vector<Span>& line, bool written_by_velmaro)
{
    const int first_us = midi.first_tempo_us.value_or(500000);
    const int own = tempo_for_quarter(first_us);
    if (written_by_velmaro && quarter_microseconds(own) == first_us)
        return {own, "the file's own, as velmaro midi writes it"};
    struct Space {
        std::int64_t ticks = 0, clocks = 0;
    };
    std::vector<Space> spaces;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const Span &a = line[i - 1], &b = line[i];
        if (a.start_tick < 0 || b.start_tick <= a.start_tick || b.start <= a.start) continue;
        spaces.push_back({b.start_tick - a.start_tick, b.start - a.start});
    }
    if (spaces.empty() || midi.division <= 0)
        return {own, midi.first_tempo_us ? "the file's first tempo" : "120 beats a minute, as the file gives no tempo"};

    std::sort(spaces.begin(), spaces.end(), [](const Space& a, const Space& b) { return a.ticks < b.ticks; });
    const auto needed = static_cast<std::size_t>(std::ceil(COMMON * static_cast<double>(spaces.size())));
    // Ornaments (grace notes, a flam) do not set the tempo, however many there are.
    const double ornament = static_cast<double>(spaces[spaces.size() / 2].ticks) * ORNAMENT;
    std::size_t from = 0, to = 0;
    while (from < spaces.size() && static_cast<double>(spaces[from].ticks) < ornament) ++from;
    for (; from < spaces.size(); from = to) {
        to = from;
        while (to < spaces.size() &&
               static_cast<double>(spaces[to].ticks) <= static_cast<double>(spaces[from].ticks) * ALIKE)
            ++to;
        if (to - from >= needed) break;
    }
    if (from >= spaces.size()) from = 0, to = spaces.size();
    const std::int64_t common_ticks = spaces[(from + to) / 2].ticks;
    std::vector<std::int64_t> common_clocks;
    for (std::size_t i = from; i < to; ++i) common_clocks.push_back(spaces[i].clocks);
    std::nth_element(common_clocks.begin(),
                     common_clocks.begin() + static_cast<std::ptrdiff_t>(common_clocks.size() / 2),
                     common_clocks.end());
    const double common = static_cast<double>(common_clocks[common_clocks.size() / 2]);
    // The file's beats a minute where that value is played.
    const double file_bpm = 60.0 * static_cast<double>(platform::TIMER_HZ) * static_cast<double>(common_ticks) /
                            (static_cast<double>(midi.division) * common);

    std::vector<std::int64_t> sample;  // the spaces in the file's order, evenly taken
    const std::size_t step = std::max<std::size_t>(1, (line.size() + SPACE_SAMPLE - 1) / SPACE_SAMPLE);
    for (std::size_t i = step; i < line.size(); i += step)
        if (line[i - 1].start < line[i].start) sample.push_back(line[i].start - line[i - 1].start);
    if (sample.empty()) sample.push_back(static_cast<std::int64_t>(common));

    int best = 0, nearest_fit = 0;
    double best_misfit = std::numeric_limits<double>::infinity();
    const auto distance = [&](int tempo) { return std::abs(std::log(tempo / file_bpm)); };
    std::vector<double> misfits(velmaro::TEMPO_MAX + 1, 1.0);
    for (int tempo = velmaro::TEMPO_MIN; tempo <= velmaro::TEMPO_MAX; ++tempo) {
        const auto grid = static_cast<double>(sixteenth_clocks(tempo));
        if (grid > common * ALIKE && tempo < velmaro::TEMPO_MAX) continue;
        const double m = misfit(sample, grid);
        misfits[static_cast<std::size_t>(tempo)] = m;
        if (m <= FITS && (nearest_fit == 0 || distance(tempo) < distance(nearest_fit))) nearest_fit = tempo;
        if (m < best_misfit) best_misfit = m;
    }
    for (int tempo = velmaro::TEMPO_MIN; tempo <= velmaro::TEMPO_MAX; ++tempo)
        if (misfits[static_cast<std::size_t>(tempo)] <= best_misfit + 0.005 &&
            (best == 0 || distance(tempo) < distance(best)))
            best = tempo;
    int tempo = nearest_fit ? nearest_fit : best;
    // The tempos next to one that fits fit a little less: the best of those around it.
    const int around = tempo;
    for (int t = std::max<int>(velmaro::TEMPO_MIN, around * 97 / 100);
         t <= std::min<int>(velmaro::TEMPO_MAX, around * 103 / 100); ++t)
        if (misfits[static_cast<std::size_t>(t)] < misfits[static_cast<std::size_t>(tempo)]) tempo = t;
    const std::string shortest =
        " the file's note spacing (shortest common value " + ms_text(ms_of(static_cast<std::int64_t>(common))) + ")";
    return {tempo, std::string("its sixteenth ") + (nearest_fit ? "fits" : "comes nearest") + shortest, true};
}

// The roll being made: events appended, the program's time kept (each event as long as the
// event decoder says, and the time the program spends between events).
class Planner {
public:
    // `event_clocks`: what the program spends on each event besides its sound, as a run has
    // measured it (the lengths are reckoned with a whole EVENT_CLOCKS, the rest is added up).
    Planner(int tempo, ImportReport& report, double event_clocks)
        : context_(context_at(tempo)), report_(report), extra_(event_clocks - static_cast<double>(EVENT_CLOCKS))
    {
        for (int v = 0; v < VALUES; ++v) {
            velmaro::PlaySettings settings;
            const auto time = static_cast<std::uint8_t>(velmaro::TIME_KEYS[v]);
            rest_periods_[static_cast<std::size_t>(v)] =
                velmaro::decode_event({' ', ';', time, 'F'}, {}, context_, settings).rest_periods;
        }
        sixteenth_ = sixteenth_clocks(tempo);
        events.push_back({' ', ';', 'C', 'F'});  // the start event, which playback passes over
    }

    bool full() const { return events.size() > MAX_EVENTS; }
    std::size_t note_events() const { return note_events_; }
    // The program's time at the end of the events so far, from the first played.
    std::int64_t now() const { return now_ + std::llround(extra_ * static_cast<double>(events.size() - 1)); }
    std::int64_t sixteenth() const { return sixteenth_; }
    // The shortest the program can sound `pitch`, with what it spends on the event.
    std::int64_t shortest(int pitch) { return sounds(pitch)[0].clocks; }

    // Rests for about `gap` clocks: those whose lengths add up nearest, the fewest of them.
    void rest(std::int64_t gap)
    {
        std::int64_t total = 0;
        const Counts counts = fill(gap, total);
        emit_rests(counts);
    }

    // Whether the rests of a velmaro midi file's layout (note values '0' to '4') add up to `gap`
    // as the file's time has it (the program's time between events counted or not).
    bool layout_fits(std::string_view layout, std::int64_t gap) const
    {
        if (layout.size() > MAX_EVENTS) return false;
        std::int64_t sum = 0;
        for (const char v : layout) sum += rest_clocks(v - '0');
        const auto slack = PERIOD / 2 + EVENT_CLOCKS * static_cast<std::int64_t>(layout.size() + 1);
        return std::abs(sum - gap) <= slack;
    }

    // The rests of a layout that fits.
    void rest_layout(std::string_view layout)
    {
        for (const char v : layout)
            if (!full()) emit_rest(v - '0');
    }

    // A note at `pitch` and `level` that the file follows with `silence` before the next note,
    // which is due at `due` (the program's clock; for the `last` note, the end of the track). With `layout` (a velmaro
    // midi file's), the rests after it are those and the note is one value; else its value, or values of one pitch tied
    // for a dotted or tied length, and the rests after it, are chosen so that the next note starts as near `due` as
    // they can, and of the choices about as near, the one whose sound ends nearest the silence before `due`.
    void note(int pitch, int level, std::int64_t silence, std::int64_t due, bool last, const std::string_view* layout)
    {
        const std::int64_t to_fill = due - now();
        const auto& options = sounds(pitch);
        const std::int64_t whole = options[WHOLE].clocks;
        const EventKeys keys = note_keys(pitch, level);
        if (layout) {
            std::int64_t rests = 0;
            for (const char v : *layout) rests += rest_clocks(v - '0');
            std::size_t best = 0;
            for (std::size_t o = 1; o < VALUES; ++o)
                if (std::abs(options[o].clocks + rests - to_fill) < std::abs(options[best].clocks + rests - to_fill))
                    best = o;
            emit_note(keys, options, options[best]);
            for (const char v : *layout)
                if (!full()) emit_rest(v - '0');
            ++report_.notes;
            return;
        }
        // The note sounds until the next is due, but for the silence the file has between them.
        const std::int64_t wanted = std::max<std::int64_t>(1, to_fill - silence);
        // A note beyond two whole notes: whole notes, then what is left.
        const std::int64_t wholes = wanted > 2 * whole ? wanted / whole - 1 : 0;
        struct Choice {
            std::size_t option = 0;
            Counts rests{};
            std::int64_t error = 0, off_length = 0;
            int events = 0;
        };
        std::array<Choice, OPTIONS> choices{};
        std::size_t tried = 0;
        std::int64_t best_error = INT64_MAX;
        for (std::size_t o = 0; o < OPTIONS; ++o) {
            const std::int64_t sound = wholes * whole + options[o].clocks;
            // Neither near the note's length nor near the time to fill: no choice (but a sixteenth).
            if (o != 0 && std::abs(sound - wanted) > 2 * sixteenth_ && std::abs(sound - to_fill) > sixteenth_) continue;
            Choice& c = choices[tried++];
            c.option = o;
            std::int64_t rests = 0;
            c.rests = fill(to_fill - sound, rests);
            c.error = std::abs(sound + rests - to_fill);
            c.off_length = std::abs(sound - wanted);
            c.events = options[o].count;
            for (const int n : c.rests) c.events += n;
            best_error = std::min(best_error, c.error);
        }
        // Near enough: the next note within 5 ms of its time (a quarter of a sixteenth at the
        // most), or a period of this one's tone when that is longer (one period more or less is
        // the finest step its sound has), and a sixty-fourth of a sixteenth; or as near as it can
        // be. The end of the track after the last note needs no such care.
        const std::int64_t tolerance =
            last ? sixteenth_ / 2
                 : std::max(periods_[static_cast<std::size_t>(pitch)], std::min(NEAR_ENOUGH, sixteenth_ / 4)) +
                       sixteenth_ / 64;
        const std::int64_t near = std::max(best_error, tolerance);
        std::int64_t nearest_end = INT64_MAX;
        for (std::size_t k = 0; k < tried; ++k)
            if (choices[k].error <= near) nearest_end = std::min(nearest_end, choices[k].off_length);
        // Of the sounds that end about as near (within a thirty-second of a sixteenth), the one
        // of the fewest events: a value is not split in two to gain a period of its tone.
        const std::int64_t about = nearest_end + sixteenth_ / 32;
        const Choice* chosen = nullptr;
        for (std::size_t k = 0; k < tried; ++k) {
            const Choice& c = choices[k];
            if (c.error > near || c.off_length > about) continue;
            if (!chosen || c.events < chosen->events ||
                (c.events == chosen->events && c.off_length < chosen->off_length))
                chosen = &c;
        }
        // A dotted or tied length: one that values of the note tied give better than one does.
        std::int64_t single = INT64_MAX, pair = INT64_MAX;
        for (std::size_t k = 0; k < tried; ++k) {
            std::int64_t& nearest = options[choices[k].option].count == 1 ? single : pair;
            nearest = std::min(nearest, choices[k].off_length);
        }
        // (When no tied values were tried there is no dotted length to weigh.)
        const bool dotted = wholes == 0 && pair != INT64_MAX && pair + sixteenth_ / 8 < single;
        const bool rests_follow = std::any_of(chosen->rests.begin(), chosen->rests.end(), [](int n) { return n > 0; });
        if (wholes > 0 || options[chosen->option].count > 1)
            ++report_.tied;
        else if (dotted && rests_follow)
            ++report_.dotted_as_rest;
        for (std::int64_t i = 0; i < wholes && !full(); ++i) emit_note(keys, options, options[WHOLE]);
        emit_note(keys, options, options[chosen->option]);
        emit_rests(chosen->rests);
        ++report_.notes;
    }

    std::vector<EventKeys> events;

private:
    using Counts = std::array<int, VALUES>;  // rests of each value, sixteenth first
    // The note sounded as one value (the first five), or two or three of one pitch, tied, the
    // longer first. Each value lasts a whole number of the tone's periods, so the ways of making
    // one length differ by a period or so: the finer steps that keep a line of notes in time.
    struct Sound {
        std::int64_t clocks = 0;  // with what the program spends on each event
        std::array<int, 3> values{};
        int count = 0;
    };
    static constexpr std::size_t OPTIONS =
        VALUES + VALUES * (VALUES + 1) / 2 + VALUES * (VALUES + 1) * (VALUES + 2) / 6;

    EventKeys note_keys(int pitch, int level) const
    {
        const int octave = std::min(pitch / 12, 5);
        const int semitone = pitch - 12 * octave;
        return {static_cast<std::uint8_t>(velmaro::NOTE_KEYS[semitone]),
                static_cast<std::uint8_t>(velmaro::DYNAMICS_KEYS[level]), 'C',
                static_cast<std::uint8_t>(velmaro::OCTAVE_KEYS[octave])};
    }

    const std::array<Sound, OPTIONS>& sounds(int pitch)
    {
        auto& known = sounds_[static_cast<std::size_t>(pitch)];
        if (known[0].count != 0) return known;
        std::array<std::int64_t, VALUES> lengths{};
        EventKeys keys = note_keys(pitch, 0);
        for (int v = 0; v < VALUES; ++v) {
            keys.time_char = static_cast<std::uint8_t>(velmaro::TIME_KEYS[v]);
            velmaro::PlaySettings settings;
            const velmaro::DecodedEvent d = velmaro::decode_event(keys, {}, context_, settings);
            lengths[static_cast<std::size_t>(v)] = static_cast<std::int64_t>(d.length_clocks) + EVENT_CLOCKS;
            periods_[static_cast<std::size_t>(pitch)] = d.sound.divisor ? d.sound.divisor : 65536;
        }
        const auto length = [&](int v) { return lengths[static_cast<std::size_t>(v)]; };
        std::size_t o = 0;
        for (int v = 0; v < VALUES; ++v) known[o++] = {length(v), {v, 0, 0}, 1};
        for (int a = 0; a < VALUES; ++a)
            for (int b = 0; b <= a; ++b) known[o++] = {length(a) + length(b), {a, b, 0}, 2};
        for (int a = 0; a < VALUES; ++a)
            for (int b = 0; b <= a; ++b)
                for (int c = 0; c <= b; ++c) known[o++] = {length(a) + length(b) + length(c), {a, b, c}, 3};
        return known;
    }

    std::int64_t rest_clocks(int value) const
    {
        return rest_periods_[static_cast<std::size_t>(value)] * PERIOD + EVENT_CLOCKS;
    }

    // The rests nearest `gap` (none for a gap under half the shortest rest) and their total.
    Counts fill(std::int64_t gap, std::int64_t& total)
    {
        total = 0;
        Counts counts{};
        if (gap < rest_clocks(0) / 2) return counts;
        const std::int64_t whole = rest_periods_[WHOLE];
        const auto rests_of = [&](std::int64_t periods) {
            Counts c{};
            if (whole > 0 && periods > 2 * whole) {  // whole rests for the bulk
                const std::int64_t wholes = periods / whole - 1;
                c[WHOLE] = static_cast<int>(std::min<std::int64_t>(wholes, MAX_EVENTS + 1));
                periods -= wholes * whole;
            }
            const Counts rest = rest_counts(periods);
            for (int v = 0; v < VALUES; ++v) c[static_cast<std::size_t>(v)] += rest[static_cast<std::size_t>(v)];
            return c;
        };
        const std::int64_t periods = (gap + PERIOD / 2) / PERIOD;
        counts = rests_of(periods);
        // What the program spends on each rest, taken off once the number of rests is known.
        std::int64_t rests = 0;
        for (const int n : counts) rests += n;
        const std::int64_t fewer = (gap - rests * EVENT_CLOCKS + PERIOD / 2) / PERIOD;
        if (fewer != periods) counts = rests_of(fewer);
        for (int v = 0; v < VALUES; ++v) total += counts[static_cast<std::size_t>(v)] * rest_clocks(v);
        return counts;
    }

    // How many rests of each value add up nearest to `periods` (at most three whole rests' worth),
    // and with that, the fewest rests: a change-making table over the periods, made once.
    Counts rest_counts(std::int64_t periods)
    {
        if (periods <= 0) return {};
        if (fewest_.empty()) make_rest_table();
        const auto top = static_cast<std::int64_t>(fewest_.size()) - 1;
        periods = std::min(periods, top);
        auto& known = nearest_[static_cast<std::size_t>(periods)];
        if (known >= 0) return counts_of(known);
        std::int64_t best = 0;
        for (std::int64_t d = 0; d <= top; ++d) {
            const std::int64_t below = periods - d, above = periods + d;
            const bool low = below >= 0 && fewest_[static_cast<std::size_t>(below)] != NONE;
            const bool high = above <= top && fewest_[static_cast<std::size_t>(above)] != NONE;
            if (!low && !high) continue;
            best =
                !high || (low && fewest_[static_cast<std::size_t>(below)] <= fewest_[static_cast<std::size_t>(above)])
                    ? below
                    : above;
            break;
        }
        known = static_cast<std::int32_t>(best);
        return counts_of(known);
    }

    void make_rest_table()
    {
        const auto top = static_cast<std::size_t>(std::max<std::int64_t>(1, 4 * rest_periods_[WHOLE]));
        fewest_.assign(top + 1, NONE);
        last_.assign(top + 1, -1);
        nearest_.assign(top + 1, -1);
        fewest_[0] = 0;
        for (std::size_t sum = 1; sum <= top; ++sum) {
            for (int v = 0; v < VALUES; ++v) {
                const auto step = static_cast<std::size_t>(rest_periods_[static_cast<std::size_t>(v)]);
                if (step == 0 || step > sum || fewest_[sum - step] == NONE) continue;
                if (fewest_[sum - step] + 1 < fewest_[sum]) {
                    fewest_[sum] = fewest_[sum - step] + 1;
                    last_[sum] = static_cast<std::int8_t>(v);
                }
            }
        }
    }

    Counts counts_of(std::int64_t sum) const
    {
        Counts counts{};
        for (auto s = static_cast<std::size_t>(sum); s > 0;) {
            const auto v = static_cast<std::size_t>(last_[s]);
            ++counts[v];
            s -= static_cast<std::size_t>(rest_periods_[v]);
        }
        return counts;
    }

    // The note's values one after another; `options` are its sounds, the first five each value alone.
    void emit_note(EventKeys keys, const std::array<Sound, OPTIONS>& options, const Sound& sound)
    {
        for (int i = 0; i < sound.count && !full(); ++i) {
            const int value = sound.values[static_cast<std::size_t>(i)];
            keys.time_char = static_cast<std::uint8_t>(velmaro::TIME_KEYS[value]);
            events.push_back(keys);
            ++note_events_;
            now_ += options[static_cast<std::size_t>(value)].clocks;
        }
    }
    void emit_rests(const Counts& counts)
    {
        for (int v = WHOLE; v >= 0; --v)
            for (int i = 0; i < counts[static_cast<std::size_t>(v)] && !full(); ++i) emit_rest(v);
    }
    void emit_rest(int value)
    {
        events.push_back({' ', events.back().dynamics_char, static_cast<std::uint8_t>(velmaro::TIME_KEYS[value]), 'F'});
        now_ += rest_clocks(value);
    }

    static constexpr int NONE = INT_MAX;
    velmaro::SoundContext context_;
    ImportReport& report_;
    std::array<std::int64_t, VALUES> rest_periods_{};
    std::int64_t sixteenth_ = 0;
    double extra_ = 0;
    std::int64_t now_ = 0;
    std::size_t note_events_ = 0;
    std::array<std::array<Sound, OPTIONS>, PITCHES> sounds_{};
    std::array<std::int64_t, PITCHES> periods_{};  // of each pitch's tone, clocks
    std::vector<int> fewest_;
    std::vector<std::int8_t> last_;
    std::vector<std::int32_t> nearest_;
};

struct Placed {
    std::int64_t largest = 0;  // the largest error of a note's start, clocks
    double mean = 0;           // their mean
};

// Places the notes [from, to) of the line from the plan's time on, the first where it is; the
// last is followed by rests up to `end` (the file's clock).
Placed place(Planner& plan, const std::vector<Span>& line, std::size_t from, std::size_t to, std::int64_t end,
             const std::vector<std::string_view>& layout, ImportReport& report, std::vector<KeptNote>* kept = nullptr)
{
    Placed placed;
    double sum = 0;
    std::size_t count = 0;
    // A note whose next follows sooner than it can sound, but for half a sixteenth, is an
    // ornament (a grace note): dropped, the note it leads to keeps its time.
    const auto ornament = [&](std::size_t j) {
        if (!layout.empty() || j + 1 >= to) return false;
        bool moved = false;
        return plan.shortest(pitch_for_note(line[j].note, moved)) - (line[j + 1].start - line[j].start) >
               plan.sixteenth() / 2;
    };
    std::size_t i = from;
    for (; ornament(i); ++i) ++report.too_short;
    if (i > from) plan.rest(line[i].start - line[from].start);
    const std::int64_t first_at = plan.now(), first_start = line[i].start;
    const auto due = [&](std::int64_t file_clocks) { return first_at + (file_clocks - first_start); };
    while (i < to && !plan.full()) {
        const Span& n = line[i];
        const std::int64_t error = std::abs(plan.now() - due(n.start));
        placed.largest = std::max(placed.largest, error);
        if (kept)
            kept->push_back({n.start - first_start, plan.now() - first_at, plan.events.size() - 1, plan.note_events()});
        sum += static_cast<double>(error);
        ++count;
        bool moved = false;
        const int pitch = pitch_for_note(n.note, moved);
        if (moved) ++report.moved;
        // The next note to place: not an ornament, nor one this note, were it a sixteenth, would
        // make start later than half a sixteenth after the file's.
        std::size_t next = i + 1;
        while (layout.empty() && next < to &&
               (ornament(next) || plan.shortest(pitch) - (due(line[next].start) - plan.now()) > plan.sixteenth() / 2)) {
            ++report.too_short;
            ++next;
        }
        const std::int64_t next_start = next < to ? line[next].start : end;
        const std::int64_t silence = std::max<std::int64_t>(0, next_start - n.end);
        // The rests as the program played them, where they fill the file's silence.
        const std::string_view* rests = layout.empty() ? nullptr : &layout[i + 1];
        if (rests && !plan.layout_fits(*rests, silence)) rests = nullptr;
        plan.note(pitch, engine::level_for_velocity(n.velocity), silence, due(next_start), next >= to, rests);
        i = next;
    }
    placed.mean = count ? sum / static_cast<double>(count) : 0;
    return placed;
}

// A note lasts a whole number of its tone's periods, a little longer than its value, and a rest
// a whole number of rest periods, a little shorter: of the tempos within 4 % of `tempo`, the one
// at which the notes, placed, start nearest the file's: the largest error the least, then the
// mean (over a few stretches of the line, for a long one).
int placed_best(int tempo, const std::vector<Span>& line, std::int64_t end, double event_clocks)
{
    constexpr std::size_t STRETCHES = 4, STRETCH = 512;
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    if (line.size() <= STRETCHES * STRETCH) {
        stretches.push_back({0, line.size()});
    } else {
        for (std::size_t k = 0; k < STRETCHES; ++k) {
            const std::size_t from = (line.size() - STRETCH) * k / (STRETCHES - 1);
            stretches.push_back({from, from + STRETCH});
        }
    }
    int best = tempo;
    std::int64_t best_largest = INT64_MAX;
    double best_mean = 0;
    const int low = std::max<int>(velmaro::TEMPO_MIN, tempo * 96 / 100);
    const int high = std::min<int>(velmaro::TEMPO_MAX, tempo * 104 / 100);
    for (int t = low; t <= high; ++t) {
        ImportReport scratch;
        Planner plan(t, scratch, event_clocks);
        std::int64_t largest = 0;
        double mean = 0;
        for (const auto& [from, to] : stretches) {
            const Placed placed = place(plan, line, from, to, to < line.size() ? line[to].start : end, {}, scratch);
            largest = std::max(largest, placed.largest);
            mean += placed.mean;
        }
        if (largest < best_largest || (largest == best_largest && mean < best_mean)) {
            best = t;
            best_largest = largest;
            best_mean = mean;
        }
    }
    return best;
}

}  // namespace

RollImport midi_to_roll(const MidiContents& midi, const ImportRequest& request)
{
    RollImport out;
    const auto fail = [&](std::string error, bool usage) {
        out.error = std::move(error);
        out.usage = usage;
        out.events.clear();
        return out;
    };
    const TrackChoice track_choice = choose_track(midi, request.track);
    if (!track_choice.error.empty()) return fail(track_choice.error, track_choice.usage);
    const MidiTrackIn& track = midi.tracks[track_choice.index];
    out.track = static_cast<int>(track_choice.index) + 1;
    out.track_name = track.name;
    out.track_why = track_choice.why;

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
    const std::string composer_text = COMPOSER_TEXT, date_text = DATE_TEXT;
    for (const std::string& text : midi.texts) {
        if (!have_composer && text.rfind(composer_text, 0) == 0) {
            set_field(out.header.composer, text.substr(composer_text.size()));
            have_composer = true;
        } else if (!have_date && text.rfind(date_text, 0) == 0) {
            set_field(out.header.date, text.substr(date_text.size()));
            have_date = true;
        }
    }

    ImportReport& report = out.report;
    const std::vector<Span> line = one_line(track, request.track > 0, report);
    if (line.empty()) return fail("no notes (every note lasts no time)", false);

    // The rests as the program played them, when velmaro wrote the file and every note is still there.
    std::string layout_text;
    std::vector<std::string_view> layout = rest_layout(track, layout_text);
    const bool written_by_velmaro = !layout.empty();
    if (layout.size() != line.size() + 1 || report.cut != 0 || report.merged != 0) layout.clear();

    const std::int64_t end = std::max(clocks_of(track.end_s), line.back().end);
    if (request.tempo > 0) {
        out.tempo = request.tempo;
        out.tempo_why = "--tempo";
    } else {
        const TempoChoice choice = auto_tempo(midi, line, written_by_velmaro);
        out.tempo = choice.refine ? placed_best(choice.tempo, line, end, request.event_clocks) : choice.tempo;
        out.tempo_why = "auto: " + choice.why;
    }
    out.header.tempo = static_cast<std::uint16_t>(out.tempo);
    // The layout's note values are the roll's at its own tempo.
    if (!midi.first_tempo_us || quarter_microseconds(out.tempo) != *midi.first_tempo_us) layout.clear();

    Planner plan(out.tempo, report, request.event_clocks);
    // The roll's time runs from its first note, which starts as near the file's as rests allow.
    if (!layout.empty() && plan.layout_fits(layout[0], line[0].start))
        plan.rest_layout(layout[0]);
    else
        plan.rest(line[0].start);
    const std::int64_t largest = place(plan, line, 0, line.size(), end, layout, report, &out.kept).largest;
    report.largest_error_ms = ms_of(largest);
    if (plan.full())
        return fail("the roll would hold more than " + std::to_string(MAX_EVENTS) +
                        " events, more than the program holds",
                    false);
    out.events = std::move(plan.events);
    return out;
}

std::optional<double> heard_event_clocks(RollImport& import, const std::vector<engine::SoundedNote>& sounded,
                                         double event_clocks)
{
    const auto& kept = import.kept;
    if (kept.empty() || kept.back().note_event >= sounded.size()) return std::nullopt;
    const auto heard = [&](const KeptNote& k) {
        return static_cast<std::int64_t>(sounded[k.note_event].start_clocks -
                                         sounded[kept.front().note_event].start_clocks);
    };
    std::int64_t largest = 0;
    for (const KeptNote& k : kept) largest = std::max(largest, std::abs(heard(k) - k.file_clocks));
    import.report.largest_error_ms = ms_of(largest);
    import.report.sounded = true;
    const KeptNote &first = kept.front(), &last = kept.back();
    if (last.event == first.event) return event_clocks;
    return event_clocks + static_cast<double>(heard(last) - (last.planned_clocks - first.planned_clocks)) /
                              static_cast<double>(last.event - first.event);
}

std::string report_line(const RollImport& import)
{
    const ImportReport& r = import.report;
    std::string line = "track " + std::to_string(import.track);
    if (!import.track_name.empty()) line += " \"" + import.track_name + "\"";
    line += " (" + import.track_why;
    if (r.drums_left_out)
        line += "; its " + std::to_string(r.drums_left_out) + " drum note" + (r.drums_left_out == 1 ? "" : "s") +
                " on channel 10 left out";
    line += "); tempo " + std::to_string(import.tempo) + " (" + import.tempo_why + "); ";
    line += std::to_string(r.notes) + (r.notes == 1 ? " note" : " notes") + " kept, " + std::to_string(r.cut) +
            " cut, " + std::to_string(r.merged) + " merged";
    if (r.too_short) line += ", " + std::to_string(r.too_short) + " too short to place";
    if (r.moved) line += ", " + std::to_string(r.moved) + " moved by octaves";
    line += "; dotted and tied values: " + std::to_string(r.tied) + " as tied notes, " +
            std::to_string(r.dotted_as_rest) + " as a note and a rest; largest onset error " +
            ms_text(r.largest_error_ms) + (r.sounded ? "" : " (as placed, not heard)");
    return line;
}

}  // namespace app
