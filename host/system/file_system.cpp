#include "host/system/file_system.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <string_view>

#include "host/system/signals.h"

namespace host {
namespace {

// A save's temporary file is ".velmaro-save-PID-N": the process that writes it, and the how
// manyth of its saves it is. The process holds a lock on it for as long as it is open.
constexpr std::string_view TEMP_PREFIX = ".velmaro-save-";
std::atomic<unsigned> g_temp_serial{0};

std::string parent_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The process id in a temporary file's name, or 0 when the name is not one of ours.
pid_t temp_owner(std::string_view name)
{
    if (!name.starts_with(TEMP_PREFIX)) return 0;
    name.remove_prefix(TEMP_PREFIX.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') return 0;
    return pid;
}

// True when no process of that id runs. A process of another user still runs (EPERM), and
// ours may be an earlier process's id that came round again: its own files are locked.
bool process_gone(pid_t pid) { return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH); }

// Removes `path` if it is a temporary file of ours (this user's regular file) that no process
// holds locked: the save that wrote it ended without finishing (a kill, a crash, a power cut).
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

// The old file's owner and group where this process may give them (its group when it is one
// of the process's groups), and its permissions.
void keep_owner_and_mode(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither is ours to give: the new file is the saving user's.
    }
    ::fchmod(fd, old.st_mode & 0777);
}

}  // namespace

std::optional<std::vector<std::string>> PosixFileSystem::list_names(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

std::optional<std::vector<std::string>> PosixFileSystem::list_files(const std::string& dir)
{
    auto names = list_names(dir);
    if (names) std::erase_if(*names, [&](const std::string& name) { return !is_regular_file(dir + "/" + name); });
    return names;
}

bool PosixFileSystem::is_regular_file(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int PosixFileSystem::open_read(const std::string& path)
{
    if (!is_regular_file(path)) return -1;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

long PosixFileSystem::read(int fd, void* buffer, std::size_t count)
{
    ssize_t n;
    do n = ::read(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

int PosixFileSystem::create_temp(const std::string& path, std::string& temp_path, std::string& target_path)
{
    // What the new file replaces: nothing, a regular file, or the regular file a link leads to
    // (the link stays, and the file is replaced in its own directory). Anything else stays as
    // it is and the save fails.
    std::string target = path;
    struct stat old = {};
    bool replacing = false;
    if (::lstat(path.c_str(), &old) == 0) {
        if (S_ISLNK(old.st_mode)) {
            char* real = ::realpath(path.c_str(), nullptr);
            if (real == nullptr) return -1;  // a link to nothing
            target = real;
            std::free(real);
            if (::stat(target.c_str(), &old) != 0) return -1;
        }
        if (!S_ISREG(old.st_mode)) return -1;
        replacing = true;
    } else if (errno != ENOENT) {
        return -1;
    }
    const std::string dir = parent_of(target);
    remove_stale_temps(dir);
    const std::string stem = dir + "/" + std::string(TEMP_PREFIX) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = stem + std::to_string(g_temp_serial++);
        // A new file gets the mode of any new file: 0666 less the umask (and a default ACL).
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        ::flock(fd, LOCK_EX | LOCK_NB);  // held until it is closed: the mark of a live save
        guard_temp_file(temp);
        if (replacing) keep_owner_and_mode(fd, old);
        temp_path = temp;
        target_path = target;
        return fd;
    }
    return -1;
}

void PosixFileSystem::remove_stale_temps(const std::string& dir)
{
    const auto names = list_names(dir);
    if (!names) return;
    for (const std::string& name : *names) {
        const pid_t pid = temp_owner(name);
        if (pid != 0 && process_gone(pid)) remove_if_abandoned(dir + "/" + name);
    }
}

long PosixFileSystem::write(int fd, const void* buffer, std::size_t count)
{
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? static_cast<long>(done) : -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool PosixFileSystem::sync(int fd) { return ::fsync(fd) == 0; }
bool PosixFileSystem::close(int fd) { return ::close(fd) == 0; }

bool PosixFileSystem::rename(const std::string& from, const std::string& to)
{
    const bool ok = ::rename(from.c_str(), to.c_str()) == 0;
    if (ok) forget_temp_file(from);
    return ok;
}

bool PosixFileSystem::remove(const std::string& path)
{
    const bool ok = ::unlink(path.c_str()) == 0;
    forget_temp_file(path);
    return ok;
}

bool PosixFileSystem::sync_dir(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace host
