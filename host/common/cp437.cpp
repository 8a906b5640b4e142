#include "host/common/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace host {
namespace {

// The glyphs of codes 0-31 and 127-255; 32-126 are ASCII. Code 0 and 255 have no glyph of
// their own: the PC shows them blank.
// clang-format off
constexpr std::array<char32_t, 32> LOW_GLYPHS = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
// clang-format on

constexpr char32_t HOUSE = U'\u2302';  // code 127

// clang-format off
constexpr std::array<char32_t, 128> HIGH_GLYPHS = {
    // 128
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 144
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 160
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 176
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 192
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 208
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 224
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 240
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' ',
};
// clang-format on

// Look-alikes that people type for a glyph the PC has (beta for sharp s, Greek mu for micro...).
// clang-format off
constexpr std::array<std::pair<char32_t, std::uint8_t>, 5> ALIASES = {{
    {U'\u00A0', 255},  // no-break space
    {U'\u03B2', 225},  // Greek beta
    {U'\u03BC', 230},  // Greek mu
    {U'\u2126', 234},  // ohm sign
    {U'\u2211', 228},  // n-ary summation
}};
// clang-format on

// ASCII stand-ins for codes 0-31 and 127-255, in the same order as the glyph tables.
constexpr char LOW_ASCII[] = " @@****.#o#mfdd*><|!PS_|^v><L-^v";
constexpr char HOUSE_ASCII = '^';
constexpr char HIGH_ASCII[] = "CueaaaaceeeiiiAA"
                              "EaAooouuyOUcLYPf"
                              "aiounNao?--24!<>"
                              ".:#|++++++|+++++"
                              "++++-++++++++=++"
                              "+++++++++++#_||\""
                              "aBGpSsutFOOd8fen"
                              "=+><()/~o..vn2# ";

constexpr char32_t glyph_of(int code)
{
    if (code < 32) return LOW_GLYPHS[static_cast<std::size_t>(code)];
    if (code < 127) return static_cast<char32_t>(code);
    if (code == 127) return HOUSE;
    return HIGH_GLYPHS[static_cast<std::size_t>(code - 128)];
}

using GlyphCode = std::pair<char32_t, std::uint8_t>;

// Every glyph with its code, sorted by glyph for a binary search. Code 0 and 255 stay out: their
// blank is the glyph of 32.
constexpr auto GLYPH_INDEX = [] {
    std::array<GlyphCode, 254 + ALIASES.size()> index{};
    std::size_t n = 0;
    for (int code = 1; code < 255; ++code) index[n++] = {glyph_of(code), static_cast<std::uint8_t>(code)};
    for (const auto& alias : ALIASES) index[n++] = alias;
    std::sort(index.begin(), index.end());
    return index;
}();

}  // namespace

char32_t cp437_to_unicode(std::uint8_t code) { return glyph_of(code); }

std::optional<std::uint8_t> unicode_to_cp437(char32_t glyph)
{
    const auto it = std::lower_bound(GLYPH_INDEX.begin(), GLYPH_INDEX.end(), GlyphCode{glyph, 0});
    if (it == GLYPH_INDEX.end() || it->first != glyph) return std::nullopt;
    return it->second;
}

char cp437_to_ascii(std::uint8_t code)
{
    static_assert(sizeof(LOW_ASCII) == 32 + 1 && sizeof(HIGH_ASCII) == 128 + 1);
    if (code < 32) return LOW_ASCII[code];
    if (code < 127) return static_cast<char>(code);
    if (code == 127) return HOUSE_ASCII;
    return HIGH_ASCII[code - 128];
}

}  // namespace host
