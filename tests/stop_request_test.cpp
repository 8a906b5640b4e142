// A stop asked for through the PC's stop port ends the run with the signal's number, whether
// the program is busy or waiting for a key; with nobody asking, the run goes on.
#include <gtest/gtest.h>

#include "host/system/file_system.h"
#include "host/common/scripted_keys.h"
#include "platform/pc.h"
#include "platform/run_end.h"
#include "tests/harness.h"

namespace {

using platform::RunEnded;

class StopWhenAsked final : public platform::StopRequest {
public:
    int stop_signal() const override { return signal_number; }
    int signal_number = 0;
};

struct StopPort : ::testing::Test {
    host::ScriptedKeys keys;
    velmaro::test::CaptureSink sound;
    velmaro::test::NoPacing pacing;
    platform::Drives drives;
    host::PosixFileSystem files;
    StopWhenAsked stop;
    // clang-format off
    platform::Pc pc{platform::HostPorts{
        .keys = keys, .audio = sound, .pacer = pacing, .drives = drives, .files = files, .stop = &stop}};

    // How the run ends when `body` runs on the PC: nullopt when it does not.
    template <class Body>
    std::optional<std::pair<RunEnded::Why, int>> ending(Body body)
    {
        try {
            body();
        } catch (const RunEnded& end) {
            return std::pair{end.why(), end.code()};
        }
        return std::nullopt;
    }
    // clang-format on
};

TEST_F(StopPort, EndsABusyRunWithinAServicePeriod)
{
    EXPECT_EQ(ending([&] { pc.advance(10 * platform::SERVICE_CLOCKS); }), std::nullopt);
    stop.signal_number = 15;
    const std::uint64_t asked_at = pc.now();
    EXPECT_EQ(ending([&] { pc.advance(10 * platform::SERVICE_CLOCKS); }), std::pair(RunEnded::Why::Signal, 15));
    EXPECT_LE(pc.now() - asked_at, platform::SERVICE_CLOCKS);
}

TEST_F(StopPort, EndsAWaitForAKeyAsTheSignalNotAsTheEndOfTheKeys)
{
    keys.add_char('a');
    EXPECT_EQ(pc.keyboard_read().ch, 'a');
    EXPECT_EQ(ending([&] { pc.keyboard_read(); }), std::pair(RunEnded::Why::NoMoreKeys, 0));
    stop.signal_number = 1;
    EXPECT_EQ(ending([&] { pc.keyboard_read(); }), std::pair(RunEnded::Why::Signal, 1));
}

}  // namespace
