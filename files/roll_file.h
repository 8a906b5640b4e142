#pragma once
// Roll files: a 24-byte header (composer, date, tempo, key), 4-byte events, the end record.
#include <cstdint>

#include "core/program.h"

namespace velmaro {

inline constexpr int HEADER_BYTES = 24;
inline constexpr std::uint8_t END_RECORD[4] = {0, 0, 0, 26};

int load_roll(Program& p, KeyCode key);
int save_roll(Program& p, KeyCode key);
void ask_composer_date(Program& p);

} // namespace velmaro
