#pragma once
// The real terminal, through ncursesw: shows the PC's 80x25 text screen at the top left and
// reads the keyboard as PC keys. One at a time; it owns the terminal from construction to
// destruction, and puts it back exactly as it found it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include "host/common/front_end.h"

namespace host {

// Throws std::runtime_error (one line, without the program's name) when standard input and
// output are not a terminal that curses can drive and that can place the cursor anywhere.
void check_terminal();
// What it throws for a TERM it cannot drive.
std::runtime_error cannot_drive_terminal();

class Terminal final : public FrontEnd {
public:
    // Starts the screen (and sends standard error to the log meanwhile). Throws
    // std::runtime_error as check_terminal does.
    Terminal();
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Nearly free when nothing is dirty and the cursor has not moved.
    void present(const platform::ScreenView& view) override;
    std::optional<platform::KeyEvent> poll(std::uint64_t now_clocks) override;
    // Keys come as they are typed: the same as poll.
    std::optional<platform::KeyEvent> typed(std::uint64_t now_clocks) override;
    // Also returns nullopt once a stop is requested or the terminal has hung up.
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override;
    // Sleeps for `duration`, or less when a key is typed meanwhile: the pacer's sleep, so that a
    // key is taken at once however long the sleep.
    void sleep_unless_typed(std::chrono::nanoseconds duration) override;
    // Standard error is the log while the screen is up.
    bool logs_standard_error() const override { return true; }
    void wake() override;
    bool take_wake() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
