/*
 * Draws a timeline as a picture with cairo. plot_layout first fixes the pitch range, time scale
 * and size from the notes; draw then places everything through that layout's x_of and y_of.
 * Painting goes from back to front (rows, beat lines, second marks, bars, title), so a later step
 * covers an earlier one.
 */
#include "app/plot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

namespace app {
namespace {

constexpr double MAX_WIDTH = 16000;  // PNG and viewers stay comfortable below this
constexpr double MIN_PLOT_WIDTH = 480;
constexpr int PITCH_MARGIN = 2;  // semitones drawn below the lowest note and above the highest

bool is_black_key(int pitch)
{
    const int s = pitch % 12;
    return s == 1 || s == 3 || s == 6 || s == 8 || s == 10;
}

// Pitch 0 lies in octave 1, so 36 is in octave 4 and 83 in octave 7.
std::string pitch_name(int pitch, bool flats)
{
    return semitone_name(pitch % 12, flats) + std::to_string(pitch / 12 + 1);
}

// `y` is the text's baseline. The size is set before measuring, because right alignment steps back
// from x by the text's advance at that size.
void text_at(cairo_t* cr, const std::string& text, double x, double y, double size, bool right_aligned = false)
{
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    cairo_move_to(cr, right_aligned ? x - ext.x_advance : x, y);
    cairo_show_text(cr, text.c_str());
}

void draw(cairo_t* cr, const Timeline& t, const PlotLayout& l)
{
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    const double plot_right = l.width - l.right;
    // y_of gives the top of a row, so the lowest row's height is added to reach its foot.
    const double plot_bottom = l.y_of(l.low_pitch) + l.row_height;

    // The keyboard's black keys as faint rows, the C of each octave as a line, names at the left.
    for (int pitch = l.low_pitch; pitch <= l.high_pitch; ++pitch) {
        const double y = l.y_of(pitch);
        if (is_black_key(pitch)) {
            cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
            cairo_rectangle(cr, l.left, y, plot_right - l.left, l.row_height);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        text_at(cr, pitch_name(pitch, t.flats), l.left - 6, y + l.row_height - 1.5, 8, true);
        if (pitch % 12 == 0) {
            cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
            // Lies on the lower edge of the C's row, where one octave meets the next.
            cairo_rectangle(cr, l.left, y + l.row_height - 0.5, plot_right - l.left, 1);
            cairo_fill(cr);
        }
    }

    // Beats (a quarter note at the tempo) as thin lines; seconds marked and numbered above.
    const double beat_s = 60.0 / static_cast<double>(t.tempo) * 1193000.0 / static_cast<double>(platform::TIMER_HZ);
    const double total_s = static_cast<double>(t.total_clocks) / static_cast<double>(platform::TIMER_HZ);
    // Lines closer than 4 pixels would run together, so they are left out: a beat of 0.5 s at 7
    // pixels a second is only 3.5 pixels.
    if (beat_s * l.px_per_second >= 4) {
        cairo_set_source_rgb(cr, 0.86, 0.86, 0.92);
        for (int beat = 0; beat * beat_s <= total_s; ++beat) {
            cairo_rectangle(cr, l.left + beat * beat_s * l.px_per_second, l.top, 0.5, plot_bottom - l.top);
            cairo_fill(cr);
        }
    }
    // Whole seconds, at least 40 pixels apart, so the labels have room: 100 pixels a second marks
    // each second, 15 gives ceil(2.67) = 3, a mark every 45 pixels.
    const int second_step = std::max(1, static_cast<int>(std::ceil(40.0 / l.px_per_second)));
    // The small allowance keeps the last mark when the total is a whole number of seconds but
    // rounds to just under it.
    for (int second = 0; second <= total_s + 1e-9; second += second_step) {
        const double x = l.left + second * l.px_per_second;
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        cairo_rectangle(cr, x, l.top - 6, 1, 6);
        cairo_fill(cr);
        text_at(cr, std::to_string(second) + " s", x + 2, l.top - 8, 9);
    }
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    text_at(cr, "beats: " + std::to_string(static_cast<int>(std::lround(t.tempo))) + " a minute", l.left, l.height - 10,
            9);

    // One bar per note.
    for (const TimedEvent& e : t.events) {
        // The same test as in plot_layout, so the pitch range is taken from the very notes drawn
        // here.
        if (!e.played || e.sound.rest) continue;
        const double x0 = l.x_of(e.start_clocks), x1 = l.x_of(e.start_clocks + e.length_clocks);
        const double shade = bar_shade(e.sound.dynamics_level);
        cairo_set_source_rgb(cr, shade * 0.9, shade * 0.9, shade);
        // One pixel is left free at the end, so repeated notes of one pitch stay apart, yet even
        // the shortest note is a pixel wide.
        cairo_rectangle(cr, x0, l.y_of(e.sound.pitch) + 1, std::max(1.0, x1 - x0 - 1), l.row_height - 2);
        cairo_fill(cr);
    }

    cairo_set_source_rgb(cr, 0, 0, 0);
    text_at(cr, plot_title(t), l.left, 20, 13);
}

}  // namespace

std::string plot_title(const Timeline& t)
{
    std::string title;
    const auto add = [&](const std::string& part) {
        if (part.find_first_not_of(' ') == std::string::npos) return;  // an empty field says nothing
        // The separator goes in only between parts, so an empty composer leaves no dot at the
        // front.
        if (!title.empty()) title += "  \u00b7  ";
        title += part;
    };
    add(velmaro::field_text(t.header.composer));
    add(velmaro::field_text(t.header.date));
    add("tempo " + std::to_string(t.tempo));
    add("key of " + key_text(t.header.key));
    return title;
}

double PlotLayout::x_of(std::uint64_t clocks) const
{
    return left + static_cast<double>(clocks) / static_cast<double>(platform::TIMER_HZ) * px_per_second;
}

// Pixels count downwards, so higher pitches get smaller values: with the default layout pitch 83
// is at 56 and pitch 82 at 66.
double PlotLayout::y_of(int pitch) const { return top + (high_pitch - pitch) * row_height; }

// Level 0 gives 0.72, 2 gives 0.40 and 4 gives 0.08; levels outside that range take the nearest
// end's shade.
double bar_shade(int dynamics_level) { return 0.72 - 0.16 * std::clamp(dynamics_level, 0, 4); }

PlotLayout plot_layout(const Timeline& t)
{
    PlotLayout l;
    // The bounds start crossed, so they are still crossed after the loop only when no note was
    // found.
    int low = 83, high = 0;
    for (const TimedEvent& e : t.events) {
        if (!e.played || e.sound.rest) continue;
        low = std::min(low, e.sound.pitch);
        high = std::max(high, e.sound.pitch);
    }
    // With the margin added below, an empty roll gets the rows 34 to 38.
    if (low > high) low = high = 36;  // no note: an octave around the middle
    l.low_pitch = std::max(0, low - PITCH_MARGIN);
    l.high_pitch = std::min(83, high + PITCH_MARGIN);
    const double seconds = static_cast<double>(t.total_clocks) / static_cast<double>(platform::TIMER_HZ);
    // Shrinks the time scale so that the margins fit within the limit too: 200 s would need 20000
    // pixels, so the scale drops to 15912 / 200 = 79.56 pixels a second. Zero seconds never gets
    // here, so the division holds.
    if (seconds * l.px_per_second > MAX_WIDTH - l.left - l.right)
        l.px_per_second = (MAX_WIDTH - l.left - l.right) / seconds;
    // A short roll keeps its scale and leaves the rest blank: 2 s fills 200 of the 480 pixels.
    const double plot_width = std::max(MIN_PLOT_WIDTH, std::ceil(seconds * l.px_per_second));
    l.width = static_cast<int>(l.left + plot_width + l.right);
    // Both end pitches have a row, hence the one added.
    l.height = static_cast<int>(l.top + (l.high_pitch - l.low_pitch + 1) * l.row_height + l.bottom);
    return l;
}

std::string draw_plot(const Timeline& t, const std::string& path, bool svg)
{
    const PlotLayout l = plot_layout(t);
    // When creation fails, cairo returns a surface in an error state, not null, so the calls below
    // can go ahead and the failure comes out in the final status.
    cairo_surface_t* surface = svg ? cairo_svg_surface_create(path.c_str(), l.width, l.height)
                                   : cairo_image_surface_create(CAIRO_FORMAT_RGB24, l.width, l.height);
    cairo_t* cr = cairo_create(surface);
    draw(cr, t, l);
    cairo_destroy(cr);
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (svg) {
        // Finishing writes out the rest of the SVG, so the status is read after it, and before the
        // surface is destroyed.
        cairo_surface_finish(surface);
        status = cairo_surface_status(surface);
    } else {
        status = cairo_surface_write_to_png(surface, path.c_str());
    }
    cairo_surface_destroy(surface);
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}

}  // namespace app
