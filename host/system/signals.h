#pragma once
// Signals: a request from outside to end the run only sets the stop flag (host/system/stop.h); a crash
// puts the terminal back as it was before the screen started, then dies of the same signal.
#include <termios.h>

#include <string_view>

namespace host {

// SIGTERM, SIGHUP and SIGINT call request_stop; SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT
// restore the terminal (when armed) and re-raise. Call once at start-up.
void install_signal_handlers();

// What a crash restores: first `leave_screen` is written to `tty_fd` (the terminal's own strings
// to leave the screen and show the cursor), then the tty's `mode` from before the screen started.
// Copied into static storage that the handler only reads; at most 256 bytes of strings.
void arm_crash_restore(int tty_fd, const termios& mode, std::string_view leave_screen);
void disarm_crash_restore();

} // namespace host
