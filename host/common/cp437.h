#pragma once
// Code page 437: the PC's character set, to and from Unicode, and an ASCII stand-in for each glyph.
#include <cstdint>
#include <optional>

namespace host {

// The glyph the PC shows for `code`; 0, 32 and 255 show as a blank (U+0020).
char32_t cp437_to_unicode(std::uint8_t code);

// The code whose glyph is `glyph` (U+00A0, the no-break space, is 255), or nullopt when the
// PC has no such glyph.
std::optional<std::uint8_t> unicode_to_cp437(char32_t glyph);

// A printable ASCII character that reads like the glyph of `code`, for terminals without UTF-8.
char cp437_to_ascii(std::uint8_t code);

}  // namespace host
