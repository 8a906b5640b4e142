#pragma once
// How a PC text attribute looks on a terminal with a given number of colours.
#include <cstdint>

namespace host {

// Attribute byte: bits 0-3 foreground (bit 3 bright), bits 4-6 background, bit 7 blink.
// Colours are curses colour numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white; 8-15 their bright forms).
struct CellStyle {
    bool coloured = false;  // use the pair (foreground, background)
    short foreground = 7;
    short background = 0;
    bool reverse = false;  // the pair's colours swapped
    bool bold = false;     // brightness where there is no bright colour
    bool blink = false;
    bool invisible = false;  // foreground equals background: nothing to see but the background
};

// `colours`: how many colours the terminal has (0 when it has none).
CellStyle cell_style(std::uint8_t attr, int colours);

}  // namespace host
