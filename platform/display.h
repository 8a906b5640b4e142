#pragma once
// Port: what the emulated display adapter hands to the host to show.
#include <cstdint>

#include "platform/hardware.h"

namespace platform {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 7;
};

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;

// A view of text video memory at one moment.
struct ScreenView {
    const Cell* cells = nullptr;  // SCREEN_ROWS x SCREEN_COLUMNS, row-major
    bool video_enabled = true;    // mode control register's video-enable bit
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = true;                           // bit 5 of the cursor start line clear
    std::uint16_t cursor_shape = CursorShape::UNDERLINE;  // the BIOS cursor type: start line, end line
    std::uint32_t dirty_rows = 0;                         // bit r: row r changed since the last present
};

class Display {
public:
    virtual ~Display() = default;
    // Show the screen (only the rows marked dirty need redrawing, plus the cursor).
    virtual void present(const ScreenView& view) = 0;
};

}  // namespace platform
