#pragma once
// Code points as UTF-8, for the commands' text (a roll's fields in code page 437 as Unicode) and
// for the tests that read the screen as text.
#include <cstdint>
#include <span>
#include <string>

#include "files/roll_codec.h"
#include "host/common/cp437.h"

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

// `text` as a message shows it on a terminal: UTF-8 as it is, but control characters (C0, DEL
// and C1) and bytes that are not UTF-8 as \xNN, so that no word given on the command line can
// send the terminal a sequence.
inline std::string printable(const std::string& text)
{
    std::string out;
    const auto escape = [&out](unsigned char b) {
        static const char HEX[] = "0123456789abcdef";
        out += "\\x";
        out += HEX[b >> 4];
        out += HEX[b & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F)
                escape(b);
            else
                out += static_cast<char>(b);
            ++i;
            continue;
        }
        const std::size_t n = b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
        bool whole = n > 0 && i + n <= text.size();
        for (std::size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        const bool c1 = whole && n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (!whole || c1) {
            for (std::size_t k = 0; k < (c1 ? 2 : 1); ++k) escape(static_cast<unsigned char>(text[i + k]));
            i += c1 ? 2 : 1;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}

inline std::string encode_utf8(char32_t c)
{
    std::string out;
    append_utf8(out, c);
    return out;
}

// A roll's text field (code page 437, up to its zero byte) as UTF-8.
inline std::string field_utf8(std::span<const char> bytes)
{
    std::string out;
    for (char c : velmaro::field_text(bytes)) append_utf8(out, host::cp437_to_unicode(static_cast<std::uint8_t>(c)));
    return out;
}

}  // namespace app
