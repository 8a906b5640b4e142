#pragma once
// Text video memory of page 0 with the BIOS video functions the program uses.
#include <array>
#include <cstdint>

#include "platform/display.h"
#include "platform/hardware.h"

namespace platform {

inline constexpr int ROWS = SCREEN_ROWS;
inline constexpr int COLUMNS = SCREEN_COLUMNS;

struct CursorInfo {
    std::uint16_t shape = 0;  // a CursorShape word
    std::uint8_t row = 0;
    std::uint8_t column = 0;
};

class TextVideo {
public:
    TextVideo() { clear(); }

    // Function 0: set video mode (the program sets mode 2, 80 x 25 text).
    void set_mode(std::uint8_t mode);
    // Function 5: select the display page (only page 0 exists here).
    void select_page(std::uint8_t page) { (void)page; }
    // Function 2.
    void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column);
    // Function 3.
    CursorInfo cursor(std::uint8_t page) const;
    // Function 1.
    void set_cursor_shape(std::uint16_t shape)
    {
        shape_ = shape;
        cursor_changed_ = true;
    }
    // Function 9: `count` copies at the cursor, which does not move.
    void write_char_attr(std::uint8_t page, std::uint8_t ch, std::uint8_t attr, std::uint16_t count);
    // Functions 6 and 7: move a rectangle up or down; 0 lines blanks it.
    void scroll_up(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                   std::uint8_t right);
    void scroll_down(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                     std::uint8_t right);

    // Mode control register (base + 4, ModeControl): bit 3 enables the video signal.
    void write_mode_control(std::uint8_t value);
    bool video_enabled() const { return video_enabled_; }

    const Cell& cell(int row, int column) const { return cells_[static_cast<std::size_t>(row * COLUMNS + column)]; }
    bool cursor_visible() const { return (shape_ & CursorShape::HIDDEN) == 0; }

    // The view for the host display; `mark_presented` clears the dirty marks once it is shown.
    ScreenView view() const;
    bool needs_present() const { return dirty_rows_ != 0 || cursor_changed_ || video_changed_; }
    void mark_presented()
    {
        dirty_rows_ = 0;
        cursor_changed_ = false;
        video_changed_ = false;
    }
    std::uint64_t cell_writes() const { return cell_writes_; }
    // Writes asked for with the cursor off the 80 x 25 screen (and so dropped): a caller's bug.
    std::uint64_t off_screen_writes() const { return off_screen_writes_; }

private:
    void clear();
    Cell& at(int row, int column) { return cells_[static_cast<std::size_t>(row * COLUMNS + column)]; }

    std::array<Cell, ROWS* COLUMNS> cells_ = {};
    std::uint8_t row_ = 0;
    std::uint8_t column_ = 0;
    std::uint16_t shape_ = CursorShape::UNDERLINE;
    bool video_enabled_ = true;
    std::uint32_t dirty_rows_ = (1u << ROWS) - 1;
    bool cursor_changed_ = true;
    bool video_changed_ = true;
    std::uint64_t cell_writes_ = 0;
    std::uint64_t off_screen_writes_ = 0;
};

}  // namespace platform
