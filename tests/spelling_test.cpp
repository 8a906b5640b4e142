// Pitches spelled as the key signature writes them, key signatures from the roll's key and from
// the answer to "In Key of:", and time signatures as --meter takes them.
#include <gtest/gtest.h>

#include "app/meter.h"
#include "app/score.h"
#include "app/spelling.h"

namespace app {
namespace {

std::string named(const Spelled& s) { return spelled_name(s) + std::to_string(s.octave); }

TEST(Spelling, EachPitchIsSpelledInItsKey)
{
    struct Case {
        int midi;
        int fifths;
        const char* name;
    };
    const Case cases[] = {
        {61, 0, "C#4"},   // C major: black keys as sharps
        {70, 0, "A#4"},  {60, 0, "C4"},   {71, 0, "B4"},
        {63, -3, "Eb4"},  // E flat major: Eb, never D#
        {61, -3, "Db4"}, {64, -3, "E4"},  // off the key with the fewest accidentals: E natural
        {66, -1, "Gb4"},  // a key of flats writes its black keys as flats
        {66, 1, "F#4"},  {65, 1, "F4"},   // F natural in G major, not E#
        {65, 6, "E#4"},   // F sharp major's own E sharp
        {60, 6, "C4"},   {71, -7, "Cb5"},  // C flat major: the B sounds as Cb, an octave's letter higher
        {64, -7, "Fb4"}, {60, -7, "C4"},  {72, 7, "B#4"},  // C sharp major's B sharp, under the C it sounds
        {36, -2, "C2"},  {106, -2, "Bb7"},
    };
    for (const Case& c : cases) EXPECT_EQ(named(spell(c.midi, c.fifths)), c.name) << c.midi << " in " << c.fifths;
}

TEST(Spelling, EverySpellingSoundsItsPitch)
{
    constexpr int LETTER_SEMITONES[7] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    for (int fifths = -7; fifths <= 7; ++fifths)
        for (int midi = 24; midi <= 107; ++midi) {
            const Spelled s = spell(midi, fifths);
            EXPECT_EQ((s.octave + 1) * 12 + LETTER_SEMITONES[s.letter - 'A'] + s.alter, midi) << midi << " " << fifths;
            EXPECT_LE(std::abs(s.alter), 1);
        }
}

TEST(Spelling, KeySignaturesAndTheirTonics)
{
    const std::pair<int, const char*> tonics[] = {{-7, "Cb"}, {-6, "Gb"}, {-5, "Db"}, {-3, "Eb"}, {-1, "F"},
                                                  {0, "C"},   {1, "G"},   {5, "B"},   {6, "F#"},  {7, "C#"}};
    for (const auto& [fifths, name] : tonics) EXPECT_EQ(spelled_name(key_tonic(fifths)), name) << fifths;
    EXPECT_EQ(key_alter(-2, 'E'), -1);
    EXPECT_EQ(key_alter(-2, 'A'), 0);
    EXPECT_EQ(key_alter(3, 'G'), 1);
    EXPECT_EQ(key_alter(3, 'D'), 0);

    // The roll's key (a semitone; -1 C flat, 12 B sharp) and the key --key plays it in.
    EXPECT_EQ(roll_key_fifths(-1), -7);
    EXPECT_EQ(roll_key_fifths(12), 0);
    EXPECT_EQ(roll_key_fifths(3), -3);
    EXPECT_EQ(roll_key_fifths(6), 6);
    const std::tuple<const char*, int, int> answers[] = {
        {"Gb", 0, -6}, {"F#", 3, 6}, {"A#", 0, -2},  // no signature holds A#: its semitone, Bb
        {"Fb", 0, 4},  {"B#", 0, 0}, {"Cb", 2, -7}, {"2", 3, -3},  // an octave only: the roll's own key
        {"-1G", 0, 1}, {"+2Eb", 7, -3},
    };
    for (const auto& [spec, roll_key, fifths] : answers) EXPECT_EQ(key_spec_fifths(spec, roll_key), fifths) << spec;
}

TEST(Meter, TimeSignaturesAsTheOptionTakesThem)
{
    const std::pair<const char*, Meter> good[] = {{"4/4", {4, 4}},   {"3/4", {3, 4}},    {"6/8", {6, 8}},
                                                  {"12/16", {12, 16}}, {"255/1", {255, 1}}, {"3/64", {3, 64}}};
    for (const auto& [text, meter] : good) {
        const auto read = read_meter(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->beats, meter.beats) << text;
        EXPECT_EQ(read->beat_value, meter.beat_value) << text;
    }
    for (const char* bad : {"4", "4/3", "0/4", "256/4", "4/128", "/4", "4/", "+4/4", " 4/4", "4/4x", "a/b", "4/-4",
                            "4//4", ""})
        EXPECT_FALSE(read_meter(bad)) << "'" << bad << "'";
}

}  // namespace
}  // namespace app
