#include "host/system/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace host {
namespace {

// A log that has grown past this starts afresh, so that it never fills the disk.
constexpr std::uintmax_t LOG_LIMIT_BYTES = 1 << 20;

int open_log(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return -1;
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size > LOG_LIMIT_BYTES) flags |= O_TRUNC;
    return ::open(path.c_str(), flags, 0644);
}

}  // namespace

std::filesystem::path log_file_path(const char* xdg_state_home, const char* home)
{
    // A relative XDG directory is to be ignored, as if it were not set.
    if (xdg_state_home && xdg_state_home[0] == '/')
        return std::filesystem::path(xdg_state_home) / "velmaro" / "velmaro.log";
    if (home && home[0] == '/') return std::filesystem::path(home) / ".local" / "state" / "velmaro" / "velmaro.log";
    return {};
}

StderrToLog::StderrToLog()
{
    std::fflush(stderr);
    saved_stderr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_stderr_ < 0) return;  // no standard error to begin with: nothing to guard

    const auto path = log_file_path(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    int log = path.empty() ? -1 : open_log(path);
    if (log < 0) {
        log = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    if (log >= 0) {
        ::dup2(log, STDERR_FILENO);
        ::close(log);
    }
    const std::time_t now = std::time(nullptr);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::fprintf(stderr, "--- velmaro %s, process %ld\n", stamp, static_cast<long>(::getpid()));
}

StderrToLog::~StderrToLog()
{
    if (saved_stderr_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
}

}  // namespace host
