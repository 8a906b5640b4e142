/*
 * Draws the pixels that an 80 by 25 text screen should produce, and reports in which cells two
 * such pictures differ. Both functions share one layout: cells 9 pixels wide and 16 high in a
 * row-major picture of 720 by 400, so a change to the index formula in one must be made in the
 * other.
 */
#include "tests/window_picture.h"

#include <stdexcept>

#include "host/common/vga_font.h"

namespace velmaro::test {
namespace {

constexpr std::uint32_t BLACK = 0x000000, LIGHT_GREY = 0xAAAAAA, WHITE = 0xFFFFFF;

// Throws on an unlisted attribute, so an unexpected one stops the test instead of being drawn in
// made-up colours.
void colours_of(std::uint8_t attr, std::uint32_t& fg, std::uint32_t& bg)
{
    switch (attr) {
    case 7:
        fg = LIGHT_GREY;
        bg = BLACK;
        return;
    case 112:
        fg = BLACK;
        bg = LIGHT_GREY;
        return;
    case 15:
        fg = WHITE;
        bg = BLACK;
        return;
    default: throw std::runtime_error("attribute " + std::to_string(attr) + " is not one the program uses");
    }
}

}  // namespace

std::vector<std::uint32_t> expected_picture(const std::vector<platform::Cell>& cells, int cursor_row, int cursor_column,
                                            bool cursor_visible)
{
    std::vector<std::uint32_t> out(720 * 400);
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            // The bounds-checked access throws when fewer than 2000 cells are given.
            const platform::Cell cell = cells.at(static_cast<std::size_t>(row * 80 + column));
            std::uint32_t fg = 0, bg = 0;
            colours_of(cell.attr, fg, bg);
            const auto& glyph = host::window::VGA_FONT[cell.ch];
            const bool cursor = cursor_visible && row == cursor_row && column == cursor_column;
            for (int line = 0; line < 16; ++line) {
                for (int x = 0; x < 9; ++x) {
                    // The ninth column repeats the eighth only for the line-drawing codes.
                    const int bit = x < 8 ? 7 - x : (cell.ch >= 0xC0 && cell.ch <= 0xDF ? 0 : -1);
                    // A bit of -1 marks a blank ninth column and must be ruled out before the
                    // shift, which is undefined for negative counts.
                    bool on = bit >= 0 && (glyph[static_cast<std::size_t>(line)] >> bit & 1) != 0;
                    if (cursor && line >= 14) on = true;  // shape 0607h on a 16-line cell
                    out[static_cast<std::size_t>((row * 16 + line) * 720 + column * 9 + x)] = on ? fg : bg;
                }
            }
        }
    }
    return out;
}

// Both pictures must have the full 720 * 400 pixels, as only their equality in size is checked. An
// empty result means no differences, provided the limit is above zero.
std::string picture_differences(const std::vector<std::uint32_t>& want, const std::vector<std::uint32_t>& got,
                                int limit)
{
    if (want.size() != got.size()) return "pictures of different sizes";
    std::string out;
    int listed = 0;
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            int wrong = 0;
            for (int line = 0; line < 16; ++line)
                for (int x = 0; x < 9; ++x) {
                    const auto at = static_cast<std::size_t>((row * 16 + line) * 720 + column * 9 + x);
                    wrong += want[at] != got[at];
                }
            // The count rises only for cells that differ, because a matching cell ends the test
            // early; with a limit of 2, the third differing cell onwards is left out.
            if (wrong == 0 || listed++ >= limit) continue;
            out += "cell " + std::to_string(row) + "," + std::to_string(column) + ": " + std::to_string(wrong) +
                   " pixels differ\n";
        }
    }
    return out;
}

}  // namespace velmaro::test
