/*
 * Sends a command's output through stdio's buffered stdout and keeps the errno of the first write
 * or flush that fails, so a command can carry on and learn of it at the end.
 */
#include "app/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace app {
namespace {

// The cause of the first failed write, 0 while there has been none: the stream's error flag
// outlives errno, which the next call overwrites.
int g_first_error = 0;

void remember_failure()
{
    if (g_first_error == 0) g_first_error = errno != 0 ? errno : EIO;
}

}  // namespace

void write_standard_output(const char* data, std::size_t size)
{
    // Cleared so that a failure that sets no errno is kept as EIO, not as an earlier call's
    // leftover cause.
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, stdout) != size) remember_failure();
}

void write_standard_output(const std::string& text) { write_standard_output(text.data(), text.size()); }

bool flush_standard_output()
{
    errno = 0;
    if (std::fflush(stdout) != 0) remember_failure();
    // Catches an error flag left by output that reached stdout without these functions.
    if (std::ferror(stdout) != 0 && g_first_error == 0) g_first_error = EIO;
    return g_first_error == 0;
}

int finish_standard_output(int status)
{
    if (flush_standard_output()) return status;
    if (status != 0) return status;
    std::fprintf(stderr, "velmaro: %s: %s\n", STANDARD_OUTPUT, std::strerror(g_first_error));
    return 1;
}

std::string check_binary_standard_output(const std::string& what, const std::string& examples)
{
    // Asked before isatty, which also gives 0 for a closed descriptor and would let it pass.
    if (::fcntl(STDOUT_FILENO, F_GETFL) < 0) return "is closed";
    if (::isatty(STDOUT_FILENO)) return "is a terminal; send " + what + " to a pipe or a file (" + examples + ")";
    return {};
}

std::string standard_output_error() { return g_first_error == 0 ? std::string() : std::strerror(g_first_error); }

}  // namespace app
