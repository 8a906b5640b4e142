// A MIDI keyboard's notes as the program's keys: the notes taken from the port's messages, and
// the keys that play each (the octave key that moves the keyboard picture, the dynamics and the
// note value when asked for, the note key).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/midi_keys.h"
#include "engine/midi_notes.h"
#include "host/common/pc_keys.h"
#include "host/common/played_notes.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Keys as the characters a keyboard types for them.
std::string typed(const std::vector<platform::KeyEvent>& keys)
{
    std::string s;
    for (const platform::KeyEvent& k : keys) {
        EXPECT_EQ(k.scan, host::character_key(k.ch).scan) << "key " << int(k.ch);
        s += static_cast<char>(k.ch);
    }
    return s;
}

TEST(MidiKeys, EachNoteIsTheKeysThatPlayItsPitchUnderThePicture)
{
    struct Case {
        const char* what;
        int octave;  // of the picture before the note
        int note;
        std::string keys;
        int octave_after;
    };
    // MIDI note 24 is the program's lowest pitch (C of octave row 0), 107 its highest.
    const std::vector<Case> cases = {
        {"C4 in the lower half", 3, 60, "\t", 3},
        {"B4 ends the lower half", 3, 71, "y", 3},
        {"C5 in the upper half", 3, 72, "u", 3},
        {"B5 ends the upper half", 3, 83, "\r", 3},
        {"C6 above: the picture moves up one, the note in its upper half", 3, 84, "gu", 4},
        {"B3 below: the picture moves down one, the note in its lower half", 3, 59, "dy", 2},
        {"C1, the lowest, from the top", 5, 24, "a\t", 0},
        {"B7, the highest, from the bottom", 0, 107, "h\r", 5},
        {"C#4 is a black key", 3, 61, "1", 3},
        {"A#6 from octave 0: the backslash, the upper half's A#", 0, 94, "g\\", 4},
    };
    for (const Case& c : cases) {
        engine::KeySettings settings;
        settings.octave = c.octave;
        const engine::NoteKeys got = engine::keys_for_note({c.note, 100, {}}, {}, settings);
        EXPECT_FALSE(got.out_of_range) << c.what;
        EXPECT_EQ(typed(got.keys), c.keys) << c.what;
        EXPECT_EQ(settings.octave, c.octave_after) << c.what;
        // Played from where the keys leave the picture, the note needs no octave key again.
        EXPECT_EQ(engine::keys_for_note({c.note, 100, {}}, {}, settings).keys.size(), 1u) << c.what;
    }
}

TEST(MidiKeys, ANoteOutsideTheRangeIsOneKeyTheProgramRefuses)
{
    for (const int note : {0, 21, 23, 108, 127}) {
        engine::KeySettings settings;
        const engine::NoteKeys got = engine::keys_for_note({note, 100, {}}, {}, settings);
        EXPECT_TRUE(got.out_of_range) << note;
        EXPECT_EQ(typed(got.keys), "j") << note;  // no handler's key: " Invalid Key " and a beep
        EXPECT_EQ(settings.octave, 3) << note;
    }
    EXPECT_EQ(engine::midi_note_name(24), "C1");
    EXPECT_EQ(engine::midi_note_name(107), "B7");
    EXPECT_EQ(engine::midi_note_name(22), "A#0");
}

TEST(MidiKeys, VelocityAndHeldLengthChooseTheDynamicsAndTheNoteValueWhenAskedFor)
{
    struct Case {
        const char* what;
        engine::MidiKeyOptions options;
        int velocity;
        nanoseconds held;
        std::string keys;  // before the note key Tab
    };
    const engine::MidiKeyOptions velocity{.lengths = false, .velocity = true};
    const engine::MidiKeyOptions lengths{.lengths = true, .velocity = false};
    const engine::MidiKeyOptions both{.lengths = true, .velocity = true};
    // At tempo 400 a quarter note lasts 150 ms: a sixteenth 37.5, a whole note 600.
    const std::vector<Case> cases = {
        {"neither: the velocity and length do nothing", {}, 127, milliseconds(600), ""},
        {"the softest", velocity, 1, {}, "k"},
        {"the loudest", velocity, 127, {}, "`"},
        {"80 is the level already selected", velocity, 80, {}, ""},
        {"halfway between 33 and 49 is the softer", velocity, 41, {}, "k"},
        {"a quarter note held is the value already selected", lengths, 0, milliseconds(150), ""},
        {"a whole note", lengths, 0, milliseconds(600), "b"},
        {"held much longer: still a whole note", lengths, 0, milliseconds(5000), "b"},
        {"a tap: a sixteenth", lengths, 0, milliseconds(5), "z"},
        {"nearer an eighth than a quarter by their ratio", lengths, 0, milliseconds(100), "x"},
        {"nearer a quarter than an eighth by their ratio", lengths, 0, milliseconds(110), ""},
        {"dynamics before the note value", both, 112, milliseconds(300), "`v"},
    };
    for (const Case& c : cases) {
        engine::KeySettings settings;  // as the program starts: octave F, C (a quarter), ';', tempo 400
        const engine::NoteKeys got = engine::keys_for_note({60, c.velocity, c.held}, c.options, settings);
        EXPECT_EQ(typed(got.keys), c.keys + "\t") << c.what;
    }
    // The keys typed are what the next note is chosen against.
    engine::KeySettings settings;
    engine::keys_for_note({60, 127, milliseconds(600)}, both, settings);
    EXPECT_EQ(settings.dynamics_key, '`');
    EXPECT_EQ(settings.time_key, 'B');
    EXPECT_EQ(typed(engine::keys_for_note({60, 127, milliseconds(600)}, both, settings).keys), "\t");
    // At another tempo the same hold is another value: at 200 a quarter lasts 300 ms.
    settings = {};
    settings.tempo = 200;
    EXPECT_EQ(typed(engine::keys_for_note({60, 80, milliseconds(300)}, lengths, settings).keys), "\t");
}

TEST(PlayedNotes, NotesAreTakenAtTheirNoteOnOrWithTheirLengthAtTheirNoteOff)
{
    struct Message {
        std::vector<std::uint8_t> bytes;
        int at_ms;
    };
    struct Case {
        const char* what;
        bool at_release;
        std::vector<Message> messages;
        std::vector<host::PlayedNote> notes;
    };
    const auto ms = [](int n) { return nanoseconds(milliseconds(n)); };
    const std::vector<Case> cases = {
        {"note-ons",
         false,
         {{{0x90, 60, 100}, 0}, {{0x80, 60, 0}, 50}, {{0x91, 62, 30}, 60}},
         {{60, 100, {}}, {62, 30, {}}}},
        {"a note-on of velocity 0 is a note-off", false, {{{0x90, 60, 0}, 0}}, {}},
        {"the rest passes",
         false,
         {{{0xB0, 7, 100}, 0},
          {{0xE0, 0, 64}, 0},
          {{0xC0, 5}, 0},
          {{0xF8}, 0},
          {{0xF0, 1, 2, 0xF7}, 0},
          {{0x90, 61}, 0}},
         {}},
        {"lengths",
         true,
         {{{0x90, 60, 100}, 10}, {{0x90, 64, 90}, 20}, {{0x80, 60, 64}, 160}, {{0x90, 64, 0}, 620}},
         {{60, 100, ms(150)}, {64, 90, ms(600)}}},
        {"lengths: a note-off with no note-on is none", true, {{{0x80, 60, 0}, 10}}, {}},
        {"lengths: each channel's own",
         true,
         {{{0x90, 60, 100}, 0}, {{0x81, 60, 0}, 5}, {{0x80, 60, 0}, 40}},
         {{60, 100, ms(40)}}},
    };
    for (const Case& c : cases) {
        host::PlayedNotes notes(c.at_release);
        int woken = 0;
        notes.on_note([&woken] { ++woken; });
        for (const Message& m : c.messages) notes.message(m.bytes, ms(m.at_ms));
        EXPECT_EQ(woken, static_cast<int>(c.notes.size())) << c.what;
        for (const host::PlayedNote& want : c.notes) {
            const auto got = notes.take();
            ASSERT_TRUE(got) << c.what;
            EXPECT_EQ(got->note, want.note) << c.what;
            EXPECT_EQ(got->velocity, want.velocity) << c.what;
            EXPECT_EQ(got->held, want.held) << c.what;
        }
        EXPECT_FALSE(notes.take()) << c.what;
    }
}

TEST(PlayedNotes, AFloodWhileTheProgramIsBusyKeepsTheFirstNotesOnly)
{
    host::PlayedNotes notes(false);
    for (int i = 0; i < 200; ++i)
        notes.message(std::vector<std::uint8_t>{0x90, static_cast<std::uint8_t>(i % 128), 100}, {});
    for (std::size_t i = 0; i < host::PlayedNotes::LIMIT; ++i) ASSERT_EQ(notes.take()->note, static_cast<int>(i));
    EXPECT_FALSE(notes.take());
}

}  // namespace
