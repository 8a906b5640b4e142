/*
 * Runs a body of code on the emulated PC and turns the RunEnded exception that stops it into a
 * returned outcome.
 */
#include "engine/runner.h"

#include "core/startup.h"

namespace engine {

platform::HostPorts interactive(platform::HostPorts ports)
{
    ports.key_poll_clocks = KEY_POLL_CLOCKS;
    ports.present_clocks = platform::FRAME_CLOCKS;
    return ports;
}

ProgramRun::ProgramRun(const platform::HostPorts& ports, std::size_t event_limit)
    : pc_(ports), program_(pc_, event_limit)
{}

RunOutcome ProgramRun::run()
{
    return run([](velmaro::Program& p) { velmaro::run_program(p); });
}

RunOutcome ProgramRun::run(const std::function<void(velmaro::Program&)>& body)
{
    try {
        body(program_);
    } catch (const platform::RunEnded& end) {
        // Only RunEnded is caught here; an exception of another type passes on to the caller.
        return {end.why(), end.code()};
    }
    return {};
}

}  // namespace engine
