#pragma once
// Arbitrary bytes as a MIDI file through velmaro import's reading and conversion, and the roll it
// makes checked for export: what the fuzzer runs and the tests replay over the seed corpus.
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmaro::fuzz {

// Empty when everything held; otherwise what went wrong.
std::string run_midi_import_scenario(const std::uint8_t* data, std::size_t size);

}  // namespace velmaro::fuzz
