// The terminal checked before anything starts, so that its error comes before any notice.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/terminal/curses_wide.h"
#include "host/terminal/terminal.h"
// term.h last: its capability macros (lines, columns...) would clash with the names above.
#if __has_include(<ncursesw/term.h>)
#include <ncursesw/term.h>
#else
#include <term.h>
#endif

namespace host {

std::runtime_error cannot_drive_terminal()
{
    const char* term = std::getenv("TERM");
    return std::runtime_error(std::string("cannot drive this terminal (TERM=") +
                              (term != nullptr && term[0] != '\0' ? term : "not set") + "); try TERM=xterm-256color");
}

void check_terminal()
{
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
        throw std::runtime_error("standard input and output must be a terminal");
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
        // No file could be opened at all (no descriptor left): the description was not read,
        // which is not the terminal's fault.
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int cause = errno;
        if (probe >= 0) ::close(probe);
        if (probe < 0 && (cause == EMFILE || cause == ENFILE))
            throw std::runtime_error(std::string("cannot read the terminal's description (terminfo): ") +
                                     std::strerror(cause));
        throw cannot_drive_terminal();
    }
    // A terminal that cannot put the cursor anywhere (dumb, a printing one) cannot show a screen.
    const char* move = tigetstr("cup");
    const bool addressable = move != nullptr && move != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!addressable) throw cannot_drive_terminal();
}

}  // namespace host
