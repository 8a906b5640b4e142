// The table of subcommands.
#include "app/commands/command.h"

#include <array>
#include <cstdio>

namespace app {

namespace {
const std::array<const Command*, 0> COMMANDS = {
};
} // namespace

std::span<const Command* const> commands() { return COMMANDS; }

int fail(const std::string& file, const std::string& cause)
{
    std::fprintf(stderr, "velmaro: %s: %s\n", file.c_str(), cause.c_str());
    return 1;
}

} // namespace app
