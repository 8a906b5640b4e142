#pragma once
// The 8x16 glyphs of the 256 code page 437 codes, one byte a row, bit 7 the leftmost pixel.
// Generated at build time from console fonts (tools/vga_font_gen.cpp; licence in LICENSE.font).
#include <array>
#include <cstdint>

namespace host::window {

extern const std::array<std::array<std::uint8_t, 16>, 256> VGA_FONT;

}  // namespace host::window
