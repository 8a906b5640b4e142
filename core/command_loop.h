#pragma once
// The command loop: reads keys and offers them to the key handlers in a fixed order.
#include "base/program.h"

namespace velmaro {

[[noreturn]] void command_loop(Program& p);
// One pass of the loop (reads one key).
void command_pass(Program& p);
// Offers `key` to the handlers in order; the handler that took it, by its place in the table.
int dispatch_key(Program& p, KeyCode key);

struct Dispatch {
    KeyHandler handler;
    bool continues;  // note_key and start_playback run the continuation step
};
extern const Dispatch DISPATCH_TABLE[];
extern const int DISPATCH_COUNT;

}  // namespace velmaro
