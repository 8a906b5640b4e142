// Live MIDI with the whole program: the notes the speaker sounds go out as they sound, each on
// and off where the record of the run has it, and a keyboard's notes come in as the keys that
// play them, recorded like any other.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/live_notes.h"
#include "engine/midi_keys.h"
#include "engine/midi_notes.h"
#include "engine/note_record.h"
#include "engine/runner.h"
#include "host/common/front_end.h"
#include "host/common/played_notes.h"
#include "host/common/scripted_keys.h"
#include "host/system/loops.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using test::SECOND;

// The notes told to a live port, with the virtual time at which each was told.
class ToldNotes final : public host::NoteOut {
public:
    struct Told {
        bool on = false;
        std::uint64_t at_clocks = 0;
        int note = 0;
        int velocity = 0;
        std::uint64_t told_clocks = 0;
    };
    void note_on(std::uint64_t at_clocks, int note, int velocity) override
    {
        told.push_back({true, at_clocks, note, velocity, pc ? pc->now() : 0});
    }
    void note_off(std::uint64_t at_clocks, int note) override
    {
        told.push_back({false, at_clocks, note, 0, pc ? pc->now() : 0});
    }
    const platform::Pc* pc = nullptr;
    std::vector<Told> told;
};

TEST(LiveNotes, EachNoteGoesOnAtItsFirstPulseAndOffOnePeriodAfterItsLastAsTheRecordHasIt)
{
    test::PcParts parts;
    engine::NoteRecorder record(&parts.sound);  // every note the speaker sounds, kept
    ToldNotes told;
    engine::LiveSound live(record, told);
    host::ScriptedKeys keys;
    // D4 at the start-up dynamics, then E4 softer and F4 a volume step louder, a key the program
    // refuses (its beep is the BIOS's, no note), and G4 long after the program began to wait.
    keys.add_char('q', 2 * SECOND);
    keys.add_text("lw", 3 * SECOND);
    keys.add_text("}e", 4 * SECOND);
    keys.add_char('j', 5 * SECOND);
    keys.add_char('r', 9 * SECOND);
    keys.end_when_program_waits();
    engine::ProgramRun run(platform::HostPorts{.keys = keys,
                                               .audio = live.sink(),
                                               .pacer = parts.pacing,
                                               .drives = parts.drives,
                                               .files = parts.files,
                                               .literal_loops = host::literal_loops_requested()});
    told.pc = &run.pc();
    live.start(run.program());
    record.start(run.pc().timer());
    run.run();
    run.finish();

    std::vector<engine::SoundedNote> notes;
    for (const engine::SoundedNote& n : record.notes())
        if (n.period_clocks != test::BELL_DIVISOR) notes.push_back(n);
    ASSERT_EQ(notes.size(), 4u);
    ASSERT_EQ(told.told.size(), 8u);
    const int velocities[] = {80, 49, 80, 80};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const ToldNotes::Told& on = told.told[2 * i];
        const ToldNotes::Told& off = told.told[2 * i + 1];
        const int note = engine::midi_note_for_divisor(static_cast<std::uint16_t>(notes[i].period_clocks));
        EXPECT_TRUE(on.on && !off.on) << i;
        EXPECT_EQ(on.at_clocks, notes[i].start_clocks) << i;
        EXPECT_EQ(off.at_clocks, notes[i].end_clocks) << i;
        EXPECT_EQ(on.note, note) << i;
        EXPECT_EQ(off.note, note) << i;
        EXPECT_EQ(on.velocity, velocities[i]) << i;
        // Told as it sounds: the note-on at once, the note-off no later than the program's
        // waiting for the next key.
        EXPECT_EQ(on.told_clocks, on.at_clocks) << i;
        EXPECT_LT(off.told_clocks, notes[i].end_clocks + platform::SERVICE_CLOCKS) << i;
    }
    EXPECT_EQ(told.told[0].note, 62);  // D4, Q at octave F
    EXPECT_EQ(told.told[6].note, 67);  // G4
}

// A front-end whose keys come from a script, with moments at which a MIDI keyboard plays.
class ScriptFront final : public host::FrontEnd {
public:
    using Step = std::variant<platform::KeyEvent, std::function<void()>>;
    std::deque<Step> steps;

    void present(const platform::ScreenView&) override {}
    std::optional<platform::KeyEvent> poll(std::uint64_t) override
    {
        if (steps.empty()) return std::nullopt;
        if (auto* key = std::get_if<platform::KeyEvent>(&steps.front())) {
            const platform::KeyEvent k = *key;
            steps.pop_front();
            return k;
        }
        return std::nullopt;  // the keyboard plays only while the program waits
    }
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override
    {
        if (steps.empty()) return std::nullopt;
        if (auto* key = std::get_if<platform::KeyEvent>(&steps.front())) {
            const platform::KeyEvent k = *key;
            steps.pop_front();
            return platform::TimedKey{k, now_clocks};
        }
        const auto play = std::get<std::function<void()>>(steps.front());
        steps.pop_front();
        play();
        return std::nullopt;  // woken, if the keyboard's notes woke it
    }
    bool ends_when_program_waits() const override { return steps.empty(); }
    void sleep_unless_typed(std::chrono::nanoseconds) override {}
    bool logs_standard_error() const override { return false; }
    void wake() override { woken_ = true; }
    bool take_wake() override { return std::exchange(woken_, false); }

private:
    bool woken_ = false;
};

TEST(MidiKeys, AKeyboardsNotesAreRecordedAsTheKeysThatPlayThemAndNothingElse)
{
    test::PcParts parts;
    host::PlayedNotes notes(false);
    ScriptFront front;
    notes.on_note([&front] { front.wake(); });
    std::vector<std::string> log;
    engine::MidiKeys keys(front, notes, {}, [&log](const std::string& line) { log.push_back(line); });
    const auto play = [&notes](std::vector<int> pitches) {
        return [&notes, pitches] {
            for (const int n : pitches)
                notes.message(std::vector<std::uint8_t>{0x90, static_cast<std::uint8_t>(n), 100}, {});
        };
    };
    const auto key = [](char c) { return ScriptFront::Step{platform::KeyEvent{0, static_cast<std::uint8_t>(c)}}; };
    // F3 and the key to record in, a note played while the program reads it (no key of the
    // answer), then notes over the whole range, one too low among them, and a note key of the
    // computer's own keyboard between them.
    front.steps = {ScriptFront::Step{platform::scan::function_key(3)},
                   ScriptFront::Step{play({60})},
                   key('c'),
                   key('\r'),
                   ScriptFront::Step{play({60, 84, 48})},
                   key('h'),
                   ScriptFront::Step{play({21, 107, 24, 64})}};
    platform::HostPorts ports = parts.ports(keys);
    ports.literal_loops = host::literal_loops_requested();
    engine::ProgramRun run(ports);
    keys.watch(run.program());
    run.run();

    const ProgramState& s = run.program().state;
    EXPECT_EQ(s.mode, Mode::Record);
    std::string played;
    for (const RollEvent* e = s.first_event() ? s.first_event()->next : nullptr; e; e = e->next) {
        played += static_cast<char>(e->note_char);
        played += static_cast<char>(e->octave_char);
        played += ' ';
    }
    // C4, C6 (up one octave), C3 (down two), then H by hand: B7 needs no octave key, C1 moves
    // the picture to the bottom, E4 up again to its upper half.
    EXPECT_EQ(played, "\tF UG \tD \rH \tA OD ");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "MIDI in: note 21 (A0) lies outside the program's range, C1 to B7");
}

}  // namespace
}  // namespace velmaro
