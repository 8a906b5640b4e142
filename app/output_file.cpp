/*
 * Gathers a command's output in a temporary file and puts it in place only at commit(). The
 * constructor creates the file, the writer fills it through temp_path(), and commit() renames it
 * or copies it out. The first failure stays in error_, which makes ok() false and stops the later
 * steps.
 */
#include "app/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/standard_output.h"
#include "host/system/signals.h"
#include "host/system/temp_files.h"

namespace app {

std::string output_name(const std::string& path) { return path == "-" ? STANDARD_OUTPUT : path; }

OutputFile::OutputFile(std::string path) : path_(std::move(path))
{
    // A rename cannot cross file systems, so the file is made in the target's own directory.
    const std::string dir = path_ == "-" ? host::temporary_directory() : host::directory_of(path_);
    fd_ = host::create_temp_file(dir, temp_);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        // An empty name tells the destructor that there is nothing to remove.
        temp_.clear();
    }
}

OutputFile::~OutputFile()
{
    // Removed before the descriptor is closed, so the file's lock lasts as long as its name.
    if (!committed_ && !temp_.empty()) {
        ::unlink(temp_.c_str());
        host::forget_temp_file(temp_);
    }
    if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::copy_to_standard_output()
{
    // A descriptor of its own reads from the start, wherever fd_ stands.
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = std::strerror(errno);
        if (n <= 0) break;
        write_standard_output(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // After a failed read the flush is skipped, and the read's error is the one kept.
    if (ok() && !flush_standard_output()) error_ = standard_output_error();
    return ok();
}

bool OutputFile::commit()
{
    if (!ok()) return false;
    if (path_ == "-") {
        committed_ = copy_to_standard_output();
        ::unlink(temp_.c_str());  // copied out or not, it goes
        host::forget_temp_file(temp_);
        temp_.clear();
        return committed_;
    }
    // Whole on disk before it takes the old file's place, and its new name on disk after.
    if (::fsync(fd_) != 0) error_ = std::strerror(errno);
    // Skipped when fsync failed, so the older file stays as it was.
    if (ok() && !host::rename_into_place(temp_, path_)) error_ = std::strerror(errno);
    if (ok()) {
        const int dir = ::open(host::directory_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    committed_ = ok();
    return committed_;
}

// Each early return destroys `file`, which removes the temporary.
bool write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error)
{
    OutputFile file(path);
    if (!file.ok()) {
        error = file.error();
        return false;
    }
    const int fd = ::open(file.temp_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        // A write may take only part: of 10 bytes, 4 now and 6 on the next turn.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "nothing written";
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so this is checked before the rename.
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!file.commit()) {
        error = file.error();
        return false;
    }
    return true;
}

}  // namespace app
