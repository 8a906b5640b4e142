/*
 * Tries the window first when the flag or the environment asks for it; an empty `opened` without
 * an error leaves the caller to check and open the terminal.
 */
#include "app/front_door.h"

#include <cstdlib>

#include "host/audio/sinks.h"
#include "host/terminal/terminal.h"
#include "host/window/window.h"

namespace app {

namespace {
bool window_by_default()
{
    const char* env = std::getenv("VELMARO_WINDOW");
    // Just the exact value "1" counts: unset, "0" or "true" leaves the window off.
    return env != nullptr && std::string(env) == "1";
}
}  // namespace

bool window_asked(const Options& options) { return options.window || window_by_default(); }

FrontEndChoice choose_front_end(const Options& options)
{
    FrontEndChoice choice;
    if (window_asked(options)) {
        try {
            choice.opened = std::make_unique<host::window::Window>();
            return choice;
        } catch (const host::window::WindowUnavailable& e) {
            // With the flag, even if the variable is set too, failure ends in an error; the
            // variable alone falls back to the terminal.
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
