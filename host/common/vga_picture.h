#pragma once
// The PC's text screen as a VGA draws it: 80 x 25 cells of 9 x 16 pixels (720 x 400), each pixel
// an ARGB colour of the VGA's 16-colour palette. Pure: no SDL, so tests can draw what they expect.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/display.h"

namespace host::window {

inline constexpr int CELL_WIDTH = 9;
inline constexpr int CELL_HEIGHT = 16;
inline constexpr int PICTURE_WIDTH = platform::SCREEN_COLUMNS * CELL_WIDTH;  // 720
inline constexpr int PICTURE_HEIGHT = platform::SCREEN_ROWS * CELL_HEIGHT;   // 400

// Colour `index` (0-15) of the VGA's default palette, as 0xAARRGGBB.
std::uint32_t vga_colour(int index);

// The window's icon: the screen's two eighth notes (code 14) in the VGA's glyph at twice its size,
// white on black, in a square of ICON_SIZE pixels (0xAARRGGBB, row-major).
inline constexpr int ICON_SIZE = 32;
std::vector<std::uint32_t> icon_pixels();

// The scan lines of a cell that the cursor covers, from the BIOS cursor shape; none when bit 5 of
// the start line hides it or the start lies below the end.
struct CursorLines {
    bool shown = false;
    int first = 0;
    int last = 0;
    bool operator==(const CursorLines&) const = default;
};
CursorLines cursor_lines(std::uint16_t shape);

// A 720 x 400 picture, row-major.
class VgaPicture {
public:
    VgaPicture() : pixels_(static_cast<std::size_t>(PICTURE_WIDTH * PICTURE_HEIGHT), vga_colour(0)) {}

    // Draws one cell: its glyph in the attribute's foreground on its background. The ninth column is
    // the background, except that the line-drawing codes C0h-DFh repeat their eighth column there.
    void draw_cell(int row, int column, platform::Cell cell);
    // Draws the cursor lines over the cell in the cell's foreground colour.
    void draw_cursor(int row, int column, platform::Cell cell, CursorLines lines);
    void fill(std::uint32_t colour);

    const std::uint32_t* data() const { return pixels_.data(); }
    std::uint32_t at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * PICTURE_WIDTH + x)]; }
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

private:
    std::uint32_t& pixel(int x, int y) { return pixels_[static_cast<std::size_t>(y * PICTURE_WIDTH + x)]; }
    std::vector<std::uint32_t> pixels_;
};

// The whole screen: every cell, then the cursor when `cursor_on` (its blink phase) and the view shows
// it; black while the video signal is off.
void draw_screen(VgaPicture& picture, const platform::ScreenView& view, bool cursor_on);

// A card over the screen (the key card): its lines in a box of single-line edges, in reverse video
// (black on light grey), centred on the 80 x 25 screen; lines longer than the screen allows are cut.
struct CardBox {
    int top = 0;
    int left = 0;
    int rows = 0;     // the edges included
    int columns = 0;  // the edges and a blank each side of the text included
    bool covers(int row, int column) const
    {
        return row >= top && row < top + rows && column >= left && column < left + columns;
    }
};
inline constexpr std::uint8_t CARD_ATTRIBUTE = 0x70;
CardBox card_box(const std::vector<std::string>& lines);
// Puts the card's cells over `cells` (the screen's, row-major); the cells outside its box stay.
void put_card(std::span<platform::Cell> cells, const std::vector<std::string>& lines);

}  // namespace host::window
