#include "app/score.h"

#include <algorithm>
#include <map>

#include "app/midi_convert.h"
#include "app/utf8.h"

namespace app {
namespace {

// An event as the score writes it, once per pass.
struct Written {
    bool rest = true;
    int midi = 0;
    int units = 0;
    int dynamics = 0;
    std::int64_t event = -1;
};

Written written(const TimedEvent& e, std::size_t index)
{
    Written w;
    w.rest = e.sound.rest;
    w.midi = w.rest ? 0 : pitch_midi_notes()[static_cast<std::size_t>(e.sound.pitch)];
    w.units = UNITS_PER_WHOLE / e.sound.note_value;
    w.dynamics = e.sound.dynamics_level;
    w.event = static_cast<std::int64_t>(index);
    return w;
}

// A length that one note can show: a plain value (1 to 64 units) or a dotted one (3 to 48).
bool single_value(int units, int& value, bool& dotted)
{
    for (int v = 1; v <= UNITS_PER_WHOLE; v *= 2) {
        if (units == UNITS_PER_WHOLE / v) {
            value = v;
            dotted = false;
            return true;
        }
        if (v >= 2 && units * 2 == 3 * (UNITS_PER_WHOLE / v)) {
            value = v;
            dotted = true;
            return true;
        }
    }
    return false;
}

// The lengths that show `units` of a measure from `offset`: one note where one can, else plain
// values, the longest first from the bar line, the shortest first towards it.
std::vector<int> pieces(int units, int offset)
{
    int value = 0;
    bool dotted = false;
    if (single_value(units, value, dotted)) return {units};
    std::vector<int> out;
    for (int bit = UNITS_PER_WHOLE; bit >= 1; bit /= 2)
        if (units & bit) out.push_back(bit);
    if (offset != 0) std::reverse(out.begin(), out.end());
    return out;
}

ScoreNote shaped(int units)
{
    ScoreNote n;
    n.units = units;
    single_value(units, n.value, n.dotted);
    return n;
}

Clef clef_for(const std::vector<Written>& events)
{
    int low = 128, high = -1;
    for (const Written& w : events) {
        if (w.rest) continue;
        low = std::min(low, w.midi);
        high = std::max(high, w.midi);
    }
    // Two ledger lines each way: down to A3 under the treble staff, up to E4 over the bass staff.
    if (high < 0 || low >= 57) return Clef::Treble;
    if (high <= 64) return Clef::Bass;
    return Clef::Grand;
}

class Layout {
public:
    Layout(Score& score) : score_(score), bar_(score.measure_units()) {}

    void add(const Written& w)
    {
        const int staff = score_.clef == Clef::Grand && !w.rest && w.midi < GRAND_STAFF_SPLIT ? 1 : 0;
        int left = w.units;
        bool first = true;
        while (left > 0) {
            const int offset = static_cast<int>(position_ % bar_);
            const int segment = std::min(left, bar_ - offset);
            for (int units : pieces(segment, offset)) {
                ScoreNote n = shaped(units);
                n.event = w.event;
                n.rest = w.rest;
                if (!w.rest) {
                    n.midi = w.midi;
                    n.spelled = spell(w.midi, score_.fifths);
                    n.tie_stop = !first;
                    n.tie_start = left > units;
                    if (first && w.dynamics != last_dynamics_) n.dynamics = w.dynamics;
                }
                place(n, staff);
                first = false;
                left -= units;
            }
        }
        if (!w.rest) last_dynamics_ = w.dynamics;
    }

    // The last measure filled with rests.
    void finish()
    {
        const int offset = static_cast<int>(position_ % bar_);
        if (offset == 0) return;
        for (int units : pieces(bar_ - offset, offset)) {
            ScoreNote n = shaped(units);
            n.rest = true;
            place(n, 0);
        }
    }

private:
    // On its staff; the other staff of a grand staff rests meanwhile, unseen unless the roll rests.
    void place(const ScoreNote& n, int staff)
    {
        const auto measure = static_cast<std::size_t>(position_ / static_cast<std::uint64_t>(bar_));
        if (measure >= score_.measures.size()) score_.measures.resize(measure + 1);
        ScoreMeasure& m = score_.measures[measure];
        m.staves[staff].push_back(n);
        if (score_.clef == Clef::Grand) {
            ScoreNote other = n;
            other = shaped(n.units);
            other.rest = true;
            other.hidden = !n.rest;
            other.event = n.event;
            m.staves[1 - staff].push_back(other);
        }
        position_ += static_cast<std::uint64_t>(n.units);
    }

    Score& score_;
    int bar_ = 0;
    std::uint64_t position_ = 0;
    int last_dynamics_ = -1;
};

// A staff of a grand staff with no note in a measure shows the measure's rest alone.
void rest_empty_staves(Score& score)
{
    if (score.clef != Clef::Grand) return;
    for (ScoreMeasure& m : score.measures)
        for (auto& staff : m.staves) {
            if (std::any_of(staff.begin(), staff.end(), [](const ScoreNote& n) { return !n.rest; })) continue;
            ScoreNote whole;
            whole.units = score.measure_units();
            whole.rest = true;
            whole.measure_rest = true;
            staff.assign(1, whole);
        }
}

// Accidentals as engravers set them: an alteration holds for its letter and octave to the bar's
// end; a note tied over the bar line keeps its own without showing it again.
void mark_accidentals(Score& score)
{
    for (ScoreMeasure& m : score.measures)
        for (auto& staff : m.staves) {
            std::map<std::pair<char, int>, int> in_force;
            for (ScoreNote& n : staff) {
                if (n.rest) continue;
                const auto place = std::make_pair(n.spelled.letter, n.spelled.octave);
                const auto found = in_force.find(place);
                const int current = found != in_force.end() ? found->second : key_alter(score.fifths, n.spelled.letter);
                if (n.tie_stop && found == in_force.end()) continue;
                if (current == n.spelled.alter) continue;
                n.accidental = true;
                in_force[place] = n.spelled.alter;
            }
        }
}

}  // namespace

int roll_key_fifths(int roll_key) { return key_sharps(roll_key); }

int key_spec_fifths(const std::string& key_spec, int roll_key)
{
    const auto letter_at = key_spec.find_first_of("ABCDEFG");
    if (letter_at == std::string::npos) return roll_key_fifths(roll_key);
    // C G D A E B, and F one flat; a sharp adds seven sharps, a flat seven flats.
    static constexpr int LETTER_FIFTHS[7] = {3, 5, 0, 2, 4, -1, 1};  // A to G
    int fifths = LETTER_FIFTHS[key_spec[letter_at] - 'A'];
    const char accidental = letter_at + 1 < key_spec.size() ? key_spec[letter_at + 1] : 0;
    if (accidental == '#') fifths += 7;
    if (accidental == 'b') fifths -= 7;
    if (fifths >= -7 && fifths <= 7) return fifths;
    // A key no signature holds (A#, Fb): its semitone as the roll's keys are written.
    static constexpr int LETTER_SEMITONES[7] = {9, 11, 0, 2, 4, 5, 7};
    const int semitone = LETTER_SEMITONES[key_spec[letter_at] - 'A'] + (accidental == '#') - (accidental == 'b');
    return roll_key_fifths((semitone + 12) % 12);
}

std::optional<Score> build_score(const Timeline& played, const ScoreRequest& request, std::string& error)
{
    std::vector<Written> pass;
    for (std::size_t i = 0; i < played.events.size(); ++i)
        if (played.events[i].played) pass.push_back(written(played.events[i], i));
    if (pass.empty()) {
        error = "the roll is empty (No Roll!)";
        return std::nullopt;
    }
    Score score;
    score.title = request.title;
    score.composer = played.header_fields >= 1 ? field_utf8(played.header.composer) : std::string();
    score.date = played.header_fields >= 2 ? field_utf8(played.header.date) : std::string();
    score.fifths = request.fifths;
    score.meter = request.meter;
    score.tempo = played.tempo;
    score.clef = clef_for(pass);

    // A repeated roll plays its first event (the start event, a rest) before each pass after the
    // first, so a pass between repeat signs ends with it.
    std::vector<Written> section = pass;
    const bool leads = !played.events.empty() && !played.events.front().played;
    if (leads) section.push_back(written(played.events.front(), 0));
    std::uint64_t section_units = 0;
    for (const Written& w : section) section_units += static_cast<std::uint64_t>(w.units);
    std::vector<Written> music = pass;
    if (request.repeats > 1 && section_units % static_cast<std::uint64_t>(score.measure_units()) == 0) {
        music = section;
        score.repeat_times = request.repeats;
    } else if (request.repeats > 1) {
        const std::size_t events = pass.size() + (section.size()) * static_cast<std::size_t>(request.repeats - 1);
        if (events > MAX_WRITTEN_EVENTS) {
            error = "the roll played " + std::to_string(request.repeats) +
                    " times would be written out in " + std::to_string(events) +
                    " notes and rests (its pass fills no whole number of measures of " +
                    std::to_string(score.meter.beats) + "/" + std::to_string(score.meter.beat_value) +
                    ", so no repeat sign can stand for it); the most is " + std::to_string(MAX_WRITTEN_EVENTS);
            return std::nullopt;
        }
        music.reserve(events);
        for (int k = 1; k < request.repeats; ++k) {
            if (leads) music.push_back(section.back());
            music.insert(music.end(), pass.begin(), pass.end());
        }
    }

    Layout layout(score);
    for (const Written& w : music) layout.add(w);
    layout.finish();
    rest_empty_staves(score);
    mark_accidentals(score);
    return score;
}

}  // namespace app
