#pragma once
// A roll's name where a file names what it holds (a MIDI track, a score's title): ROLL's file
// name without its folder and extension; empty for standard input.
#include <string>

namespace app {

inline std::string roll_title(const std::string& roll)
{
    if (roll == "-") return {};
    const auto slash = roll.find_last_of('/');
    std::string name = slash == std::string::npos ? roll : roll.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace app
