// The table of subcommands.
#include "app/commands/command.h"

#include <array>
#include <cstdio>

namespace app {

extern const Command RENDER_COMMAND;
extern const Command INFO_COMMAND;
extern const Command PLOT_COMMAND;
extern const Command MIDI_COMMAND;
extern const Command IMPORT_COMMAND;

namespace {
// clang-format off
const std::array COMMANDS = {
    &RENDER_COMMAND,
    &INFO_COMMAND,
    &PLOT_COMMAND,
    &MIDI_COMMAND,
    &IMPORT_COMMAND,
};
// clang-format on
}  // namespace

std::span<const Command* const> commands() { return COMMANDS; }

int fail(const std::string& file, const std::string& cause)
{
    std::fprintf(stderr, "velmaro: %s: %s\n", file.c_str(), cause.c_str());
    return 1;
}

}  // namespace app
