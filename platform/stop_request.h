#pragma once
// Port: a request from outside the PC to end the run (on a real machine, a signal). The PC asks
// about every virtual millisecond and when no more keys will come.

namespace platform {

class StopRequest {
public:
    virtual ~StopRequest() = default;
    // The number of the signal that asked for a stop, or 0 while nothing has.
    virtual int stop_signal() const = 0;
};

} // namespace platform
