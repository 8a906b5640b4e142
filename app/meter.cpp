/*
 * Parses a time signature strictly, with nothing around its two numbers, and words the refusal.
 */
#include "app/meter.h"

#include <charconv>

namespace app {

std::optional<Meter> read_meter(const std::string& text)
{
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto whole = [](const char* from, const char* to, int& n) {
        // from_chars accepts a minus sign, so a digit must come first; an empty side, as in "3/",
        // fails here too.
        if (from == to || *from < '0' || *from > '9') return false;
        const auto [end, error] = std::from_chars(from, to, n);
        return error == std::errc() && end == to;
    };
    Meter m;
    const char* text_begin = text.data();
    if (!whole(text_begin, text_begin + slash, m.beats) ||
        !whole(text_begin + slash + 1, text_begin + text.size(), m.beat_value))
        return std::nullopt;
    if (m.beats < 1 || m.beats > 255) return std::nullopt;
    // A power of two shares no bit with the number below it: 8 & 7 is 0, 6 & 5 is 4.
    if (m.beat_value < 1 || m.beat_value > 64 || (m.beat_value & (m.beat_value - 1)) != 0) return std::nullopt;
    return m;
}

std::string meter_error(const std::string& text)
{
    return "'" + text +
           "' is not a time signature: N/D, N beats (1 to 255) of a 1/D note (1, 2, 4, 8, 16, 32 or 64), as 3/4 "
           "or 6/8";
}

}  // namespace app
