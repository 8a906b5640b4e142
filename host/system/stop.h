#pragma once
// A request from outside (SIGTERM, SIGHUP) to end the run: a signal handler sets the flag, and
// SignalStop is the PC's stop port that reads it.
#include "platform/stop_request.h"

namespace host {

void request_stop(int signal_number);  // async-signal-safe
bool stop_requested();
int stop_signal();  // the signal that asked, 0 if none
// The user asked the host itself to leave (Ctrl-C then Y at the terminal's notice): the run ends
// as after a confirmed exit. stop_requested() is then true too.
void request_leave();
bool leave_requested();

class SignalStop final : public platform::StopRequest {
public:
    int stop_signal() const override { return host::stop_signal(); }
    bool leave_requested() const override { return host::leave_requested(); }
};

}  // namespace host
