#pragma once
// The command loop: reads keys and offers them to the key handlers in a fixed order.
#include "core/program.h"

namespace velmaro {

[[noreturn]] void command_loop(Program& p);
// One pass of the loop (reads one key).
void command_pass(Program& p);
// Offers `key` to the handlers in order; the handler that took it, by its place in the table.
int dispatch_key(Program& p, KeyCode key);
// Ctrl-C asks "Confirm: (Y)" and ends the program on Y; returns 0 then or when declined,
// and every other key unchanged.
KeyCode confirm_exit(Program& p, KeyCode key);

struct Dispatch {
    KeyHandler handler;
    bool continues;  // note_key and start_playback run the continuation step
};
extern const Dispatch DISPATCH_TABLE[];
extern const int DISPATCH_COUNT;

}  // namespace velmaro
