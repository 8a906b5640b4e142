#include "host/system/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/system/signals.h"

namespace host {
namespace {

// ".velmaro-save-PID-N": the process that made it, and the how manyth of its files it is.
constexpr std::string_view TEMP_PREFIX = ".velmaro-save-";
std::atomic<unsigned> g_temp_serial{0};

// Whether a name is one of ours: the prefix, a process id, a dash.
bool is_temp_name(std::string_view name)
{
    if (!name.starts_with(TEMP_PREFIX)) return false;
    name.remove_prefix(TEMP_PREFIX.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    return error == std::errc() && pid > 0 && end != name.data() + name.size() && *end == '-';
}

std::string next_name(const std::string& dir)
{
    return dir + "/" + std::string(TEMP_PREFIX) + std::to_string(::getpid()) + "-" + std::to_string(g_temp_serial++);
}

// Removes `path` if it is this user's regular file and no process holds it locked: the one
// that wrote it ended without finishing.
void remove_if_abandoned(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat now = {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlink(path.c_str());
    }
    ::close(fd);
}

// The file locked before it has a name, then given one: no one can find it unlocked. -1 with
// errno set when the directory's file system or the system cannot (no O_TMPFILE, no /proc).
int create_locked_then_named(const std::string& dir, std::string& temp_path)
{
#ifdef O_TMPFILE
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = next_name(dir);
        guard_temp_file(temp);  // before it has the name: a signal after that removes it
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_path = temp;
            return fd;
        }
        const int cause = errno;
        forget_temp_file(temp);
        if (cause != EEXIST) break;
    }
    const int cause = errno;
    ::close(fd);
    errno = cause;
#else
    (void)dir;
    (void)temp_path;
    errno = EOPNOTSUPP;
#endif
    return -1;
}

// Named first, then locked: another process that looks in between finds it unlocked.
int create_named_then_locked(const std::string& dir, std::string& temp_path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = next_name(dir);
        guard_temp_file(temp);
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int cause = errno;
            forget_temp_file(temp);
            if (cause == EEXIST) continue;
            errno = cause;
            return -1;
        }
        ::flock(fd, LOCK_EX);
        temp_path = temp;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

std::string temporary_directory()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

std::string directory_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int create_temp_file(const std::string& dir, std::string& temp_path)
{
    remove_stale_temp_files(dir);
    int fd = create_locked_then_named(dir, temp_path);
    if (fd < 0) fd = create_named_then_locked(dir, temp_path);  // the cause of a failure from this way
    if (fd < 0) return -1;
    test_stop_point("temp-created");
    return fd;
}

void remove_stale_temp_files(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (is_temp_name(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) remove_if_abandoned(dir + "/" + name);
}

bool rename_into_place(const std::string& temp_path, const std::string& target_path)
{
    test_stop_point("temp-whole");
    if (::rename(temp_path.c_str(), target_path.c_str()) != 0) return false;
    forget_temp_file(temp_path);
    test_stop_point("renamed");
    return true;
}

void test_stop_point(const char* name)
{
    const char* wanted = std::getenv("VELMARO_TEST_STOP_AT");
    if (wanted && std::strcmp(wanted, name) == 0) ::raise(SIGSTOP);
}

}  // namespace host
