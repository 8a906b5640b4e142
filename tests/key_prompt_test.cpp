// "In Key of:": the grammar of the entry, the answer in Playback and in Record, and
// the roll's own key offered back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/command_loop.h"
#include "roll/key_prompt.h"
#include "roll/record.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Why = platform::RunEnded::Why;
using Frame = test::ScreenRecorder::Frame;

using test::SECOND;

struct Keys {
    test::Machine m;
    Program& p = *m.program;
    ProgramState& s = m.state();
    std::uint64_t at = 0;  // the time of the last key queued by `later`

    Keys() { m.start_quickly(); }
    void run()
    {
        EXPECT_EQ(m.run_command_loop(), Why::NoMoreKeys);
        EXPECT_EQ(check_roll_links(p), "");
    }
    // Keys arriving `seconds` after the previous ones, so that whatever waits for them is seen.
    void later(const std::string& text, double seconds)
    {
        at = std::max(at, m.pc->now()) + static_cast<std::uint64_t>(seconds * static_cast<double>(SECOND));
        m.keys.add_text(text, at);
    }
    // A roll of its start event alone, recorded in the key typed.
    void record_in(const std::string& key)
    {
        m.press_f(3);
        m.press(key + "\r");
        run();
        ASSERT_EQ(roll_length(s), 1);
    }
    const Frame* first_frame(const std::function<bool(const Frame&)>& match) const
    {
        for (const Frame& f : m.screen.frames)
            if (match(f)) return &f;
        return nullptr;
    }
};

std::string text_at(const Frame& f, int row, int from, int to)
{
    std::string out;
    for (int column = from; column <= to; ++column) out += static_cast<char>(f.cell(row, column).ch);
    return out;
}

bool shows_invalid_key(const Frame& f)
{
    return text_at(f, 11, 0, 13) == " Invalid Key! " && f.cell(11, 1).attr == ATTR_REVERSE;
}

struct Answer {
    int err;  // 0 valid, else the position check_key_spec gives
    int octave_shift = 0;
    int semitone_shift = 0;  // Playback: against a roll in C; Record: the roll's key
};

struct EntryCase {
    const char* typed;
    Answer playback;
    Answer record;
    int repeat = 0;  // in Playback
};

// The entries that the prompt's grammar names, valid and rejected, in both modes.
// clang-format off
const EntryCase ENTRY_CASES[] = {
    {"G", {0, 0, 7}, {0, 0, 7}},
    {"Bb", {0, 0, 10}, {0, 0, 10}},
    {"F#", {0, 0, 6}, {0, 0, 6}},
    {"Eb", {0, 0, 3}, {0, 0, 3}},
    {"Cb", {0, 0, -1}, {0, 0, -1}},
    {"B#", {0, 0, 12}, {0, 0, 12}},
    {"2", {0, 2, 0}, {1}},
    {"-1", {0, -1, 0}, {1}},
    {"-1G", {0, -1, 7}, {1}},
    {"+2C", {0, 2, 0}, {1}},
    {"1Eb", {0, 1, 3}, {1}},
    {"2C", {0, 2, 0}, {1}},
    {"+1C", {0, 1, 0}, {1}},
    {"+C", {2}, {1}},
    {"C2", {2}, {2}},
    {"G#b", {3}, {3}},
    {"6", {1}, {1}},
    {"H", {1}, {1}},
    {"#", {1}, {1}},
    {"+", {2}, {1}},
    {"-", {2}, {1}},
    {"*", {0, 0, 0}, {1}, 1},
    {"*-1G", {0, -1, 7}, {1}, 1},
    {"*+C", {2}, {1}, 1},
};
// clang-format on

TEST(KeyPrompt, EveryEntryInPlaybackAndInRecord)
{
    for (const EntryCase& c : ENTRY_CASES) {
        for (const Mode mode : {Mode::Playback, Mode::Record}) {
            const Answer& want = mode == Mode::Playback ? c.playback : c.record;
            SCOPED_TRACE(std::string(c.typed) + (mode == Mode::Playback ? " in Playback" : " in Record"));
            Keys k;
            if (mode == Mode::Playback) {
                k.record_in("c");
                k.m.press_f(1);
            } else {
                k.m.press_f(3);
            }
            k.m.press(std::string(c.typed) + "\r");
            if (want.err) k.later(std::string(1, KEY_ESC), 1.0);                     // the message blinks first
            if (mode == Mode::Playback && c.repeat && !want.err) k.later("x", 5.0);  // ends the repeating
            k.run();

            // The grammar alone, on the text that follows a leading "*" of Playback.
            const int repeat = mode == Mode::Playback ? c.repeat : 0;
            const Mode mode_after = k.s.mode;
            k.s.mode = mode;
            EXPECT_EQ(check_key_spec(k.p, c.typed + repeat), want.err);
            k.s.mode = mode_after;

            const Frame* error = k.first_frame(shows_invalid_key);
            if (want.err) {
                ASSERT_NE(error, nullptr);
                EXPECT_EQ(error->cursor_row, 13);
                EXPECT_EQ(error->cursor_column, 9 + want.err + repeat);
                EXPECT_EQ(k.m.row_text(13, 0, 14), std::string(15, ' '));
                EXPECT_EQ(k.s.mode, Mode::Idle);
                if (mode == Mode::Record) {
                    EXPECT_EQ(k.s.first_event(), nullptr);  // no roll started
                }
                continue;
            }
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(k.s.repeat_playback, repeat);
            EXPECT_EQ(k.s.key_octave_shift, want.octave_shift);
            EXPECT_EQ(k.s.key_semitone_shift, want.semitone_shift);
            if (mode == Mode::Record) {
                EXPECT_EQ(k.s.roll_key, want.semitone_shift);
                EXPECT_EQ(k.s.mode, Mode::Record);
                EXPECT_EQ(roll_length(k.s), 1);
            } else {
                EXPECT_EQ(k.s.roll_key, 0);
            }
        }
    }
}

TEST(KeyPrompt, EmptyTextIsValidAndOnlyItsEndCanBeEarly)
{
    Keys k;
    k.s.mode = Mode::Playback;
    EXPECT_EQ(check_key_spec(k.p, ""), 0);
    EXPECT_EQ(check_key_spec(k.p, "-"), 2);
    EXPECT_EQ(check_key_spec(k.p, "x"), 1);   // a character that no entry may hold
    EXPECT_EQ(check_key_spec(k.p, "g"), 1);   // letters only in upper case
    EXPECT_EQ(check_key_spec(k.p, "CB"), 2);  // and the flat only in lower case
}

TEST(KeyPrompt, AnEmptyEntryIsNoAnswerInBothModes)
{
    for (const Mode mode : {Mode::Playback, Mode::Record}) {
        SCOPED_TRACE(mode == Mode::Playback ? "Playback" : "Record");
        Keys k;
        if (mode == Mode::Playback) {
            k.record_in("c");
            k.m.press_f(1);
            k.m.press("\b");  // the prompt's first key is not Enter: the entry starts with nothing
        } else {
            k.m.press_f(3);
        }
        k.m.press("\r");
        k.run();
        EXPECT_EQ(k.s.mode, Mode::Idle);
        EXPECT_EQ(k.first_frame(shows_invalid_key), nullptr);
        EXPECT_EQ(k.m.row_text(13, 0, 14), std::string(15, ' '));
        EXPECT_EQ(roll_length(k.s), mode == Mode::Playback ? 1 : 0);
    }
}

// The roll's own key is offered at the Playback prompt, named with a sharp.
TEST(KeyPrompt, TheRollsKeyIsOfferedBackAndTheFirstOtherKeyStartsTheEntry)
{
    struct Case {
        const char* recorded;
        const char* shown;  // at row 13, columns 10 and 11
        int cursor_column;
        int shift_for_g;  // what the entry G then gives
    };
    // clang-format off
    const Case cases[] = {
        {"c", "C ", 11, 7},
        {"g", "G ", 11, 0},
        {"eb", "D#", 12, 4},
        {"f#", "F#", 12, 1},
        {"cb", "  ", 11, 8},  // -1 and 12 have no name
        {"b#", "  ", 11, -5},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        Keys k;
        k.record_in(c.recorded);
        const std::size_t from = k.m.screen.frames.size();
        k.m.press_f(1);
        k.later("g", 6.0);
        k.later("\r", 1.0);
        k.run();
        const auto offered = [](const Frame& f) { return text_at(f, 14, 0, 16) == "(* for repeating)"; };
        const Frame* waiting = nullptr;
        const Frame* typing = nullptr;
        for (std::size_t i = from; i < k.m.screen.frames.size(); ++i) {
            const Frame& f = k.m.screen.frames[i];
            if (!waiting && offered(f)) waiting = &f;
            if (waiting && !typing && text_at(f, 13, 10, 10) == "G" && !offered(f)) typing = &f;
        }
        ASSERT_NE(waiting, nullptr);
        EXPECT_EQ(text_at(*waiting, 13, 0, 11), std::string("In Key of:") + c.shown);
        EXPECT_EQ(waiting->cursor_row, 13);
        EXPECT_EQ(waiting->cursor_column, c.cursor_column);
        ASSERT_NE(typing, nullptr);
        EXPECT_EQ(text_at(*typing, 13, 10, 11), "G ");
        EXPECT_EQ(text_at(*typing, 14, 0, 16), std::string(17, ' '));
        EXPECT_EQ(k.s.key_semitone_shift, c.shift_for_g);
        EXPECT_EQ(k.s.key_octave_shift, 0);
        EXPECT_EQ(k.s.repeat_playback, 0);
    }
}

TEST(KeyPrompt, AStarAloneRepeatsTheRollInItsOwnKey)
{
    Keys k;
    k.m.press_f(3);
    k.m.press("f#\rq");
    k.run();
    ASSERT_EQ(k.s.roll_key, 6);
    const std::size_t from = k.m.sound.changes.size();
    k.m.press_f(1);
    k.m.press("*\r");
    k.later("x", 5.0);  // after the pause, during the second round
    k.run();
    EXPECT_EQ(k.s.repeat_playback, 1);
    EXPECT_EQ(k.s.key_semitone_shift, 0);
    EXPECT_EQ(k.s.key_octave_shift, 0);
    const auto notes = k.m.notes(from);
    ASSERT_EQ(notes.size(), 2u);
    for (const auto& n : notes) EXPECT_EQ(n.period, k.s.ToneTable[3][2]);  // Q as recorded, twice
}

TEST(KeyPrompt, EnterAtThePlaybackPromptPlaysInTheRollsOwnKeyOnceAndIsUsedUp)
{
    Keys k;
    k.m.press_f(3);
    k.m.press("a\rq");
    k.run();
    ASSERT_EQ(k.s.roll_key, 9);
    const std::size_t from = k.m.sound.changes.size();
    k.m.press_f(1);
    k.later("\r", 6.0);
    k.run();
    EXPECT_EQ(k.s.key_semitone_shift, 0);
    EXPECT_EQ(k.s.key_octave_shift, 0);
    EXPECT_EQ(k.s.repeat_playback, 0);
    EXPECT_EQ(k.s.mode, Mode::Idle);
    // Q played as recorded: the Enter did not go on to end an empty entry.
    const auto notes = k.m.notes(from);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].period, k.s.ToneTable[3][2]);
    EXPECT_EQ(k.m.row_text(13, 0, 19), std::string(20, ' '));
    EXPECT_EQ(k.m.row_text(14, 0, 16), std::string(17, ' '));
}

}  // namespace
}  // namespace velmaro
