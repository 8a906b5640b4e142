// The keyboard holds what a PC's holds: 15 keys, in the BIOS buffer or, while a note sounds,
// waiting in the keyboard for the interrupt; what comes on top is lost, and a Ctrl-C throws away
// what was typed ahead of it. Keys typed when the program asks (the scripts of the other tests) never are.
#include <gtest/gtest.h>

#include <string>

#include "core/command_loop.h"
#include "core/startup.h"
#include "screen/primitives.h"
#include "sound/timer_speaker.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Why = platform::RunEnded::Why;
constexpr std::uint64_t SECOND = platform::TIMER_HZ;
constexpr std::uint64_t MS = SECOND / 1000;

struct Keyboard : ::testing::Test {
    test::Machine m;
    Program& p = *m.program;
    void SetUp() override { calibrate_timer(p); }

    // Every key the BIOS buffer gives, by character, once time has run on to let keys in.
    std::string read_all()
    {
        std::string got;
        while (m.pc->keyboard_status()) got += static_cast<char>(m.pc->keyboard_read().ch);
        return got;
    }
    // Keys typed 1 ms apart from `at` on.
    void type(const std::string& text, std::uint64_t at)
    {
        for (const char c : text) m.keys.add_char(static_cast<std::uint8_t>(c), at += MS);
    }
};

const std::string FORTY = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";

TEST_F(Keyboard, KeysTypedIntoAFullBufferAreLost)
{
    type(FORTY, m.pc->now());
    m.pc->advance(SECOND);  // nobody reads meanwhile
    EXPECT_EQ(m.pc->keys_buffered(), platform::BIOS_KEY_BUFFER);
    EXPECT_EQ(read_all(), FORTY.substr(0, 15));
    EXPECT_EQ(m.keys.pending(), 0u);  // the rest are gone, not waiting
}

TEST_F(Keyboard, KeysTypedDuringANoteWaitForItsEndAndShareTheBuffersRoom)
{
    type(FORTY.substr(0, 10), m.pc->now());
    m.pc->advance(SECOND);
    type(FORTY.substr(10), m.pc->now());
    sound_pulses(p, 4000, 200, 20);         // about two thirds of a second with interrupts disabled
    EXPECT_EQ(m.pc->keys_buffered(), 10u);  // the others wait for the keyboard interrupt
    EXPECT_EQ(read_all(), FORTY.substr(0, 15));
}

TEST_F(Keyboard, CtrlCThrowsAwayWhatWasTypedAheadOfIt)
{
    for (const bool during_note : {false, true}) {
        SCOPED_TRACE(during_note ? "during a note" : "at rest");
        std::uint64_t at = m.pc->now();
        type(FORTY, at);
        at += 50 * MS;
        m.keys.add_char(platform::CTRL_C, at);
        type("y", at);
        if (during_note) {
            sound_pulses(p, 4000, 50, 20);  // about 170 ms: the keys come while it sounds
        } else {
            m.pc->advance(SECOND);
        }
        m.pc->advance(SECOND);
        EXPECT_EQ(read_all(), "\x03y");
    }
}

TEST_F(Keyboard, KeysTypedWhenAskedForAreNeverLost)
{
    m.keys.add_text(FORTY + "\x03" + "z");
    EXPECT_EQ(read_all(), FORTY + "\x03" + "z");
}

struct Playing : ::testing::Test {
    test::Machine m;
    Program& p = *m.program;
    void SetUp() override { m.start_quickly(); }
    Why run()
    {
        return m.run([](Program& prog) { command_loop(prog); });
    }
};

TEST_F(Playing, AfterATwoSecondAutorepeatHoldTheNotesStopWithinFifteenOfTheRelease)
{
    // A held W: the key, half a second of autorepeat delay, then 30 keys a second for two seconds.
    const std::uint64_t pressed = m.pc->now() + MS;
    m.keys.add_char('w', pressed);
    std::uint64_t released = pressed + SECOND / 2;
    for (int i = 0; i < 60; ++i) m.keys.add_char('w', released += SECOND / 30);
    const std::size_t from = m.sound.changes.size();
    run();
    // Notes of one pitch follow each other without a gap: count their pulses instead.
    const auto notes = m.notes(from);
    ASSERT_GE(notes.size(), 2u);
    const int pulses_per_note = notes[0].pulses;  // the first W sounds alone, before the repeat
    int pulses_held = 0, pulses_after = 0;
    for (const test::LevelChange& change : m.sound.changes)
        if (change.high) (change.at > released ? pulses_after : pulses_held)++;
    // Notes begun after the release: the one sounding then began before it.
    const int notes_held = pulses_held / pulses_per_note;
    const int notes_after = pulses_after / pulses_per_note;
    EXPECT_GT(notes_held, 10);
    EXPECT_LE(notes_after, 15);
}

TEST_F(Playing, CtrlCIsAnsweredWithinHalfASecondHoweverManyKeysCameBeforeIt)
{
    for (const int typed_ahead : {15, 60, 200}) {
        SCOPED_TRACE(std::to_string(typed_ahead) + " keys typed ahead");
        test::Machine mm;
        mm.start_quickly();
        const std::uint64_t t0 = mm.pc->now() + MS;
        for (int i = 0; i < typed_ahead; ++i) mm.keys.add_char("qwer"[i % 4], t0);
        const std::uint64_t ctrl_c = t0 + 10 * MS;
        mm.keys.add_char(platform::CTRL_C, ctrl_c);
        mm.keys.add_char('y', ctrl_c + 2 * SECOND);
        EXPECT_EQ(mm.run([](Program& prog) { command_loop(prog); }), Why::Terminated);
        const auto* asked = test::first_showing(mm.screen, "Confirm: (Y)", 12, 66);
        ASSERT_NE(asked, nullptr);
        EXPECT_LT(asked->at - ctrl_c, SECOND / 2);
    }
}

}  // namespace
}  // namespace velmaro
