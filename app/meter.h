#pragma once
// A time signature as the commands take it (--meter N/D): N beats of a 1/D note to the bar.
#include <optional>
#include <string>

namespace app {

struct Meter {
    int beats = 4;
    int beat_value = 4;  // 1, 2, 4, 8, 16, 32 or 64
};

// "3/4", "6/8", "12/16": N from 1 to 255, D a power of two from 1 to 64; nullopt otherwise.
std::optional<Meter> read_meter(const std::string& text);
// Why `text` is no time signature, in the words of a usage error.
std::string meter_error(const std::string& text);

}  // namespace app
