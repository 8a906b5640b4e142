#pragma once
// One run of the whole program over a roll file of arbitrary bytes: the file is loaded, saved
// under another name and loaded again, played, edited, saved once more and reloaded, with the
// roll's links, the screen, the settings and the files checked before every key and after every
// step. The fuzzer runs it on every input; the regression tests run it on the seed corpus and on
// every input that once failed.
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmaro::fuzz {

// Events a run may hold: a file of more events than this fails to load (" Load Error! ").
inline constexpr std::size_t SCENARIO_EVENT_LIMIT = 600;

// Empty when every check held, else the first finding.
std::string run_roll_file_scenario(const std::uint8_t* data, std::size_t size);

// What a run did, for comparing runs: digests of the speaker's changes and of every screen
// handed over (with their times), the files left on the drive, the virtual time and the port
// accesses at the end.
struct ScenarioTrace {
    std::string finding;
    std::uint64_t sound = 0, screen = 0, files = 0, end_clocks = 0, port_accesses = 0;
    bool operator==(const ScenarioTrace&) const = default;
};
// The same run with the polling loops' fast path on or off.
ScenarioTrace trace_roll_file_scenario(const std::uint8_t* data, std::size_t size, bool literal_loops);

}  // namespace velmaro::fuzz
