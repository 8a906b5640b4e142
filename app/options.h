#pragma once
// The command line: velmaro [--drive X=DIR]... [--audio auto|none|wav:FILE] [--help] [--version]
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

struct Options {
    std::vector<std::pair<char, std::string>> drives;  // letter (upper case), directory
    std::string audio = "auto";
    bool help = false;
    bool version = false;
};

// nullopt with `error` set when the command line is wrong.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);
extern const char* const HELP_TEXT;

} // namespace app
