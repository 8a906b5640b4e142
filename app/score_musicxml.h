#pragma once
// A score as MusicXML 4.0 (partwise), written through libxml2's text writer, which escapes every
// text and closes every element; .mxl is the same document in a zip container (libzip) with
// the container that names it.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/score.h"

namespace app {

// The score's MusicXML document written into `file` as it is made; false and `error` when the
// writer fails (the file's own errors are the caller's to see).
bool write_musicxml(const Score& score, std::FILE* file, std::string& error);
// The compressed MusicXML file (.mxl).
std::optional<std::vector<std::uint8_t>> musicxml_compressed(const Score& score, std::string& error);

// The beam of each note of a staff's measure at each level (1 the eighths', 2 the sixteenths'
// ...): "begin", "continue", "end", "forward hook", "backward hook", or empty. Notes shorter than
// a quarter are beamed within a beat (a dotted quarter in 6/8, 9/8 and 12/8), rests break them.
std::vector<std::vector<std::string>> beams(const std::vector<ScoreNote>& notes, const Meter& meter);

}  // namespace app
