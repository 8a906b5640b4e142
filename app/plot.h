#pragma once
// A piano-roll picture of a roll: time across (beats and seconds marked), pitch up with note
// names, one bar per note shaded by its dynamics, rests as gaps, the header in a title line.
// One drawing, through cairo, for PNG and SVG alike.
#include <cstdint>
#include <string>

#include "app/timeline.h"

namespace app {

// Where things stand in the picture, in pixels from its top left.
struct PlotLayout {
    double left = 64;  // the pitch names' margin
    double right = 24;
    double top = 56;  // the title and the time marks
    double bottom = 32;
    double row_height = 10;  // one semitone
    double px_per_second = 100;
    int low_pitch = 0;  // the lowest and highest pitch drawn
    int high_pitch = 83;
    int width = 0;
    int height = 0;

    double x_of(std::uint64_t clocks) const;
    double y_of(int pitch) const;  // the top of the pitch's row
};

PlotLayout plot_layout(const Timeline& timeline);
// The title line: composer, date, tempo and key, the fields the roll leaves empty left out.
std::string plot_title(const Timeline& timeline);
// The grey of a bar at an effective dynamics level (0 to 4): louder is darker.
double bar_shade(int dynamics_level);

// Draws into `path` (".png" or ".svg", by its end); empty, or what went wrong.
std::string draw_plot(const Timeline& timeline, const std::string& path, bool svg);

}  // namespace app
