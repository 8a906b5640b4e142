#pragma once
// Port: keeps virtual time in step with real time (or not at all, for tests).
#include <cstdint>

namespace platform {

class Pacer {
public:
    virtual ~Pacer() = default;
    // Called every virtual millisecond or so: may sleep so that virtual time
    // runs ahead of what the listener has heard by at most a small lead.
    virtual void pace(std::uint64_t now_clocks) = 0;
    // After blocking for a key: the virtual time caught up with real time (>= now_clocks).
    virtual std::uint64_t resync(std::uint64_t now_clocks) = 0;
};

}  // namespace platform
