// Every pulse of a note begins the same number of clocks after its timer reload, so that a note
// is exactly periodic and nothing sounds between its harmonics.
#include <gtest/gtest.h>

#include <string>

#include "host/common/renderer.h"
#include "sound/dynamics_table.h"
#include "sound/note.h"
#include "tests/harness.h"
#include "tests/inharmonic_lines.h"

namespace velmaro {
namespace {

using host::SAMPLE_RATE_HZ;
using platform::TIMER_HZ;

struct PulsePhase : ::testing::Test {
    test::Machine m;
    Program& p = *m.program;
    ProgramState& s = p.state;
    void SetUp() override { m.start_quickly(); }

    // Sounds the note of `row` and `semitone` at `level` for `periods` + 1 periods; the clock
    // at which the timer was loaded.
    std::uint64_t sound(int row, int semitone, int level, std::int32_t periods)
    {
        s.octave = static_cast<std::int16_t>(row < 6 ? row : 5);
        s.volume = 0;
        s.dynamics_level = static_cast<std::int16_t>(level);
        s.note_ticks = periods * s.ToneTable[row][semitone];
        const std::uint64_t before = m.pc->now();
        sound_note(p, semitone + (row == 6 ? 12 : 0));
        return before + 3;  // the count is loaded on the clock after the three writes that set it
    }
};

TEST_F(PulsePhase, EveryPulseOfEveryNoteAndLevelStartsAtTheSamePhase)
{
    constexpr std::int32_t PERIODS = 12;
    std::uint64_t first_phase = 0;
    for (int row = 0; row < 7; ++row) {
        for (int semitone = 0; semitone < 12; ++semitone) {
            for (int level = 0; level < 5; ++level) {
                SCOPED_TRACE("row " + std::to_string(row) + " semitone " + std::to_string(semitone) + " level " +
                             std::to_string(level));
                const std::size_t from = m.sound.changes.size();
                const std::uint64_t loaded = sound(row, semitone, level, PERIODS);
                const std::uint64_t divisor = s.ToneTable[row][semitone];
                const std::uint64_t width = DynamicsTable[row][semitone][level] * platform::CLOCKS_PER_WIDTH_UNIT + 1;
                const auto& c = m.sound.changes;
                ASSERT_EQ(c.size() - from, 2u * (PERIODS + 1));
                const std::uint64_t phase = c[from].at - loaded;
                if (row == 0 && semitone == 0 && level == 0) first_phase = phase;
                EXPECT_EQ(phase, first_phase);  // the first pulse too, after the loading of the count
                for (std::size_t k = 0; k <= PERIODS; ++k) {
                    const test::LevelChange& rise = c[from + 2 * k];
                    const test::LevelChange& fall = c[from + 2 * k + 1];
                    ASSERT_TRUE(rise.high && !fall.high);
                    ASSERT_EQ(rise.at, loaded + phase + k * divisor) << "pulse " << k;
                    ASSERT_EQ(fall.at, rise.at + width) << "pulse " << k;
                }
                // The note still lasts its periods + 1 periods, and the reading that sees the
                // last reload ends three to five clocks after it.
                const std::uint64_t length = m.pc->now() - loaded;
                EXPECT_GE(length, (PERIODS + 1) * divisor + 3);
                EXPECT_LE(length, (PERIODS + 1) * divisor + 5);
            }
        }
    }
}

// The two pairs whose pulses strayed most (a three-period cycle of lateness put lines at thirds
// of the note's frequency, 27 and 38 dB under the fundamental) are now as pure as the renderer.
TEST_F(PulsePhase, NothingSoundsBetweenTheHarmonicsOfFormerlyWorstPairs)
{
    constexpr std::size_t ANALYSIS = 65536, SETTLE = SAMPLE_RATE_HZ / 4;
    struct Case {
        int row, semitone, level;
    };
    for (const Case c : {Case{6, 11, 0}, Case{0, 0, 1}}) {
        const std::string name = "row " + std::to_string(c.row) + " semitone " + std::to_string(c.semitone) +
                                 " level " + std::to_string(c.level);
        const std::size_t from = m.sound.changes.size();
        const std::uint64_t divisor = s.ToneTable[c.row][c.semitone];
        const auto periods =
            static_cast<std::int32_t>((SETTLE + ANALYSIS + 4800) * TIMER_HZ / SAMPLE_RATE_HZ / divisor);
        const std::uint64_t loaded = sound(c.row, c.semitone, c.level, periods);
        host::SpeakerRenderer renderer;
        for (std::size_t i = from; i < m.sound.changes.size(); ++i)
            renderer.speaker(m.sound.changes[i].at - loaded, m.sound.changes[i].high);
        std::vector<float> samples;
        renderer.finish(m.pc->now() - loaded, samples);
        ASSERT_GE(samples.size(), SETTLE + ANALYSIS);
        const test::Inharmonic lines = test::inharmonic_lines(
            samples, SETTLE, ANALYSIS, static_cast<double>(TIMER_HZ) / static_cast<double>(divisor), SAMPLE_RATE_HZ);
        EXPECT_LT(lines.strongest_db, -85.0) << name;
        RecordProperty("strongest_line_db_" + std::to_string(c.row) + "_" + std::to_string(c.semitone) + "_" +
                           std::to_string(c.level),
                       std::to_string(lines.strongest_db));
    }
}

}  // namespace
}  // namespace velmaro
