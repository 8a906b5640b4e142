// libFuzzer target: arbitrary bytes as a roll file, through the whole program on the emulated PC
// (fuzz/roll_file_scenario.h says what is done and checked). Any finding aborts, so that
// libFuzzer keeps the input. Built by the fuzz preset (clang++, -DVELMARO_FUZZ=ON); scripts/fuzz.sh runs it.
#include <cstdio>
#include <cstdlib>

#include "fuzz/roll_file_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string finding = velmaro::fuzz::run_roll_file_scenario(data, size);
    if (!finding.empty()) {
        std::fprintf(stderr, "roll file scenario: %s\n", finding.c_str());
        std::abort();
    }
    return 0;
}
