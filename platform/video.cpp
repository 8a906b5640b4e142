/*
 * Keeps the 80 x 25 character cells in one array, together with the marks that say what has to be
 * redrawn. Writing and scrolling change cells and set one bit per touched row, while cursor and
 * video signal changes set flags of their own. view() gathers all this into a snapshot whose cell
 * pointer refers to the live array, not to a copy. The marks stay set until mark_presented()
 * clears them, so a view has to be taken before that call.
 */
#include "platform/video.h"

namespace platform {

void TextVideo::clear()
{
    cells_.fill(Cell{' ', 7});
    // Bit n stands for row n, so 25 rows give 1FFFFFFh; the mask has 32 bits and the row count
    // must stay below that.
    dirty_rows_ = (1u << ROWS) - 1;
}

void TextVideo::set_mode(std::uint8_t mode)
{
    (void)mode;  // every text mode here is 80 x 25
    clear();
    row_ = 0;
    column_ = 0;
    shape_ = CursorShape::UNDERLINE;
    video_enabled_ = true;
    cursor_changed_ = true;
    video_changed_ = true;
}

void TextVideo::set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column)
{
    if (page != 0) return;
    // The position is stored even when it lies off the screen; write_char_attr is where such a
    // cursor is caught.
    if (row != row_ || column != column_) cursor_changed_ = true;
    row_ = row;
    column_ = column;
}

CursorInfo TextVideo::cursor(std::uint8_t page) const
{
    (void)page;
    return CursorInfo{shape_, row_, column_};
}

void TextVideo::write_char_attr(std::uint8_t page, std::uint8_t ch, std::uint8_t attr, std::uint16_t count)
{
    if (page != 0) return;
    // A cursor off the screen writes nothing: nothing outside video memory is ever touched.
    if (count > 0 && (row_ >= ROWS || column_ >= COLUMNS)) ++off_screen_writes_;
    int index = row_ * COLUMNS + column_;
    // A run goes on past the right edge into the next row and stops at the last cell. From row 3,
    // column 78, a count of 4 fills cells 318 to 321 and marks rows 3 and 4.
    for (std::uint16_t i = 0; i < count && row_ < ROWS && column_ < COLUMNS && index < ROWS * COLUMNS; ++i, ++index) {
        cells_[static_cast<std::size_t>(index)] = Cell{ch, attr};
        dirty_rows_ |= 1u << (index / COLUMNS);
        ++cell_writes_;
    }
}

namespace {
struct Rect {
    int top, left, bottom, right;
    bool valid() const { return top <= bottom && left <= right; }
};
// Only bottom and right are cut to the screen. A rectangle wholly below it, say rows 30 to 40,
// becomes top 30 and bottom 24, which valid() rejects.
Rect clip(std::uint8_t top, std::uint8_t left, std::uint8_t bottom, std::uint8_t right)
{
    Rect r{top, left, bottom, right};
    if (r.bottom > ROWS - 1) r.bottom = ROWS - 1;
    if (r.right > COLUMNS - 1) r.right = COLUMNS - 1;
    return r;
}
}  // namespace

void TextVideo::scroll_up(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                          std::uint8_t bottom, std::uint8_t right)
{
    const Rect r = clip(top, left, bottom, right);
    if (!r.valid()) return;
    const int height = r.bottom - r.top + 1;
    // With n equal to the height no row has a source inside the rectangle, so all of it is
    // blanked. For rows 5 to 10 and 2 lines, rows 5 to 8 take 7 to 10, and 9 and 10 go blank.
    const int n = (lines == 0 || lines >= height) ? height : lines;
    // Top row first: each source row lies below its target and must be read before it is
    // overwritten.
    for (int row = r.top; row <= r.bottom; ++row) {
        for (int col = r.left; col <= r.right; ++col)
            at(row, col) = row + n <= r.bottom ? at(row + n, col) : Cell{' ', attr};
        dirty_rows_ |= 1u << row;
    }
}

void TextVideo::scroll_down(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                            std::uint8_t bottom, std::uint8_t right)
{
    const Rect r = clip(top, left, bottom, right);
    if (!r.valid()) return;
    const int height = r.bottom - r.top + 1;
    const int n = (lines == 0 || lines >= height) ? height : lines;
    // Bottom row first, since here the source lies above the target.
    for (int row = r.bottom; row >= r.top; --row) {
        for (int col = r.left; col <= r.right; ++col)
            at(row, col) = row - n >= r.top ? at(row - n, col) : Cell{' ', attr};
        dirty_rows_ |= 1u << row;
    }
}

void TextVideo::write_mode_control(std::uint8_t value)
{
    const bool enabled = (value & ModeControl::VIDEO_ENABLE) != 0;
    if (enabled != video_enabled_) video_changed_ = true;
    video_enabled_ = enabled;
}

ScreenView TextVideo::view() const
{
    ScreenView v;
    v.cells = cells_.data();
    v.video_enabled = video_enabled_;
    v.cursor_row = row_;
    v.cursor_column = column_;
    v.cursor_visible = cursor_visible();
    v.cursor_shape = shape_;
    // Switching the video signal affects the whole picture, so every row counts as dirty even if
    // no cell changed.
    v.dirty_rows = dirty_rows_ | (video_changed_ ? (1u << ROWS) - 1 : 0u);
    return v;
}

}  // namespace platform
