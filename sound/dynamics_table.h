#pragma once
// The pulse width of every note at every effective dynamics level.
#include <cstdint>

namespace velmaro {

extern const std::uint16_t DynamicsTable[7][12][5];

}  // namespace velmaro
