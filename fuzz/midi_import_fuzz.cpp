// libFuzzer target: arbitrary bytes as a MIDI file through velmaro import (the check and the
// reader, the conversion to a roll) and back out; fuzz/midi_import_scenario.h says what is
// checked. Any finding aborts, so that libFuzzer keeps the input. scripts/fuzz.sh runs it.
#include <cstdio>
#include <cstdlib>

#include "fuzz/midi_import_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string finding = velmaro::fuzz::run_midi_import_scenario(data, size);
    if (!finding.empty()) {
        std::fprintf(stderr, "MIDI import scenario: %s\n", finding.c_str());
        std::abort();
    }
    return 0;
}
