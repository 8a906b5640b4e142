// A roll as sheet music: the notes and rests that the program plays, in full measures, each with
// its own value unless a bar line splits and ties it; pitches spelled in the key with the bar's
// accidentals; a dynamics mark at each change of level; the clef that suits the range; repeat
// signs for a repeated roll whose pass fills whole measures, and transposition as playback does it.
#include <gtest/gtest.h>

#include <map>

#include "app/roll_title.h"
#include "app/score.h"
#include "app/score_musicxml.h"
#include "engine/roll_input.h"
#include "tests/harness.h"

namespace app {
namespace {

const std::string FIXTURES = VELMARO_SOURCE_DIR "/tests/fixtures/";

struct Played {
    Timeline timeline;
    std::optional<Score> score;
    std::string error;
};

Played score_of(const std::string& roll, const std::string& key = {}, Meter meter = {}, int repeats = 1)
{
    Played p;
    const std::string path = FIXTURES + roll + ".rol";
    const auto bytes = engine::read_file(path, p.error);
    if (!bytes) return p;
    const auto decoded = engine::decode_loadable(*bytes, p.error);
    if (!decoded) return p;
    PlayedTimeline played = play_timeline(path, *bytes, *decoded, key);
    if (!played.timeline) {
        p.error = played.outcome.error;
        return p;
    }
    p.timeline = *played.timeline;
    ScoreRequest request{roll_title(path),
                         key.empty() ? roll_key_fifths(decoded->header.key) : key_spec_fifths(key, decoded->header.key),
                         meter, repeats};
    p.score = build_score(p.timeline, request, p.error);
    return p;
}

// The written notes of the staves, measure after measure (the hidden rests left out).
std::vector<ScoreNote> shown_notes(const Score& s)
{
    std::vector<ScoreNote> out;
    for (const ScoreMeasure& m : s.measures)
        for (int staff = 0; staff < s.staves(); ++staff)
            for (const ScoreNote& n : m.staves[staff])
                if (!n.rest) out.push_back(n);
    return out;
}

std::string named(const ScoreNote& n) { return spelled_name(n.spelled) + std::to_string(n.spelled.octave); }

TEST(Score, EveryMeasureIsFullAndEveryEventKeepsItsValue)
{
    const std::vector<Meter> meters = {{4, 4}, {3, 4}, {6, 8}, {2, 2}, {5, 16}, {1, 1}, {3, 32}};
    for (const char* roll : {"values", "ties", "flat_key", "low", "melody", "song"})
        for (const Meter& meter : meters) {
            SCOPED_TRACE(std::string(roll) + " in " + std::to_string(meter.beats) + "/" +
                         std::to_string(meter.beat_value));
            const Played p = score_of(roll, {}, meter);
            ASSERT_TRUE(p.score) << p.error;
            const Score& s = *p.score;
            // Each staff fills each measure.
            for (const ScoreMeasure& m : s.measures)
                for (int staff = 0; staff < s.staves(); ++staff) {
                    int units = 0;
                    for (const ScoreNote& n : m.staves[staff]) units += n.units;
                    EXPECT_EQ(units, s.measure_units());
                }
            // The pieces of each event, in order, with the measure each stands in.
            std::map<std::int64_t, std::vector<std::pair<std::size_t, ScoreNote>>> pieces;
            for (std::size_t k = 0; k < s.measures.size(); ++k)
                for (int staff = 0; staff < s.staves(); ++staff)
                    for (const ScoreNote& n : s.measures[k].staves[staff])
                        if (n.event >= 0 && !n.hidden && !n.measure_rest) pieces[n.event].push_back({k, n});
            for (std::size_t i = 0; i < p.timeline.events.size(); ++i) {
                const TimedEvent& e = p.timeline.events[i];
                if (!e.played) continue;
                const auto& mine = pieces[static_cast<std::int64_t>(i)];
                // A rest of a grand staff gives way to the measure's rest where a staff has no note.
                if (e.sound.rest && s.clef == Clef::Grand) continue;
                ASSERT_FALSE(mine.empty()) << "event " << i;
                int units = 0;
                for (const auto& [measure, n] : mine) units += n.units;
                EXPECT_EQ(units, UNITS_PER_WHOLE / e.sound.note_value) << "event " << i;
                // Within one measure a note is one note of its own value.
                if (mine.front().first == mine.back().first && !e.sound.rest) {
                    ASSERT_EQ(mine.size(), 1u) << "event " << i;
                    EXPECT_EQ(mine[0].second.value, e.sound.note_value);
                    EXPECT_FALSE(mine[0].second.dotted);
                }
                // Tied from the first piece to the last, and only a note.
                for (std::size_t k = 0; k < mine.size(); ++k) {
                    const ScoreNote& n = mine[k].second;
                    EXPECT_EQ(n.tie_stop, !e.sound.rest && k > 0) << "event " << i << " piece " << k;
                    EXPECT_EQ(n.tie_start, !e.sound.rest && k + 1 < mine.size()) << "event " << i << " piece " << k;
                }
            }
        }
}

TEST(Score, AFlatKeyIsSpelledWithFlatsAndTheBarsAccidentals)
{
    const Played p = score_of("flat_key");
    ASSERT_TRUE(p.score) << p.error;
    EXPECT_EQ(p.score->fifths, -3);
    std::vector<std::string> names;
    for (const ScoreNote& n : shown_notes(*p.score)) names.push_back(named(n) + (n.accidental ? "!" : ""));
    // "!": the accidental is shown. A natural holds to the bar's end for its letter and octave
    // alone; a note tied over the bar line shows none.
    const std::vector<std::string> expected = {"Eb4", "F4",  "G4",   "Ab4",  "A4!",  "Bb4", "B4!", "C5",  "Db5!",
                                               "D5!", "Eb5", "E5!",  "Eb5!", "Gb4!", "E4!", "Eb4!", "Eb4"};
    EXPECT_EQ(names, expected);
}

TEST(Score, ADynamicsMarkWhereTheLevelChanges)
{
    const Played p = score_of("values");
    ASSERT_TRUE(p.score) << p.error;
    std::vector<std::pair<std::int64_t, std::string>> marks;
    for (const ScoreNote& n : shown_notes(*p.score))
        if (n.dynamics >= 0) marks.push_back({n.event, DYNAMICS_MARKS[n.dynamics]});
    // The rests between carry levels of their own, which mark nothing.
    const std::vector<std::pair<std::int64_t, std::string>> expected = {
        {1, "pp"}, {2, "p"}, {4, "mf"}, {6, "f"}, {8, "ff"}, {13, "mf"}};
    EXPECT_EQ(marks, expected);
}

TEST(Score, TheClefSuitsTheRange)
{
    const std::pair<const char*, Clef> clefs[] = {
        {"values", Clef::Treble}, {"low", Clef::Bass}, {"melody", Clef::Grand}, {"song", Clef::Treble}};
    for (const auto& [roll, clef] : clefs) {
        const Played p = score_of(roll);
        ASSERT_TRUE(p.score) << p.error;
        EXPECT_EQ(p.score->clef, clef) << roll;
    }
    // On a grand staff the middle C and above are on the upper staff; the other staff rests
    // unseen meanwhile, and shows one rest for a measure in which it has no note.
    const Played p = score_of("melody");
    ASSERT_TRUE(p.score) << p.error;
    int measure_rests = 0;
    for (const ScoreMeasure& m : p.score->measures)
        for (int staff = 0; staff < 2; ++staff)
            for (const ScoreNote& n : m.staves[staff]) {
                if (!n.rest) {
                    EXPECT_EQ(n.midi >= GRAND_STAFF_SPLIT, staff == 0) << named(n);
                }
                if (n.measure_rest) {
                    ++measure_rests;
                    EXPECT_EQ(m.staves[staff].size(), 1u);
                }
            }
    EXPECT_EQ(measure_rests, 1);  // the bass staff's first measure
}

TEST(Score, ARepeatedRollBetweenRepeatSignsWhenItsPassFillsWholeMeasures)
{
    // song: three quarters, then the start event's quarter rest before each pass after the first.
    const Played whole = score_of("song", {}, {4, 4}, 3);
    ASSERT_TRUE(whole.score) << whole.error;
    EXPECT_EQ(whole.score->repeat_times, 3);
    EXPECT_EQ(whole.score->measures.size(), 1u);
    const ScoreNote& last = whole.score->measures[0].staves[0].back();
    EXPECT_TRUE(last.rest);
    EXPECT_EQ(last.event, 0);

    // In 3/4 the pass does not fill whole measures: written out, the start event's rest first
    // in each pass after the first.
    const Played out = score_of("song", {}, {3, 4}, 3);
    ASSERT_TRUE(out.score) << out.error;
    EXPECT_EQ(out.score->repeat_times, 1);
    std::vector<std::int64_t> events;
    for (const ScoreMeasure& m : out.score->measures)
        for (const ScoreNote& n : m.staves[0]) events.push_back(n.event);
    const std::vector<std::int64_t> expected = {1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, -1};
    EXPECT_EQ(events, expected);  // -1: the rest that fills the last measure

    const Played too_long = score_of("song", {}, {3, 4}, 1000000);
    EXPECT_FALSE(too_long.score);
    EXPECT_NE(too_long.error.find("written out in 6999999 notes and rests"), std::string::npos) << too_long.error;
}

TEST(Score, TransposedAsPlaybackPlaysIt)
{
    const Played own = score_of("melody");
    ASSERT_TRUE(own.score) << own.error;
    // Each event's pitch, in the order of the events (a transposed note may change staves).
    const auto pitches_of = [](const Score& s, int shift) {
        std::map<std::int64_t, int> by_event;
        for (const ScoreNote& n : shown_notes(s)) by_event[n.event] = n.midi - shift;
        std::vector<int> out;
        for (const auto& [event, midi] : by_event) out.push_back(midi);
        return out;
    };
    const std::vector<int> pitches = pitches_of(*own.score, 0);
    const std::tuple<const char*, int, int> keys[] = {{"Bb", -2, 3}, {"-1", 1, -12}, {"+1E", 4, 9}};
    for (const auto& [key, fifths, shift] : keys) {
        const Played moved = score_of("melody", key);
        ASSERT_TRUE(moved.score) << key << ": " << moved.error;
        EXPECT_EQ(moved.score->fifths, fifths) << key;
        EXPECT_EQ(pitches_of(*moved.score, shift), pitches) << key;
    }
}

TEST(Score, BeamsWithinEachBeat)
{
    const auto note = [](int value, bool rest = false) {
        ScoreNote n;
        n.value = value;
        n.units = UNITS_PER_WHOLE / value;
        n.rest = rest;
        return n;
    };
    using Beams = std::vector<std::vector<std::string>>;
    // Two eighths, then a sixteenth and a dotted eighth, in 2/4.
    ScoreNote dotted = note(8);
    dotted.units = 12;
    dotted.dotted = true;
    EXPECT_EQ(beams({note(8), note(8), note(16), dotted}, {2, 4}),
              (Beams{{"begin"}, {"end"}, {"begin", "forward hook"}, {"end"}}));
    // Four sixteenths; a rest breaks the beam; a quarter has none.
    EXPECT_EQ(beams({note(16), note(16), note(16), note(16), note(8), note(8, true), note(4)}, {2, 4}),
              (Beams{{"begin", "begin"}, {"continue", "continue"}, {"continue", "continue"}, {"end", "end"}, {}, {}, {}}));
    // 6/8 beams in dotted quarters: three eighths each.
    EXPECT_EQ(beams({note(8), note(8), note(8), note(8), note(8), note(8)}, {6, 8}),
              (Beams{{"begin"}, {"continue"}, {"end"}, {"begin"}, {"continue"}, {"end"}}));
}

}  // namespace
}  // namespace app
