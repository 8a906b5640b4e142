#pragma once
// The window's X connection, watched: when another client kills it (xkill, xdotool windowkill)
// or the X server goes away, Xlib would print its error and end the process at once. Watched,
// the process goes on and the window sees that its display is gone.
#include <SDL2/SDL_video.h>

namespace host::window {

// Watches the connection that `window` is drawn over, if it is an X connection.
void watch_x_connection(SDL_Window* window);
// Whether a watched connection has been lost since the last call; the mark is then cleared.
bool x_connection_lost();

}  // namespace host::window
