/*
 * Serves a byte vector as a single read-only file, with a separate read position for each open
 * descriptor.
 */
#include "engine/input_drive.h"

#include <algorithm>
#include <cstring>

namespace engine {

std::string InputDrive::map(platform::Drives& drives) const
{
    for (int d = 3; d < platform::Drives::COUNT; ++d) {  // D: onwards
        // A letter that already has a directory is left as it is.
        if (drives.dir(d)) continue;
        const char letter = static_cast<char>('A' + d);
        drives.map(letter, DIR);
        return std::string(1, letter) + ":" + NAME;
    }
    return {};
}

std::optional<std::vector<std::string>> InputDrive::list_files(const std::string& dir)
{
    if (dir != DIR) return std::nullopt;
    return std::vector<std::string>{NAME};
}

int InputDrive::open_read(const std::string& path)
{
    if (!is_regular_file(path)) return -1;
    // Descriptor numbers only count up, so a closed one is not handed out again.
    positions_[next_fd_] = 0;
    return next_fd_++;
}

long InputDrive::read(int fd, void* buffer, std::size_t count)
{
    const auto it = positions_.find(fd);
    if (it == positions_.end()) return -1;
    // The position cannot pass the size, so the subtraction does not wrap. Ten bytes read eight at
    // a time return 8, 2, then 0 at the end.
    const std::size_t n = std::min(count, bytes_.size() - it->second);
    if (n > 0) std::memcpy(buffer, bytes_.data() + it->second, n);
    it->second += n;
    return static_cast<long>(n);
}

}  // namespace engine
