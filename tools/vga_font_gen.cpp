// Build-time tool: turns 8x16 PSF console fonts (version 1 or 2, gzipped or not, with a Unicode
// table) into the table of the 256 code page 437 glyphs that the window draws, so that the
// executable needs no font at run time.
//   vga_font_gen OUT.cpp FONT.psf.gz [MORE.psf.gz...]
// Each code takes its glyph from the first font whose Unicode table has the code's character (or a
// look-alike of it); a code that no font has is an error, never a silent blank.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/common/cp437.h"

namespace {

constexpr int GLYPH_ROWS = 16;
using Glyph = std::array<std::uint8_t, GLYPH_ROWS>;

struct Font {
    std::string path;
    std::vector<Glyph> glyphs;
    std::map<char32_t, std::size_t> index;  // character -> glyph
};

std::vector<std::uint8_t> read_gzip(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error(path + ": cannot open");
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> chunk{};
    int got = 0;
    while ((got = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    gzclose(file);
    if (got < 0) throw std::runtime_error(path + ": cannot read");
    return bytes;
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | b.at(at + 3) << 24);
}

// One UTF-8 sequence from `b` at `at`, which moves past it.
char32_t utf8_at(const std::vector<std::uint8_t>& b, std::size_t& at)
{
    const std::uint8_t lead = b.at(at++);
    int more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = more == 0 ? lead : static_cast<char32_t>(lead & (0x3F >> more));
    while (more-- > 0) c = c << 6 | (b.at(at++) & 0x3Fu);
    return c;
}

Font read_font(const std::string& path)
{
    const std::vector<std::uint8_t> b = read_gzip(path);
    Font font{path, {}, {}};
    std::size_t count = 0, bytes_per_glyph = 0, glyphs_at = 0, table_at = 0;
    bool psf2 = false;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {  // version 1
        count = (b[2] & 1) ? 512 : 256;
        if (!(b[2] & 2)) throw std::runtime_error(path + ": no Unicode table");
        bytes_per_glyph = b[3];
        glyphs_at = 4;
    } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572) {  // version 2
        psf2 = true;
        if (!(le32(b, 12) & 1)) throw std::runtime_error(path + ": no Unicode table");
        glyphs_at = le32(b, 8);
        count = le32(b, 16);
        bytes_per_glyph = le32(b, 20);
        if (le32(b, 28) != 8) throw std::runtime_error(path + ": glyphs are not 8 pixels wide");
    } else {
        throw std::runtime_error(path + ": not a PSF font");
    }
    if (bytes_per_glyph != GLYPH_ROWS) throw std::runtime_error(path + ": glyphs are not 16 rows high");
    table_at = glyphs_at + count * bytes_per_glyph;
    if (table_at > b.size()) throw std::runtime_error(path + ": cut short");
    for (std::size_t g = 0; g < count; ++g) {
        Glyph glyph{};
        for (int row = 0; row < GLYPH_ROWS; ++row)
            glyph[static_cast<std::size_t>(row)] = b[glyphs_at + g * bytes_per_glyph + static_cast<std::size_t>(row)];
        font.glyphs.push_back(glyph);
    }
    // The table: for each glyph its characters, then (after a separator) sequences, then an end mark.
    std::size_t at = table_at;
    for (std::size_t g = 0; g < count && at < b.size(); ++g) {
        bool in_sequences = false;
        for (;;) {
            if (psf2) {
                const std::uint8_t byte = b.at(at);
                if (byte == 0xFF) {
                    ++at;
                    break;
                }
                if (byte == 0xFE) {
                    ++at;
                    in_sequences = true;
                    continue;
                }
                const char32_t c = utf8_at(b, at);
                if (!in_sequences) font.index.emplace(c, g);
            } else {
                const auto unit = static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
                at += 2;
                if (unit == 0xFFFF) break;
                if (unit == 0xFFFE) {
                    in_sequences = true;
                    continue;
                }
                if (!in_sequences) font.index.emplace(unit, g);
            }
        }
    }
    return font;
}

// Characters whose glyph a font may carry under a near name: the pointers of codes 16 and 17 are
// the triangles in console fonts.
constexpr std::array<std::pair<char32_t, char32_t>, 2> LOOK_ALIKES = {{
    {U'\u25BA', U'\u25B6'},
    {U'\u25C4', U'\u25C0'},
}};

std::optional<Glyph> find_glyph(const std::vector<Font>& fonts, char32_t c)
{
    for (const Font& font : fonts) {
        const auto it = font.index.find(c);
        if (it != font.index.end()) return font.glyphs[it->second];
    }
    for (const auto& [wanted, alike] : LOOK_ALIKES)
        if (wanted == c) return find_glyph(fonts, alike);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: vga_font_gen OUT.cpp FONT.psf.gz...\n");
        return 2;
    }
    try {
        std::vector<Font> fonts;
        for (int i = 2; i < argc; ++i) fonts.push_back(read_font(argv[i]));
        std::string out = "// Generated by tools/vga_font_gen.cpp from the console fonts named below; do not edit.\n"
                          "// Fonts:";
        for (int i = 2; i < argc; ++i) out += std::string(" ") + argv[i];
        out += "\n#include \"host/common/vga_font.h\"\n\nnamespace host::window {\n\n"
               "const std::array<std::array<std::uint8_t, 16>, 256> VGA_FONT = {{\n";
        for (int code = 0; code < 256; ++code) {
            const char32_t c = host::cp437_to_unicode(static_cast<std::uint8_t>(code));
            const auto glyph = find_glyph(fonts, c);
            if (!glyph) {
                std::fprintf(stderr, "vga_font_gen: no font has a glyph for code %d (U+%04X)\n", code,
                             static_cast<unsigned>(c));
                return 1;
            }
            out += "    {{";
            for (int row = 0; row < GLYPH_ROWS; ++row) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X%s", (*glyph)[static_cast<std::size_t>(row)],
                              row + 1 < GLYPH_ROWS ? ", " : "");
                out += hex;
            }
            out += "}},  // " + std::to_string(code) + "\n";
        }
        out += "}};\n\n} // namespace host::window\n";
        const std::string temp = std::string(argv[1]) + ".tmp";
        std::ofstream(temp, std::ios::binary) << out;
        if (std::rename(temp.c_str(), argv[1]) != 0) throw std::runtime_error(std::string(argv[1]) + ": cannot write");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vga_font_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
