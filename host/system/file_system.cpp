#include "host/system/file_system.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

std::optional<std::vector<std::string>> PosixFileSystem::list_files(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (is_regular_file(dir + "/" + name)) names.push_back(name);
    }
    ::closedir(d);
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
    do n = ::read(fd, buffer, count); while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

int PosixFileSystem::create_temp(const std::string& dir, std::string& temp_path)
{
    std::string pattern = dir + "/.velmaro-save-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::fchmod(fd, 0644);  // a roll file is an ordinary document, not a private temporary
        temp_path = pattern;
    }
    return fd;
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
bool PosixFileSystem::rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }
bool PosixFileSystem::remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PosixFileSystem::sync_dir(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace host
