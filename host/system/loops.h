#pragma once
// The switch for the polling loops' fast path, from the environment: VELMARO_LITERAL_LOOPS=1
// runs every polling loop literally, port access by port access (for comparison).
namespace host {

// The value for HostPorts::literal_loops: the environment's word, else the build's default.
bool literal_loops_requested();

}  // namespace host
