#pragma once
// Port: a request from outside the PC to end the run (on a real machine, a signal). The PC asks
// about every virtual millisecond and when no more keys will come.

namespace platform {

class StopRequest {
public:
    virtual ~StopRequest() = default;
    // The number of the signal that asked for a stop, or 0 while nothing has.
    virtual int stop_signal() const = 0;
    // True once the user has asked the host itself to leave (a terminal too small to show the
    // screen takes Ctrl-C then Y): the run ends as after a confirmed exit.
    virtual bool leave_requested() const { return false; }
};

}  // namespace platform
