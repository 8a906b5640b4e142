#pragma once
// F1: the roll played back, in its own key or transposed, once or repeating.
#include "base/program.h"

namespace velmaro {

int start_playback(Program& p, KeyCode key);
// The key of the next event to play, or 0 when playback ends (or the mode is not Playback).
KeyCode playback_step(Program& p);
// Selects current_event's settings and returns its key (transposed in Playback); 0 when out of range.
KeyCode event_note(Program& p);

}  // namespace velmaro
