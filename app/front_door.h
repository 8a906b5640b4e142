#pragma once
// The executable's front door: the one place that knows the front-ends by name and opens the one
// the instrument runs in. Everything after it sees a host::FrontEnd.
#include <memory>
#include <string>

#include "app/options.h"
#include "host/common/front_end.h"

namespace app {

// What opening a front-end gave.
struct FrontEndChoice {
    std::string error;                       // the window was asked for on the command line and cannot open
    std::string notice;                      // VELMARO_WINDOW=1 asked for it and it cannot open: the terminal stands in
    std::string fallback;                    // then why, for the log (the video library's reason, often long)
    std::unique_ptr<host::FrontEnd> opened;  // the window when it opened; else the terminal, later
};

// Whether the window is asked for (--window, or VELMARO_WINDOW=1).
bool window_asked(const Options& options);
// Opens the window when one was asked for and can open. From then on standard error is the log.
FrontEndChoice choose_front_end(const Options& options);
// Throws std::runtime_error (one line, the cause) when the terminal cannot be driven: before any
// other notice, so that its error comes first.
void check_terminal();
// The terminal, taking over the screen (throws as check_terminal does).
std::unique_ptr<host::FrontEnd> open_terminal();

}  // namespace app
