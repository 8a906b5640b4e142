#pragma once
// Hot-plug: whether a port we are connected to is still there, looked at from a thread of its own
// about twice a second; told once when it goes and once when it comes back.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/midi/midi_ports.h"

namespace host::midi {

class PortWatch {
public:
    // `changed` is called on the watch's thread with whether the port is there, and its name now.
    PortWatch(Direction direction, Port port, std::string spec, std::function<void(bool, const std::string&)> changed);
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

private:
    struct Observer;
    void run();
    // The name of the port asked for, among those there are now; empty when it is not there.
    std::string find(Observer& observer) const;

    const Direction direction_;
    const Port port_;
    const std::string spec_;
    std::function<void(bool, const std::string&)> changed_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace host::midi
