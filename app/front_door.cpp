#include "app/front_door.h"

#include <cstdlib>

#include "host/audio/sinks.h"
#include "host/terminal/terminal.h"
#include "host/window/window.h"

namespace app {

FrontEndChoice choose_front_end(const Options& options)
{
    FrontEndChoice choice;
    const char* env = std::getenv("VELMARO_WINDOW");
    const bool by_default = env != nullptr && std::string(env) == "1";
    if (options.window || by_default) {
        try {
            choice.opened = std::make_unique<host::window::Window>();
            return choice;
        } catch (const host::window::WindowUnavailable& e) {
            if (options.window) {
                choice.error = std::string(e.what()) + " (without --window VELMARO plays in the terminal)";
                return choice;
            }
            choice.notice = "VELMARO_WINDOW=1 but no window could open: playing in the terminal";
            choice.fallback = host::one_line(e.what());
        }
    }
    return choice;
}

void check_terminal() { host::check_terminal(); }

std::unique_ptr<host::FrontEnd> open_terminal() { return std::make_unique<host::Terminal>(); }

}  // namespace app
