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

} // namespace velmaro::fuzz
