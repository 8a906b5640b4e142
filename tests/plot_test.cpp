// velmaro plot: the picture read back finds the known roll's notes where they must be, shaded
// by dynamics, with gaps for rests; PNG and SVG come from one drawing.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <sys/wait.h>

#include "app/plot.h"
#include "engine/roll_input.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

// Runs the plot command as a separate process and checks what it leaves on disk and its exit code.
// The PNG is loaded back and sampled pixel by pixel, at points worked out in-process by decoding
// the same roll, playing its timeline and laying that out; the notes themselves are written out by
// hand, so a decoding mistake shows too. The title is tested directly on a timeline filled in by
// hand. The last test covers the SVG and the runs that must fail, all in one temporary directory
// whose final listing is itself checked.
const std::string MELODY = VELMARO_SOURCE_DIR "/tests/fixtures/melody.rol";

int velmaro(const std::string& args)
{
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 comes back as
    // 512, and WEXITSTATUS turns it into 2 again. Standard input is empty, so the command cannot
    // wait for a key.
    return WEXITSTATUS(std::system((std::string(VELMARO_EXECUTABLE) + " " + args + " 2>/dev/null </dev/null").c_str()));
}

// Owns one cairo surface, hence no copying: two owners would destroy it twice. A failed load still
// gives a surface, one in an error state and never null, so the destructor needs no check but ok()
// must be tested before pixels are read.
struct Picture {
    cairo_surface_t* surface = nullptr;
    explicit Picture(const std::string& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Picture() { cairo_surface_destroy(surface); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    // The grey level (0 black to 1 white) of the pixel at (x, y).
    double grey(double x, double y) const
    {
        // Cairo asks for a flush before the pixel memory is read directly.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // The stride counts bytes, so the row is stepped to before the cast and the column after
        // it, in 32-bit pixels. Fractions are dropped, and nothing checks the range: the point
        // must lie inside the picture.
        const auto* pixel =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<int>(y) * stride) + static_cast<int>(x);
        const std::uint32_t p = *pixel;
        return (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / (3.0 * 255.0);
    }
};

TEST(Plot, TheKnownRollsNotesAreWhereTheyMustBe)
{
    test::TempDir dir;
    const std::string png = dir.file("melody.png");
    ASSERT_EQ(velmaro("plot " + MELODY + " -o " + png), 0);
    Picture picture(png);
    ASSERT_TRUE(picture.ok());

    std::string error;
    const auto bytes = engine::read_file(MELODY, error);
    ASSERT_TRUE(bytes) << error;
    const auto roll = engine::decode_loadable(*bytes, error);
    ASSERT_TRUE(roll) << error;
    const app::PlayedTimeline played = app::play_timeline(MELODY, *bytes, *roll);
    ASSERT_TRUE(played.timeline) << played.outcome.error;
    const app::Timeline& t = *played.timeline;
    const app::PlotLayout l = app::plot_layout(t);
    EXPECT_EQ(picture.width(), l.width);
    EXPECT_EQ(picture.height(), l.height);
    // The roll's notes, known from the file: D4 E4 G4 C5 F#3 F5 (octave row + 1), from the
    // lowest, F#3, to the highest, F5, with two semitones to spare each way.
    EXPECT_EQ(l.low_pitch, 2 * 12 + 6 - 2);
    // The range is 28 to 55, which makes 28 rows. The spare rows also let the checks above F5 and
    // below F#3 stay within the plot.
    EXPECT_EQ(l.high_pitch, 4 * 12 + 5 + 2);

    // In the order they are played, as octave row * 12 + semitone: D4 is 3 * 12 + 2 = 38. The
    // levels run parallel to the pitches and cover all five, 0 to 4.
    const std::vector<int> pitches = {3 * 12 + 2, 3 * 12 + 4, 3 * 12 + 7, 4 * 12, 2 * 12 + 6, 4 * 12 + 5};
    const std::vector<int> levels = {0, 1, 2, 3, 4, 2};
    std::size_t n = 0;
    for (const app::TimedEvent& e : t.events) {
        if (!e.played) continue;
        // Clocks over TIMER_HZ are seconds, which the layout scales to pixels from its left edge.
        const double x0 = l.left + static_cast<double>(e.start_clocks) / platform::TIMER_HZ * l.px_per_second;
        const double x1 = x0 + static_cast<double>(e.length_clocks) / platform::TIMER_HZ * l.px_per_second;
        const double mid_x = (x0 + x1) / 2;
        if (e.sound.rest) {
            // A rest is a gap: nothing dark in any row at its middle.
            for (int pitch = l.low_pitch; pitch <= l.high_pitch; ++pitch)
                EXPECT_GT(picture.grey(mid_x, l.top + (l.high_pitch - pitch + 0.5) * l.row_height), 0.9) << pitch;
            continue;
        }
        // Stops the test before an extra note could index past the lists; the count after the loop
        // catches missing notes.
        ASSERT_LT(n, pitches.size());
        // The highest pitch has the top row, and the half lands in the middle of a row: D4 is 55 -
        // 38 + 0.5 = 17.5 row heights down.
        const double y = l.top + (l.high_pitch - pitches[n] + 0.5) * l.row_height;
        // grey() averages three channels; the expected value is that of two at 0.9 of the shade
        // and one at the full shade, so a shade of 0.5 should read about 0.467.
        EXPECT_NEAR(picture.grey(mid_x, y), app::bar_shade(levels[n]) * (0.9 * 2 + 1) / 3, 0.02) << "note " << n;
        // The rows just above and below hold no bar.
        EXPECT_GT(picture.grey(mid_x, y - l.row_height), 0.9) << "note " << n;
        EXPECT_GT(picture.grey(mid_x, y + l.row_height), 0.9) << "note " << n;
        ++n;
    }
    EXPECT_EQ(n, pitches.size());
    // Louder is darker.
    EXPECT_LT(app::bar_shade(4), app::bar_shade(0));
    // Every row has its name at the left, the black keys' too.
    for (int pitch = l.low_pitch; pitch <= l.high_pitch; ++pitch) {
        // Looks for the darkest pixel of the name, starting from white and keeping off the row's
        // edges, so that ink there does not count.
        double darkest = 1;
        for (double x = 4; x < l.left - 4; x += 1)
            for (double y = l.y_of(pitch) + 1; y < l.y_of(pitch) + l.row_height - 1; y += 1)
                darkest = std::min(darkest, picture.grey(x, y));
        EXPECT_LT(darkest, 0.6) << "row " << pitch;
    }
}

TEST(Plot, TheTitleLeavesOutTheFieldsTheRollLeavesEmpty)
{
    struct Case {
        const char* composer;
        const char* date;
        std::int16_t key;
        std::string title;
    };
    const std::string dot = "  \u00b7  ";
    // Keys count semitones up from C, so 10 is Bb. A date of blanks is left out just like an empty
    // one, and no separator is left behind.
    for (const Case& c : std::vector<Case>{{"Velmaro", "12-20-26", 7, "Velmaro" + dot + "12-20-26" + dot + "tempo 240" + dot + "key of G"},
                                           {"", "12-20-26", 10, "12-20-26" + dot + "tempo 240" + dot + "key of Bb"},
                                           {"Velmaro", "", 3, "Velmaro" + dot + "tempo 240" + dot + "key of Eb"},
                                           {"", "   ", 0, "tempo 240" + dot + "key of C"}}) {
        app::Timeline t;
        std::snprintf(t.header.composer.data(), t.header.composer.size(), "%s", c.composer);
        std::snprintf(t.header.date.data(), t.header.date.size(), "%s", c.date);
        t.header.key = c.key;
        t.tempo = 240;
        EXPECT_EQ(app::plot_title(t), c.title) << c.composer << "|" << c.date;
    }
}

TEST(Plot, SvgFromTheSameDrawingAndBadInput)
{
    test::TempDir dir;
    const std::string svg = dir.file("melody.svg");
    ASSERT_EQ(velmaro("plot " + MELODY + " -o " + svg), 0);
    const auto bytes = test::read_bytes(svg);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<svg"), std::string::npos);
    // The same size as the PNG's layout.
    std::string error;
    const auto roll_bytes = *engine::read_file(MELODY, error);
    const app::PlotLayout l =
        app::plot_layout(*app::play_timeline(MELODY, roll_bytes, *engine::decode_loadable(roll_bytes, error)).timeline);
    // Cairo writes the SVG's size in points, one for each unit of the layout.
    EXPECT_NE(text.find("width=\"" + std::to_string(l.width) + "pt\""), std::string::npos);

    // Wrong usage, here an unsupported extension or no output name, exits with 2; a roll or an
    // output path that fails exits with 1.
    EXPECT_EQ(velmaro("plot " + MELODY + " -o " + dir.file("x.jpg")), 2);
    EXPECT_EQ(velmaro("plot " + MELODY), 2);
    EXPECT_EQ(velmaro("plot " + std::string(VELMARO_SOURCE_DIR) + "/tests/fuzz_corpus/ends_in_event.rol -o " +
                      dir.file("d.png")),
              1);
    EXPECT_EQ(velmaro("plot " + MELODY + " -o " + dir.file("no/such/dir.png")), 1);
    // The failed runs must leave no file behind, not even a partial one.
    EXPECT_EQ(test::dir_entries(dir.path()), std::vector<std::string>{"melody.svg"});
}

}  // namespace
}  // namespace velmaro
