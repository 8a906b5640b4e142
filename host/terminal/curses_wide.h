#pragma once
// The one way host/ includes curses: the wide-character (ncursesw) interface.
// Without the function-like macros (erase, move, timeout...) that clash with C++ names.
#ifndef NCURSES_NOMACROS
#define NCURSES_NOMACROS
#endif
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif
