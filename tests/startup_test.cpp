// Calibration, timer clock and tone tables.
#include <gtest/gtest.h>

#include "core/startup.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

ProgramState tables_for(std::uint16_t calibration)
{
    ProgramState s;
    set_timer_clock(s, calibration);
    build_tone_table(s);
    return s;
}

TEST(ToneTable, RowsZeroThreeAndSixForCalibration1193)
{
    // clang-format off
    const std::uint16_t expected[3][12] = {
        {36480, 34432, 32500, 30676, 28954, 27329, 25795, 24347, 22981, 21691, 20473, 19324},
        {4560, 4304, 4062, 3834, 3619, 3416, 3224, 3043, 2873, 2711, 2559, 2416},
        {570, 538, 508, 479, 452, 427, 403, 380, 359, 339, 320, 302},
    };
    // clang-format on
    const ProgramState s = tables_for(1193);
    EXPECT_EQ(s.timer_clock, 1193000.0);
    EXPECT_EQ(s.idle_divisor, 1193);
    EXPECT_EQ(s.octave, 7);  // the row loop leaves its count in the octave field
    const int rows[3] = {0, 3, 6};
    for (int i = 0; i < 3; ++i)
        for (int semitone = 0; semitone < 12; ++semitone)
            EXPECT_EQ(s.ToneTable[rows[i]][semitone], expected[i][semitone])
                << "row " << rows[i] << " semitone " << semitone;
}

TEST(ToneTable, ExactHalfRoundsUpAndSixteenBitsWrap)
{
    EXPECT_EQ(tables_for(1210).ToneTable[5][9], 688);  // 687.5 before rounding
    EXPECT_EQ(tables_for(2143).ToneTable[0][0], 65529);
    EXPECT_EQ(tables_for(2144).ToneTable[0][0], 23);  // 65559 keeps its low 16 bits
}

TEST(ToneTable, BaseFrequenciesByRepeatedSteps)
{
    const double expected[12] = {32.7032, 34.6479, 36.7081, 38.8909, 41.2035, 43.6535,
                                 46.2493, 48.9994, 51.9131, 55.0000, 58.2705, 61.7354};
    double f[12];
    base_frequencies(f);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(f[i], expected[i], 0.00005) << "semitone " << i;
}

TEST(Calibration, MeasuresThe1193ClocksOfAMillisecond)
{
    test::Machine m;
    EXPECT_EQ(calibrate_timer(*m.program), 1193);
    EXPECT_TRUE(m.pc->interrupts_enabled());
    EXPECT_EQ(m.pc->speaker().read_port61() & 3, 1);  // the gate is set, the speaker bit clear
}

TEST(Calibration, CountIsTakenModulo65536)
{
    // The counter is loaded at clock 5 (after four port accesses); a first rise at 65440 is
    // latched at count 100, and 37 lines of 636/37 clocks later the count is 65000.
    test::Machine m;
    m.pc->set_display_timing({65440, 636, 37, 4});
    EXPECT_EQ(calibrate_timer(*m.program), 318);
}

TEST(Calibration, ADisplayThatNeverChangesFallsBackToTheNominalValue)
{
    test::Machine m;
    m.pc->set_display_timing({UINT64_MAX, 129, 2, 12});
    EXPECT_EQ(calibrate_timer(*m.program), NOMINAL_CALIBRATION);
}

}  // namespace
}  // namespace velmaro
