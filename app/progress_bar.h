#pragma once
// A command's progress on standard error: shown only on a terminal (the caller says), only once
// the work has taken a second, and redrawn at most ten times a second however often it is told.
#include <chrono>
#include <cstdio>
#include <functional>

namespace app {

class ProgressBar {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds FIRST_AFTER{1000};
    static constexpr std::chrono::milliseconds REDRAW_EVERY{100};

    // Draws on `out` when `shown`; the clock is the steady clock unless a test gives its own.
    ProgressBar(std::FILE* out, bool shown, Clock clock = std::chrono::steady_clock::now);
    ~ProgressBar() { clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // The part done so far, 0 to 1.
    void show(double part);
    // Takes the bar off the line.
    void clear();

private:
    std::FILE* out_;
    bool shown_ = false;
    bool drawn_ = false;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_drawn_;
};

}  // namespace app
