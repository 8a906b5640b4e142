#include "host/terminal/style.h"

#include <array>

namespace host {
namespace {

// The PC's colour order (blue, green, cyan, red, magenta, brown, grey) in curses numbers.
constexpr std::array<short, 8> PC_TO_CURSES = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

CellStyle cell_style(std::uint8_t attr, int colours)
{
    const int foreground = attr & 0x0F;
    const int background = (attr >> 4) & 0x07;
    CellStyle style;
    style.blink = (attr & 0x80) != 0;
    style.invisible = foreground == background;
    const bool bright = foreground >= 8;
    if (colours < 8) {
        // Monochrome: any background reads as reverse video, bright as bold.
        style.reverse = background != 0;
        style.bold = bright;
        return style;
    }
    style.coloured = true;
    const short fg = PC_TO_CURSES[static_cast<unsigned>(foreground & 7)];
    const short bg = PC_TO_CURSES[static_cast<unsigned>(background)];
    if (!bright && background != 0) {
        // A dark foreground on a coloured background (112, black on grey, above all) is the
        // reverse of the pair the other way round: it shares the pair of attribute 7 and reads
        // as reverse video on terminals that remap their colours.
        style.foreground = bg;
        style.background = fg;
        style.reverse = true;
        return style;
    }
    style.foreground = fg;
    style.background = bg;
    if (bright) {
        if (colours >= 16)
            style.foreground = static_cast<short>(fg + 8);
        else
            style.bold = true;
    }
    return style;
}

}  // namespace host
