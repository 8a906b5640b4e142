#pragma once
// A score as LilyPond source, and the pages LilyPond engraves of it (PDF, PNG or SVG) where
// LilyPond is installed.
#include <cstdint>
#include <string>
#include <vector>

#include "app/score.h"

namespace app {

// The .ly file of `score`: LilyPond 2.24's notation, absolute pitches, a bar check at every
// measure's end.
std::string lilypond_source(const Score& score);

enum class PageFormat { Pdf, Png, Svg };

struct Engraving {
    std::vector<std::vector<std::uint8_t>> files;  // a PDF whole, or a PNG or an SVG of each page
    std::string error;                              // empty on success
};

// LilyPond run on `source`, found on the PATH, in a temporary folder of its own.
Engraving engrave(const std::string& source, PageFormat format);

// The words of the error when LilyPond is not installed.
inline constexpr const char* LILYPOND_MISSING = "LilyPond is not installed (the Debian package lilypond)";

}  // namespace app
