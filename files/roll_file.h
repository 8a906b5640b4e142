#pragma once
// Roll files: a 24-byte header (composer, date, tempo, key), 4-byte events, the end record.
#include "base/program.h"
#include "files/roll_codec.h"

namespace velmaro {

int load_roll(Program& p, KeyCode key);
int save_roll(Program& p, KeyCode key);
void ask_composer_date(Program& p);

}  // namespace velmaro
