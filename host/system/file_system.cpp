#include "host/system/file_system.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/system/signals.h"
#include "host/system/temp_files.h"

namespace host {
namespace {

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
    const int fd = create_temp_file(directory_of(target), temp_path);
    if (fd < 0) return -1;
    if (replacing) keep_owner_and_mode(fd, old);
    target_path = target;
    return fd;
}

std::string PosixFileSystem::real_path(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string out = real;
    std::free(real);
    return out;
}

void PosixFileSystem::remove_stale_temps(const std::string& dir) { remove_stale_temp_files(dir); }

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

bool PosixFileSystem::rename(const std::string& from, const std::string& to) { return rename_into_place(from, to); }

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
