#pragma once
// Ways the run of the program ends; thrown by the emulated PC and caught by whoever started it.
#include <stdexcept>

namespace platform {

class RunEnded : public std::runtime_error {
public:
    enum class Why { Terminated, Signal, NoMoreKeys };
    RunEnded(Why why, int code, const char* what) : std::runtime_error(what), why_(why), code_(code) {}
    Why why() const { return why_; }
    int code() const { return code_; }  // the exit code, or the signal number

private:
    Why why_;
    int code_;
};

}  // namespace platform
