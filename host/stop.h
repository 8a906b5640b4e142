#pragma once
// A request from outside (SIGTERM, SIGHUP) to end the run; set by a signal handler.

namespace host {

void request_stop(int signal_number);  // async-signal-safe
bool stop_requested();
int stop_signal();                     // the signal that asked, 0 if none

} // namespace host
