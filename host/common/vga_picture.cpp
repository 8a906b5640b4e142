/*
 * Turns a text screen's character cells into ARGB pixels and lays a boxed text card over such
 * cells. draw_screen repaints the whole picture on each call: every cell through draw_cell, then
 * the cursor on top, its scan lines worked out by cursor_lines from the BIOS shape word. put_card
 * works one stage earlier, on cells instead of pixels, so its box shows only once those cells are
 * drawn. Glyph shapes come from VGA_FONT and colours from PALETTE; the pixels live in the
 * VgaPicture, and nothing else is kept between calls.
 */
#include "host/common/vga_picture.h"

#include <algorithm>
#include <array>

#include "host/common/vga_font.h"

namespace host::window {
namespace {

// The palette registers' defaults through the DAC: 0xAA for a colour bit, 0x55 more for intensity,
// and brown (6) with its green halved.
constexpr std::array<std::uint32_t, 16> PALETTE = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

// The line-drawing codes, whose ninth column continues their eighth so that lines join.
bool line_drawing(std::uint8_t ch) { return ch >= 0xC0 && ch <= 0xDF; }

// Bit 7 of the attribute is blink (the mode control register enables it), so the background
// takes only bits 4-6.
std::uint32_t foreground_of(std::uint8_t attr) { return PALETTE[attr & 0x0Fu]; }
// The mask drops the blink bit: attribute 0x9F gives 9 & 7 = 1, a blue background, and its
// character is drawn steadily.
std::uint32_t background_of(std::uint8_t attr) { return PALETTE[(attr >> 4) & 0x07u]; }

}  // namespace

// Only the low four bits count, so an index outside 0-15 wraps round instead of reading past the
// table: 16 gives black.
std::uint32_t vga_colour(int index) { return PALETTE[static_cast<std::size_t>(index & 15)]; }

CursorLines cursor_lines(std::uint16_t shape)
{
    // Six bits are kept, one more than a line number needs, so that the hide flag survives for the
    // test below.
    int start = (shape >> 8) & 0x3F;
    int end = shape & 0x1F;
    if (start & 0x20) return {};
    start &= 0x1F;
    // Cursor emulation, as a VGA BIOS does it: a shape meant for the 8-line cell of the older
    // adapters is scaled to the 16-line cell, the two-line underline 6-7 staying at the bottom.
    if (end < 8) {
        constexpr int LINES = CELL_HEIGHT;
        // Must come before `end` is rescaled, since it uses the 8-line value. Shape 0x0607 is the
        // underline case: start 8 * 16 / 8 - 2 = 14 and end 15. Shape 0x0007 takes the other
        // branch: start 1 * 16 / 8 - 1 = 1 and end 15, nearly the full cell.
        start = end == start + 1 ? (end + 1) * LINES / 8 - 2 : (start + 1) * LINES / 8 - 1;
        end = (end + 1) * LINES / 8 - 1;
    }
    // `end` can be as high as 31 here. `start` needs no clamp of its own: one past the cell is
    // also past `end`, so the next test rejects it.
    end = std::min(end, CELL_HEIGHT - 1);
    if (start > end) return {};  // no cursor on a VGA
    return {true, start, end};
}

std::vector<std::uint32_t> icon_pixels()
{
    constexpr int SCALE = ICON_SIZE / CELL_HEIGHT;
    // The doubled glyph is 16 pixels wide, so 8 black columns remain on each side; its height
    // fills the icon exactly.
    constexpr int LEFT = (ICON_SIZE - 8 * SCALE) / 2;
    constexpr std::uint8_t NOTES = 14;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(ICON_SIZE * ICON_SIZE), vga_colour(0));
    const auto& glyph = VGA_FONT[NOTES];
    for (int y = 0; y < ICON_SIZE; ++y)
        for (int x = 0; x < 8 * SCALE; ++x)
            if (glyph[static_cast<std::size_t>(y / SCALE)] & (0x80u >> (x / SCALE)))
                pixels[static_cast<std::size_t>(y * ICON_SIZE + LEFT + x)] = vga_colour(15);
    return pixels;
}

// Row and column must lie on the screen; they are not checked here.
void VgaPicture::draw_cell(int row, int column, platform::Cell cell)
{
    const auto& glyph = VGA_FONT[cell.ch];
    const std::uint32_t fg = foreground_of(cell.attr);
    const std::uint32_t bg = background_of(cell.attr);
    const int x0 = column * CELL_WIDTH;
    const int y0 = row * CELL_HEIGHT;
    for (int line = 0; line < CELL_HEIGHT; ++line) {
        const unsigned bits = glyph[static_cast<std::size_t>(line)];
        // The nine pixels of a scan line are adjacent in the row-major picture, so one pointer
        // serves for the whole line.
        std::uint32_t* out = &pixel(x0, y0 + line);
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80u >> x)) ? fg : bg;
        out[8] = line_drawing(cell.ch) && (bits & 1u) ? fg : bg;
    }
}

// Fills all nine columns, hiding the glyph on those lines, so it has to follow draw_cell for the
// same cell.
void VgaPicture::draw_cursor(int row, int column, platform::Cell cell, CursorLines lines)
{
    if (!lines.shown) return;
    const std::uint32_t fg = foreground_of(cell.attr);
    for (int line = lines.first; line <= lines.last; ++line)
        std::fill_n(&pixel(column * CELL_WIDTH, row * CELL_HEIGHT + line), CELL_WIDTH, fg);
}

void VgaPicture::fill(std::uint32_t colour) { std::fill(pixels_.begin(), pixels_.end(), colour); }

void draw_screen(VgaPicture& picture, const platform::ScreenView& view, bool cursor_on)
{
    if (!view.video_enabled || view.cells == nullptr) {
        picture.fill(vga_colour(0));
        return;
    }
    for (int row = 0; row < platform::SCREEN_ROWS; ++row)
        for (int column = 0; column < platform::SCREEN_COLUMNS; ++column)
            picture.draw_cell(row, column, view.cells[row * platform::SCREEN_COLUMNS + column]);
    const bool on_screen = view.cursor_row >= 0 && view.cursor_row < platform::SCREEN_ROWS && view.cursor_column >= 0 &&
                           view.cursor_column < platform::SCREEN_COLUMNS;
    // `on_screen` is tested before the cell is looked up, because the cursor's position is also
    // the index into `cells`.
    if (cursor_on && view.cursor_visible && on_screen)
        picture.draw_cursor(view.cursor_row, view.cursor_column,
                            view.cells[view.cursor_row * platform::SCREEN_COLUMNS + view.cursor_column],
                            cursor_lines(view.cursor_shape));
}

CardBox card_box(const std::vector<std::string>& lines)
{
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    CardBox box;
    // Two edges and two blanks make the 4. Three lines, the longest of 20 characters, give 24
    // columns by 5 rows at left 28, top 10. An odd remainder leaves the extra row or column below
    // or to the right.
    box.columns = static_cast<int>(std::min<std::size_t>(longest + 4, platform::SCREEN_COLUMNS));
    box.rows = static_cast<int>(std::min<std::size_t>(lines.size() + 2, platform::SCREEN_ROWS));
    box.top = (platform::SCREEN_ROWS - box.rows) / 2;
    box.left = (platform::SCREEN_COLUMNS - box.columns) / 2;
    return box;
}

void put_card(std::span<platform::Cell> cells, const std::vector<std::string>& lines)
{
    // Code page 437's single-line box: corners, the horizontal and the vertical line.
    constexpr std::uint8_t TOP_LEFT = 0xDA, TOP_RIGHT = 0xBF, BOTTOM_LEFT = 0xC0, BOTTOM_RIGHT = 0xD9,
                           HORIZONTAL = 0xC4, VERTICAL = 0xB3;
    const CardBox box = card_box(lines);
    // A span smaller than the full screen is left untouched, as the indices below assume all 80 x
    // 25 cells.
    if (cells.size() < static_cast<std::size_t>(platform::SCREEN_ROWS * platform::SCREEN_COLUMNS)) return;
    for (int r = 0; r < box.rows; ++r) {
        const bool first = r == 0, last = r == box.rows - 1;
        // Row r of the box shows line r - 1. The edge rows are ruled out first, which also keeps r
        // - 1 from going negative.
        const std::string* text = !first && !last && static_cast<std::size_t>(r - 1) < lines.size()
                                      ? &lines[static_cast<std::size_t>(r - 1)]
                                      : nullptr;
        for (int c = 0; c < box.columns; ++c) {
            const bool edge_column = c == 0 || c == box.columns - 1;
            std::uint8_t ch = ' ';
            if (first || last) {
                ch = !edge_column ? HORIZONTAL
                     : first      ? (c == 0 ? TOP_LEFT : TOP_RIGHT)
                                  : (c == 0 ? BOTTOM_LEFT : BOTTOM_RIGHT);
            } else if (edge_column) {
                ch = VERTICAL;
            } else if (text != nullptr && c >= 2 && static_cast<std::size_t>(c - 2) < text->size()) {
                // Text starts at column 2, after the edge and a blank; cells beyond its end stay
                // spaces, covering what was on the screen. The cast keeps codes from 0x80 up
                // intact where char is signed.
                ch = static_cast<std::uint8_t>((*text)[static_cast<std::size_t>(c - 2)]);
            }
            cells[static_cast<std::size_t>((box.top + r) * platform::SCREEN_COLUMNS + box.left + c)] = {ch,
                                                                                                        CARD_ATTRIBUTE};
        }
    }
}

}  // namespace host::window
