#include "app/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/system/signals.h"

namespace app {

OutputFile::OutputFile(std::string path) : path_(std::move(path))
{
    const auto slash = path_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    temp_ = dir + "/." + base + ".XXXXXX";
    const int fd = ::mkstemp(temp_.data());
    if (fd < 0) {
        error_ = std::strerror(errno);
        temp_.clear();
        return;
    }
    host::guard_temp_file(temp_);    // a signal that ends the command removes it too
    const mode_t mask = ::umask(0);  // the permissions of any new file, not mkstemp's own
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
}

OutputFile::~OutputFile()
{
    if (committed_ || temp_.empty()) return;
    std::remove(temp_.c_str());
    host::forget_temp_file(temp_);
}

bool OutputFile::commit()
{
    if (!ok()) return false;
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) error_ = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    if (ok() && std::rename(temp_.c_str(), path_.c_str()) != 0) error_ = std::strerror(errno);
    committed_ = ok();
    if (committed_) host::forget_temp_file(temp_);
    return committed_;
}

}  // namespace app
