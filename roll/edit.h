#pragma once
// Editing the roll through its cursor, current_event.
#include "base/program.h"

namespace velmaro {

int start_edit(Program& p, KeyCode key);
int toggle_insert(Program& p, KeyCode key);
int insert_event(Program& p);
int delete_event(Program& p, KeyCode key);
int scan_forward(Program& p, KeyCode key);
int scan_reverse(Program& p, KeyCode key);
int review(Program& p, KeyCode key);

}  // namespace velmaro
