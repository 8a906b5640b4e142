#pragma once
// The program after start-up, ready to take keys through the command loop: for the tests of
// the note keys, the performance controls and their sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_loop.h"
#include "roll/record.h"
#include "base/roll_texts.h"
#include "tests/harness.h"

namespace velmaro::test {

struct Instrument : ::testing::Test {
    Machine m;
    Program& p = *m.program;
    ProgramState& s = p.state;

    void SetUp() override { m.start_quickly(); }

    // Types `keys` into the command loop; the notes sounded meanwhile.
    std::vector<Note> play(const std::string& keys)
    {
        const std::size_t from = m.sound.changes.size();
        m.press(keys);
        m.run_command_loop();
        return m.notes(from);
    }

    // A roll of the given events after the start of the list, in Edit mode with the cursor on
    // the first; each event is note, dynamics, time and octave key.
    void edit_roll(const std::vector<std::string>& events)
    {
        RollEvent* after = &s.roll_head;
        for (const std::string& keys : events) {
            RollEvent* e = link_new_event(p, after);
            ASSERT_NE(e, nullptr);
            e->note_char = static_cast<std::uint8_t>(keys[0]);
            e->dynamics_char = static_cast<std::uint8_t>(keys[1]);
            e->time_char = static_cast<std::uint8_t>(keys[2]);
            e->octave_char = static_cast<std::uint8_t>(keys[3]);
            after = e;
        }
        s.roll_name = UNNAMED_ROLL;
        s.mode = Mode::Edit;
        s.current_event = s.first_event();
    }
};

// The pulse width in clocks that the speaker shows for a width in loop turns: the loop, then
// the write that ends the pulse.
inline std::uint64_t pulse_clocks(std::uint64_t width) { return width * platform::CLOCKS_PER_WIDTH_UNIT + 1; }

}  // namespace velmaro::test
