#pragma once
// The roll as a list of events, made by recording and thrown away by discarding.
#include <string>

#include "base/program.h"

namespace velmaro {

// 1 when a roll exists and the user keeps it (then Idle); 0 when there was none or it is gone.
int discard_roll(Program& p);
int start_record(Program& p, KeyCode key);
int record_event(Program& p);
// Frees every event of the roll; first_event becomes none, current_event roll_head.
void free_roll(Program& p);
// Links a new event after `after` (which may be roll_head) and returns it; nullptr when no memory.
RollEvent* link_new_event(Program& p, RollEvent* after);
// The note just played, with the keys last selected, as a new event after the cursor, which
// moves onto it; false when there is no memory for it.
bool store_played_note(Program& p);
// The list's links, the cursor, roll_head's blank keys and that every allocated event is in
// the list, checked: empty when they hold, else what is wrong.
std::string check_roll_links(const Program& p);
int roll_length(const ProgramState& s);

}  // namespace velmaro
