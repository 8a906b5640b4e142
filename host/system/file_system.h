#pragma once
// The DOS's file system port over the host's own (POSIX) files and directories. Not final, so
// that tests can make any one step fail.
#include "platform/drives.h"

namespace host {

class PosixFileSystem : public platform::FileSystem {
public:
    std::optional<std::vector<std::string>> list_files(const std::string& dir) override;
    std::optional<std::vector<std::string>> list_names(const std::string& dir) override;
    bool is_regular_file(const std::string& path) override;
    int open_read(const std::string& path) override;
    long read(int fd, void* buffer, std::size_t count) override;
    // Beside the file it replaces (host/system/temp_files.h): ".velmaro-save-PID-N", locked
    // while it is open.
    int create_temp(const std::string& path, std::string& temp_path, std::string& target_path) override;
    std::string real_path(const std::string& path) override;
    // A temporary file is stale when nobody holds its lock; only the user's own are removed.
    void remove_stale_temps(const std::string& dir) override;
    long write(int fd, const void* buffer, std::size_t count) override;
    bool sync(int fd) override;
    bool close(int fd) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;
    bool sync_dir(const std::string& dir) override;
};

}  // namespace host
