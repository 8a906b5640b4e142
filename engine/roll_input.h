#pragma once
// A roll file read for a command: whole, or the one-line cause it cannot be.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/roll_codec.h"

namespace engine {

// The file's bytes, or nullopt and `error` (missing, a directory, unreadable).
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::string& error);
// What the program's load says of a damaged roll, in words, with where the damage is; empty
// for a roll that loads.
std::string damage_words(const velmaro::DecodedRoll& roll);
// Read and decoded: nullopt and `error` for a file that cannot be read or does not load.
std::optional<velmaro::DecodedRoll> read_roll(const std::string& path, std::string& error);

}  // namespace engine
