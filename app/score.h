#pragma once
// A roll as sheet music: the notes and rests that the program plays, each with its own note
// value, laid into measures of a time signature, a note that crosses a bar line split and tied,
// every pitch spelled in the key, a dynamics mark where the level changes, on the clef that suits
// the range (or a grand staff). What the MusicXML and LilyPond writers write; nothing is guessed
// from times: the program's note values are the notation's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/meter.h"
#include "app/spelling.h"
#include "app/timeline.h"

namespace app {

// A score's durations are counted in 64th notes: a roll's sixteenth is 4, its whole note 64.
inline constexpr int UNITS_PER_WHOLE = 64;

// The dynamics marks of the five levels, softest (K) to loudest (`).
inline constexpr const char* DYNAMICS_MARKS[5] = {"pp", "p", "mf", "f", "ff"};

enum class Clef { Treble, Bass, Grand };

// The middle C (MIDI 60) and above go on the upper staff of a grand staff.
inline constexpr int GRAND_STAFF_SPLIT = 60;

// One written note or rest of a staff.
struct ScoreNote {
    int units = 0;       // its duration
    int value = 4;       // its written value: 1 a whole note ... 64
    bool dotted = false;
    bool rest = false;
    bool hidden = false;        // a rest not shown: the melody is on the other staff
    bool measure_rest = false;  // the whole measure's rest of a staff that has no note in it
    int midi = 0;               // a note's pitch
    Spelled spelled = {};
    bool accidental = false;  // its accidental is shown: the bar has not yet made it so
    bool tie_start = false;   // tied to the next note (a note split at a bar line)
    bool tie_stop = false;
    int dynamics = -1;        // the level marked at it, or -1
    std::int64_t event = -1;  // the roll event it writes (0 the first), or -1 for a filling rest
};

struct ScoreMeasure {
    std::vector<ScoreNote> staves[2];  // the second only on a grand staff (the bass staff)
};

struct Score {
    std::string title;  // the roll's name
    std::string composer;
    std::string date;
    int fifths = 0;  // the key signature: sharps, or flats below 0
    Meter meter;
    int tempo = 0;  // quarter notes a minute
    Clef clef = Clef::Treble;
    std::vector<ScoreMeasure> measures;
    // More than 1: the measures are one pass between repeat signs, played this many times.
    int repeat_times = 1;
    int staves() const { return clef == Clef::Grand ? 2 : 1; }
    int measure_units() const { return meter.beats * UNITS_PER_WHOLE / meter.beat_value; }
};

struct ScoreRequest {
    std::string title;
    int fifths = 0;  // the key the roll is written in (its own, or the one --key plays it in)
    Meter meter;
    int repeats = 1;  // times the roll is played, as the program repeats it
};

// The most events a score writes out (a repeated roll whose pass does not fill whole measures
// is written out pass by pass).
inline constexpr std::size_t MAX_WRITTEN_EVENTS = 1000000;

// The score of `played` (a run's timeline); nullopt and `error` when there is nothing to write
// or a repetition written out would be too long.
std::optional<Score> build_score(const Timeline& played, const ScoreRequest& request, std::string& error);

// The key signature of a roll key (its semitone; -1 C flat, 12 B sharp).
int roll_key_fifths(int roll_key);
// The key signature that the answer `key_spec` to "In Key of:" plays a roll of `roll_key` in:
// the key it names, spelled as it names it (Gb: six flats) where a signature can (A# cannot: Bb),
// or the roll's own key when it names only an octave.
int key_spec_fifths(const std::string& key_spec, int roll_key);

}  // namespace app
