#pragma once
// A window of its own, through SDL2: shows the PC's 80x25 text screen as a VGA draws it (9x16
// cells, 720x400, scaled by whole numbers and centred) and reads the keyboard as PC keys.
// One at a time; it owns SDL's video from construction to destruction.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/common/front_end.h"
#include "host/common/vga_picture.h"

namespace host::window {

// No window could be opened (no display, no video driver).
class WindowUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WindowOptions {
    bool blink = true;  // false: the cursor shows steadily (for pictures and tests)
    // Called when the window is closed a second time (the first close types Ctrl-C, which asks the
    // program's own question); by default a stop request, as when a terminal hangs up.
    std::function<void()> on_second_close = {};
    // Milliseconds of a steady clock, for the blink; by default SDL's.
    std::function<std::uint64_t()> clock_ms = {};
};

// Where the 720x400 picture stands in an output of `width` x `height` pixels: the largest whole
// scale that fits (at least 1), centred.
struct Placement {
    int scale = 1;
    int x = 0;
    int y = 0;
};
Placement place_picture(int width, int height);

class Window final : public FrontEnd {
public:
    // Throws WindowUnavailable when no window can be opened.
    explicit Window(WindowOptions options = {});
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Draws only the cells that changed; presents only when something did.
    void present(const platform::ScreenView& view) override;
    std::optional<platform::KeyEvent> poll(std::uint64_t now_clocks) override;
    // Keys come as they are typed: the same as poll.
    std::optional<platform::KeyEvent> typed(std::uint64_t now_clocks) override;
    // Sleeps on the window's events; wakes for the cursor's blink only while the cursor shows.
    // nullopt once a stop is requested.
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override;
    // While the program reads text the keys come as the user's layout types them.
    void program_reads_text(bool reading) override;

    // The pacer's sleep: ends early when a key is typed, which the next look takes.
    void sleep_unless_typed(std::chrono::nanoseconds duration) override;
    bool logs_standard_error() const override { return true; }
    void wake() override;
    bool take_wake() override;

    // The window's pixels as they are shown now (0xAARRGGBB, row-major), with their size.
    std::vector<std::uint32_t> read_output(int& width, int& height);
    // How many times the window has been presented.
    std::uint64_t presents() const;
    // SDL's number for the window, which its events carry.
    std::uint32_t sdl_id() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host::window
