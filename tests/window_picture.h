#pragma once
// What the window should show for a screen, worked out here from the glyph table and the three
// attributes the program uses, for the window's tests to compare against.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"

namespace velmaro::test {

// 720 x 400 pixels as 0xRRGGBB: each cell's glyph in its attribute's colours (7 light grey on
// black, 112 black on light grey, 15 white on black), the cursor's two bottom lines over its cell.
std::vector<std::uint32_t> expected_picture(const std::vector<platform::Cell>& cells, int cursor_row, int cursor_column,
                                            bool cursor_visible);
// The cells whose pixels differ, one line each (the first `limit`); "" if none.
std::string picture_differences(const std::vector<std::uint32_t>& want, const std::vector<std::uint32_t>& got,
                                int limit = 20);

}  // namespace velmaro::test
