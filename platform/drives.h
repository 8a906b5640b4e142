#pragma once
// Ports of the DOS: drives A: to Z: mapped to host directories, and the host file system that
// holds them, one operation at a time.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The names of the regular files in `dir` (or of every entry, files or not), or nullopt
    // when it cannot be read.
    virtual std::optional<std::vector<std::string>> list_files(const std::string& dir) = 0;
    virtual std::optional<std::vector<std::string>> list_names(const std::string& dir) = 0;
    virtual bool is_regular_file(const std::string& path) = 0;
    virtual int open_read(const std::string& path) = 0;              // descriptor or -1
    virtual long read(int fd, void* buffer, std::size_t count) = 0;  // bytes, 0 at the end, -1
    // A new empty file that no listing shows, to be renamed to `target_path` once it is whole:
    // `path` itself, or the regular file that `path` links to. It has the mode (and where it
    // may, the owner and group) of the file it replaces, or of any new file. -1 when `path` is
    // there but is neither a regular file nor a link to one; it is then left as it is.
    virtual int create_temp(const std::string& path, std::string& temp_path, std::string& target_path) = 0;
    // `path` absolute, with every link along it followed; empty when it leads nowhere.
    virtual std::string real_path(const std::string& path) = 0;
    // Removes what saves into `dir` that never finished left there: their processes are gone.
    virtual void remove_stale_temps(const std::string& dir) = 0;
    virtual long write(int fd, const void* buffer, std::size_t count) = 0;  // bytes written or -1
    virtual bool sync(int fd) = 0;
    virtual bool close(int fd) = 0;
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    virtual bool remove(const std::string& path) = 0;
    virtual bool sync_dir(const std::string& dir) = 0;
};

class Drives {
public:
    static constexpr int COUNT = 26;
    // Maps drive `letter` (A..Z, either case) to `dir`; false for a bad letter.
    bool map(char letter, const std::string& dir);
    // The directory of drive `drive` (0 = A:), or nullptr when no such drive is there.
    const std::string* dir(int drive) const;

    // A short name: the host file `host_name` of drive `letter`'s directory, whose own name is
    // no 8.3 name (or is one that differs from another only in case), is found and listed as
    // `short_name` ("SONG~1.ROL", upper case).
    struct Alias {
        int drive = 0;
        std::string short_name;
        std::string host_name;
    };
    bool add_alias(char letter, const std::string& short_name, const std::string& host_name);
    const std::vector<Alias>& aliases() const { return aliases_; }

private:
    std::array<std::optional<std::string>, COUNT> dirs_ = {};
    std::vector<Alias> aliases_ = {};
};

}  // namespace platform
