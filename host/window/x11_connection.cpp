#include "host/window/x11_connection.h"

// SDL's window-system header brings Xlib's, whose macros (KeyPress, None, Bool ...) stay in this file.
#include <SDL2/SDL_syswm.h>

#include <atomic>
#include <cstdio>

namespace host::window {
namespace {

std::atomic<bool> lost{false};

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's own handler prints "X connection to :0 broken"; the log says it in our words instead.
int quiet_io_error(Display* /*display*/)
{
    std::fprintf(stderr, "velmaro: the window's X connection was lost (killed, or the server went away)\n");
    return 0;
}

// Returning, instead of exiting as Xlib's default does, leaves the display marked dead: every
// later call on it returns at once.
void connection_lost(Display* /*display*/, void* /*data*/) { lost = true; }
#endif

}  // namespace

void watch_x_connection(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    XSetIOErrorHandler(quiet_io_error);
    XSetIOErrorExitHandler(info.info.x11.display, connection_lost, nullptr);
#else
    (void)window;
#endif
}

bool x_connection_lost() { return lost.exchange(false); }

}  // namespace host::window
