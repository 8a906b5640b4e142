#pragma once
// The one place a PC is wired to its ports and the program is run on it: the instrument (terminal
// or window), the web page, the headless commands and the tests all run the program through here.
#include <cstdint>
#include <functional>

#include "base/program.h"
#include "platform/clock.h"
#include "platform/pc.h"
#include "platform/run_end.h"

namespace engine {

// A front-end that a person types at is asked for keys at most this often: each look costs a
// system call (the terminal's read, the window's event pump), and half a millisecond is enough.
inline constexpr std::uint64_t KEY_POLL_CLOCKS = 600;

// The ports of a run that a person watches and types at: keys looked for every KEY_POLL_CLOCKS,
// the screen shown at most every frame (platform::FRAME_CLOCKS) while the program runs.
platform::HostPorts interactive(platform::HostPorts ports);

// How a run ended.
struct RunOutcome {
    platform::RunEnded::Why why = platform::RunEnded::Why::NoMoreKeys;
    int code = 0;  // the program's exit code, or the signal's number
    // The process's exit status for it: the program's code, or 128 + the signal's number.
    int exit_status() const { return why == platform::RunEnded::Why::Signal ? 128 + code : code; }
};

// The emulated PC on `ports` and the program on that PC. The ports must outlive the run.
class ProgramRun {
public:
    explicit ProgramRun(const platform::HostPorts& ports, std::size_t event_limit = velmaro::EventPool::DEFAULT_LIMIT);
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Start-up, then the command loop until the run ends.
    RunOutcome run();
    // Any part of the program (a test's), until the run ends or `body` returns (NoMoreKeys).
    RunOutcome run(const std::function<void(velmaro::Program&)>& body);
    // Sound up to the end of the run handed to the audio sink, which then closes.
    void finish() { pc_.finish(); }

    velmaro::Program& program() { return program_; }
    const velmaro::Program& program() const { return program_; }
    platform::Pc& pc() { return pc_; }
    const platform::Pc& pc() const { return pc_; }

private:
    platform::Pc pc_;
    velmaro::Program program_;
};

}  // namespace engine
