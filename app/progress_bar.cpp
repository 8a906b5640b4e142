/*
 * Redraws one terminal line in place, returning to its start with a carriage return; show() drops
 * calls that come too early or too soon after the last drawing.
 */
#include "app/progress_bar.h"

#include <string>

namespace app {

ProgressBar::ProgressBar(std::FILE* out, bool shown, Clock clock)
    : out_(out), shown_(shown), clock_(std::move(clock)), start_(clock_())
{}

void ProgressBar::show(double part)
{
    if (!shown_) return;
    const auto now = clock_();
    if (now - start_ < FIRST_AFTER || (drawn_ && now - last_drawn_ < REDRAW_EVERY)) return;
    constexpr int WIDTH = 40;
    // At 0.5 this gives 20 marks, 20 blanks and 50%.
    const int done = static_cast<int>(part * WIDTH);
    std::fprintf(out_, "\rrendering [%s%s] %3d%%", std::string(static_cast<std::size_t>(done), '#').c_str(),
                 std::string(static_cast<std::size_t>(WIDTH - done), ' ').c_str(), static_cast<int>(part * 100));
    std::fflush(out_);
    drawn_ = true;
    last_drawn_ = now;
}

void ProgressBar::clear()
{
    // Sixty blanks cover the bar's 57 columns.
    if (drawn_) std::fprintf(out_, "\r%60s\r", "");
    drawn_ = false;
}

}  // namespace app
