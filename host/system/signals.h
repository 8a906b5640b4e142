#pragma once
// Signals: a request from outside to end the run only sets the stop flag (host/system/stop.h); a crash
// puts the terminal back as it was before the screen started, then dies of the same signal.
#include <termios.h>

#include <string>
#include <string_view>

namespace host {

// SIGTERM, SIGHUP, SIGINT, and every other signal whose default action ends the process (SIGQUIT,
// SIGUSR1, SIGPIPE, SIGALRM, ...; those only while their action is the default) call
// request_stop; SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS and SIGTRAP restore the
// terminal (when armed), remove the guarded temporary files and re-raise. SIGXFSZ is ignored,
// so that a write beyond the file size limit fails. Call once at start-up.
void install_signal_handlers();

// For a command that writes its output and ends (velmaro render and the others): SIGXFSZ and
// SIGPIPE are ignored, so that a write beyond the file size limit or into a pipe whose reader
// has gone fails and the command says so; the signals that stop the instrument remove the
// guarded temporary files and end the process with status 128 + N at once, except SIGTERM,
// SIGHUP and SIGINT when the process started with them ignored (nohup): those stay ignored; a
// crash as above.
void install_command_signal_handlers();

// What a crash restores: first `leave_screen` is written to `tty_fd` (the terminal's own strings
// to leave the screen and show the cursor), then the tty's `mode` from before the screen started.
// Copied into static storage that the handler only reads; at most 256 bytes of strings.
void arm_crash_restore(int tty_fd, const termios& mode, std::string_view leave_screen);
void disarm_crash_restore();

// A temporary file that a crash removes, until it is forgotten (renamed or removed). Up to 64
// at a time, from any thread; paths of at most 4095 bytes.
void guard_temp_file(const std::string& path);
void forget_temp_file(const std::string& path);

}  // namespace host
