#pragma once
// The DOS services the program uses (interrupt 21h), over host directories.
// File operations answer -1 for a failure, as the carry flag would say.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace platform {

// "NAME.EXT" in upper case if `host_name` is a plain 8.3 file name, else empty.
std::string dos_short_name(const std::string& host_name);

class Dos {
public:
    static constexpr int MAX_HANDLES = 20;
    static constexpr std::size_t TRANSFER_AREA_BYTES = 128;
    using TransferArea = std::array<std::uint8_t, TRANSFER_AREA_BYTES>;

    // Removes what saves that never finished left in the drives' directories.
    Dos(Drives& drives, FileSystem& fs, std::uint8_t default_drive);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    std::uint8_t get_default_drive() const { return default_drive_; }  // 19h, 0 = A:
    void select_default_drive(std::uint8_t drive);                     // 0Eh
    // 2Fh: the transfer area, the DOS's own 128 bytes, which lives as long as the DOS does.
    const TransferArea& transfer_area() const { return dta_; }
    // 11h / 12h with an unopened file control block: byte 0 the drive (0 default, 1 = A:),
    // bytes 1-11 the name pattern. 0 and the entry in the transfer area, or 255 when no more.
    std::uint8_t search_first(const std::uint8_t* fcb);
    std::uint8_t search_next(const std::uint8_t* fcb);
    int open(const char* name, std::uint8_t access);  // 3Dh
    // 3Ch: the new file is written beside its name and takes the name when it is closed
    // after writes that all succeeded, so an old file of that name survives any failure.
    // A name that is there but not a file (a directory, a device, a link to nothing) fails.
    int create(const char* name, std::uint8_t attribute);
    int read(int handle, void* area, std::uint16_t count);         // 3Fh
    int write(int handle, const void* area, std::uint16_t count);  // 40h
    int close(int handle);                                         // 3Eh
    int device_information(int handle) const;                      // 4400h
    [[noreturn]] void terminate(std::uint8_t code);                // 4Ch

    int open_files() const { return static_cast<int>(files_.size()); }

    struct Entry {
        std::string host_name;  // as the host spells it
        std::string name;       // 8 characters, blank-padded, upper case
        std::string extension;  // 3 characters
    };
    // The files of a drive whose names fit 8.3, in name order; empty when the drive is not there.
    std::vector<Entry> directory(int drive) const;

private:
    struct OpenFile {
        int fd = -1;
        bool writing = false;
        bool failed = false;
        std::string dir;
        std::string temp_path;
        std::string final_path;
    };
    struct Resolved {
        std::string dir;
        std::string upper_name;          // "NAME.EXT"
        std::string existing_host_name;  // empty when no such entry; a regular file where there is one
    };
    bool resolve(const char* name, Resolved& out) const;
    // Whether `path` (links followed) lies in the directory of a drive, or in one below it.
    bool inside_a_drive(const std::string& path) const;
    int new_handle() const;
    void discard(OpenFile& file);

    Drives& drives_;
    FileSystem& fs_;
    std::uint8_t default_drive_ = 2;
    TransferArea dta_ = {};
    std::vector<Entry> search_ = {};
    std::size_t search_next_ = 0;
    int search_drive_ = 0;
    std::map<int, OpenFile> files_ = {};
};

}  // namespace platform
