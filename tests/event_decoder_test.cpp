// The event decoder: what it says an event sounds like is what playback sounds.
#include <gtest/gtest.h>

#include "controls/controls.h"
#include "core/command_loop.h"
#include "core/startup.h"
#include "files/roll_codec.h"
#include "roll/event_decoder.h"
#include "tests/harness.h"
#include "tests/instrument_fixture.h"

namespace velmaro {
namespace {

// Every note value, every dynamics key, rests among notes, both halves of the keyboard and
// several octaves, so that a transposition has to move the keyboard.
// clang-format off
const std::vector<EventKeys> TUNE = {
    {' ', ';', 'C', 'F'}, {'\t', 'K', 'Z', 'D'}, {'W', 'L', 'X', 'D'}, {' ', ';', 'Z', 'D'},
    {'I', ';', 'C', 'G'}, {'\r', '\'', 'V', 'S'}, {'Q', '`', 'B', 'H'}, {' ', '`', 'C', 'A'},
    {'5', 'K', 'X', 'A'}, {'P', 'L', 'Z', 'F'},
};
// clang-format on

struct Played {
    std::vector<test::Note> notes;
    std::vector<DecodedEvent> decoded;  // the events after the start event, as the decoder has them
};

Played play(const std::vector<EventKeys>& events, const std::string& answer, int volume_steps)
{
    Played out;
    test::Machine m;
    m.start_quickly();
    RollHeader header;
    header.tempo = 300;
    header.key = 2;  // D
    test::write_bytes(m.drive_c.file("T.ROL"), encode_roll(header, events));
    m.press_f(9);
    m.press("T.ROL\r");
    m.press(std::string(static_cast<std::size_t>(volume_steps < 0 ? -volume_steps : volume_steps),
                        volume_steps < 0 ? '{' : '}'));
    m.press_f(1);
    m.press(answer + "\r");
    const std::size_t from = m.sound.changes.size();
    m.run_command_loop();
    out.notes = m.notes(from);

    // The decoder, from the settings in force when the playback began and the answer's shifts.
    const ProgramState& s = m.state();
    PlaySettings settings{3, 2, 2, s.volume};
    const SoundContext context{&s.ToneTable, s.timer_clock, s.tempo};
    const Transposition t{true, s.key_octave_shift, s.key_semitone_shift};
    for (std::size_t i = 1; i < events.size(); ++i)
        out.decoded.push_back(decode_event(events[i], t, context, settings));
    return out;
}

TEST(EventDecoder, PlaybackSoundsWhatTheDecoderSays)
{
    for (const auto& [answer, volume] :
         std::vector<std::pair<std::string, int>>{{"", 0}, {"G", 2}, {"-1F#", -3}, {"1C", 0}}) {
        const Played p = play(TUNE, answer, volume);
        std::vector<const DecodedEvent*> notes;
        std::uint64_t at = 0;
        std::vector<std::uint64_t> starts;
        for (const DecodedEvent& d : p.decoded) {
            ASSERT_FALSE(d.out_of_range) << answer;
            if (!d.rest) {
                notes.push_back(&d);
                starts.push_back(at);
            }
            at += d.length_clocks;
        }
        ASSERT_EQ(notes.size(), 7u) << answer;
        ASSERT_EQ(p.notes.size(), notes.size()) << answer;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const DecodedEvent& d = *notes[i];
            const test::Note& n = p.notes[i];
            EXPECT_EQ(n.pulses, d.sound.periods + 1) << answer << " note " << i;
            EXPECT_EQ(n.width, test::pulse_clocks(d.sound.width)) << answer << " note " << i;
            if (n.pulses > 2) {
                EXPECT_EQ(n.period, d.sound.divisor) << answer << " note " << i;
            }
            // Between events the program spends a few clocks polling the keyboard.
            const std::uint64_t start = n.start - p.notes[0].start;
            EXPECT_GE(start, starts[i]) << answer << " note " << i;
            EXPECT_LE(start, starts[i] + 100 * (i + 1)) << answer << " note " << i;
        }
    }
}

TEST(EventDecoder, NamesPitchesAndLengths)
{
    ProgramState s;
    set_timer_clock(s, NOMINAL_CALIBRATION);
    build_tone_table(s);
    const SoundContext context{&s.ToneTable, s.timer_clock, 400};
    PlaySettings settings;
    // Enter at octave H is the highest note; Tab at A the lowest; '4' is F sharp.
    const DecodedEvent top = decode_event({'\r', '`', 'B', 'H'}, {}, context, settings);
    EXPECT_EQ(top.pitch, HIGHEST_PITCH);
    EXPECT_EQ(top.octave_row, 6);
    EXPECT_STREQ(top.note_name, "B");
    EXPECT_EQ(top.note_value, 1);
    EXPECT_EQ(top.dynamics_level, 4);
    EXPECT_EQ(top.length_clocks, (top.sound.periods + 1u) * top.sound.divisor);
    const DecodedEvent sharp = decode_event({'4', 'K', 'Z', 'A'}, {}, context, settings);
    EXPECT_EQ(sharp.pitch, 6);
    EXPECT_STREQ(sharp.note_name, "F#");
    EXPECT_EQ(sharp.note_value, 16);
    EXPECT_EQ(sharp.dynamics_level, 0);
    const DecodedEvent rest = decode_event({' ', ';', 'C', 'F'}, {}, context, settings);
    EXPECT_TRUE(rest.rest);
    EXPECT_EQ(rest.note_ticks, compute_note_ticks(s.timer_clock, 2, 400));
    EXPECT_EQ(rest.length_clocks, static_cast<std::uint64_t>(rest.note_ticks / REST_DIVISOR) * REST_DIVISOR);
    EXPECT_EQ(settings.octave, 0);  // a rest leaves the octave of the note before it
}

TEST(EventDecoder, RangeAndDamagedKeys)
{
    ProgramState s;
    set_timer_clock(s, NOMINAL_CALIBRATION);
    build_tone_table(s);
    const SoundContext context{&s.ToneTable, s.timer_clock, 400};
    PlaySettings settings;
    // One semitone above the top: nothing is selected.
    const DecodedEvent over = decode_event({'\r', '`', 'B', 'H'}, {true, 0, 1}, context, settings);
    EXPECT_TRUE(over.out_of_range);
    EXPECT_EQ(over.pitch, 84);
    EXPECT_EQ(settings.octave, 3);
    EXPECT_EQ(settings.dynamics_level, 2);
    EXPECT_TRUE(decode_event({'\t', 'K', 'C', 'A'}, {true, -1, 0}, context, settings).out_of_range);
    // A key that is no setting key keeps the setting in force; an octave that is no octave key
    // makes the event a rest.
    const DecodedEvent kept = decode_event({'Q', '!', 'q', 'D'}, {}, context, settings);
    EXPECT_FALSE(kept.rest);
    EXPECT_EQ(kept.note_value, 4);
    EXPECT_EQ(kept.dynamics_level, 2);
    EXPECT_TRUE(decode_event({'Q', ';', 'C', '!'}, {}, context, settings).rest);
}

}  // namespace
}  // namespace velmaro
