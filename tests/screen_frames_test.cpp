// A host display shown at most once a frame: a run of quick changes makes one picture, each
// picture is one the display would have been shown anyway, and the last is always shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/startup.h"
#include "host/common/scripted_keys.h"
#include "platform/pc.h"
#include "platform/run_end.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

struct Shown {
    std::vector<test::ScreenRecorder::Frame> frames;
    std::vector<platform::Cell> last_video;
};

// Start-up, then the keys played as the program reads them, until they run out.
Shown run_with_frames(std::uint64_t present_clocks, const std::string& keys_typed)
{
    host::ScriptedKeys keys;
    keys.add_char('x');  // cuts the notice short
    keys.add_text(keys_typed);
    keys.end_when_program_waits();
    test::ScreenRecorder screen;
    test::PcParts parts;
    platform::HostPorts ports = parts.ports(keys, &screen);
    ports.present_clocks = present_clocks;
    platform::Pc pc(ports);
    screen.pc = &pc;
    Program program(pc);
    try {
        run_program(program);
    } catch (const platform::RunEnded&) {}
    pc.finish();
    const platform::ScreenView view = pc.video().view();
    return {screen.frames, std::vector<platform::Cell>(view.cells, view.cells + 2000)};
}

bool same_cells(const std::vector<platform::Cell>& a, const std::vector<platform::Cell>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](platform::Cell x, platform::Cell y) { return x.ch == y.ch && x.attr == y.attr; });
}

TEST(ScreenFrames, QuickChangesShareAFrameAndTheLastPictureIsAlwaysShown)
{
    // Short notes one after another: the played notes scroll and the keys light up and go out
    // many times a second.
    const std::string keys = "Z>>>>>>>>>>>>>>>>>>>>QWERTYUIOPQWERTYUIOPQWERTYUIOP";
    const Shown every_service = run_with_frames(0, keys);
    const Shown framed = run_with_frames(platform::FRAME_CLOCKS, keys);

    ASSERT_FALSE(framed.frames.empty());
    EXPECT_LT(framed.frames.size(), every_service.frames.size());
    // Each picture is the screen as it stood at that moment: the last one shown by then when
    // every change is shown.
    for (const auto& frame : framed.frames) {
        const auto after = std::upper_bound(every_service.frames.begin(), every_service.frames.end(), frame.at,
                                            [](std::uint64_t at, const auto& f) { return at < f.at; });
        ASSERT_NE(after, every_service.frames.begin());
        EXPECT_TRUE(same_cells(std::prev(after)->cells, frame.cells)) << "the picture at " << frame.at;
    }
    // While the program runs, pictures come a frame apart at the closest, but for the one shown
    // before it waits for a key.
    int close = 0;
    for (std::size_t i = 1; i < framed.frames.size(); ++i)
        if (framed.frames[i].at - framed.frames[i - 1].at < platform::FRAME_CLOCKS) ++close;
    EXPECT_LE(close, 1);
    // The end of the run is on the display, as it is in video memory.
    EXPECT_TRUE(same_cells(framed.frames.back().cells, framed.last_video));
    EXPECT_TRUE(same_cells(every_service.frames.back().cells, every_service.last_video));
}

}  // namespace
}  // namespace velmaro
