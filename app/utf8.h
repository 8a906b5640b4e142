#pragma once
// Code points as UTF-8, for the commands' text (a roll's fields in code page 437 as Unicode) and
// for the tests that read the screen as text.
#include <string>

namespace app {

// Appends `c` as one to four bytes; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
inline void append_utf8(std::string& out, char32_t c)
{
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    const auto byte = [&out](char32_t b) { out += static_cast<char>(b); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

inline std::string encode_utf8(char32_t c)
{
    std::string out;
    append_utf8(out, c);
    return out;
}

}  // namespace app
