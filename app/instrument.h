#pragma once
// The instrument: the program on the emulated PC, in the terminal, with the host adapters.
#include "app/options.h"

namespace app {

// Returns the exit status: 0 after Ctrl-C and Y, 128 + N after signal N, 1 or 2 for an error.
int run_instrument(const Options& options);

}  // namespace app
