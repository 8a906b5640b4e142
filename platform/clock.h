#pragma once
// The PC's timer input clock: virtual time is counted in its cycles everywhere.
#include <cstdint>

namespace platform {

inline constexpr std::uint64_t TIMER_HZ = 1193182;

}  // namespace platform
