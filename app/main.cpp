// The velmaro executable: the command line, then the instrument or a command.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv)
{
    try {
        return app::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmaro: %s\n", e.what());
        return 1;
    }
}
