#pragma once
// The command line of the velmaro executable: the instrument's options, or a subcommand.
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace app {

// Parses `args` (the words after the program's name) into `cli` and its subcommands: empty, or
// the one-line usage error. A request for help or the version is thrown on as CLI11 throws it.
std::string parse_arguments(CLI::App& cli, const std::vector<std::string>& args);

// The whole executable: parses, then starts the instrument or runs the command. Returns the
// exit status: 0, 1 for a runtime error, 2 for a usage error.
int run_command_line(const std::vector<std::string>& args);

}  // namespace app
