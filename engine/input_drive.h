#pragma once
// The bytes a command has read, as the one file of a drive of their own: the program's load
// reads them through the emulated DOS as it reads any roll, and nothing can be written there.
// So a roll from standard input plays as one from a file, and the roll that plays is the one
// the command has checked.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace engine {

class InputDrive final : public platform::FileSystem {
public:
    explicit InputDrive(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // Maps the first free drive from D: to the file's directory; the name to type at the
    // program's "Roll:" prompt ("D:INPUT.ROL"), or empty when no drive letter is free.
    std::string map(platform::Drives& drives) const;

    std::optional<std::vector<std::string>> list_files(const std::string& dir) override;
    std::optional<std::vector<std::string>> list_names(const std::string& dir) override { return list_files(dir); }
    bool is_regular_file(const std::string& path) override { return path == path_of_file(); }
    int open_read(const std::string& path) override;
    long read(int fd, void* buffer, std::size_t count) override;
    int create_temp(const std::string&, std::string&, std::string&) override { return -1; }
    std::string real_path(const std::string& path) override { return path == DIR || is_regular_file(path) ? path : ""; }
    void remove_stale_temps(const std::string&) override {}
    long write(int, const void*, std::size_t) override { return -1; }
    bool sync(int) override { return false; }
    bool close(int fd) override { return positions_.erase(fd) == 1; }
    bool rename(const std::string&, const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    bool sync_dir(const std::string&) override { return false; }

private:
    // A directory that no host path names, for the drive alone.
    static constexpr const char* DIR = "\x01input";
    static constexpr const char* NAME = "INPUT.ROL";
    static std::string path_of_file() { return std::string(DIR) + "/" + NAME; }

    std::vector<std::uint8_t> bytes_;
    std::map<int, std::size_t> positions_;  // of each open descriptor
    int next_fd_ = 1;
};

}  // namespace engine
