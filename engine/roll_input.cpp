#include "engine/roll_input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

using velmaro::DecodedRoll;

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = "is a directory, not a roll file";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

std::string damage_words(const DecodedRoll& roll)
{
    static const char* const FIELDS[] = {"composer", "date", "tempo", "key"};
    switch (roll.damage) {
    case DecodedRoll::Damage::None: return {};
    case DecodedRoll::Damage::EndsInHeader:
        return std::string("Load Error! the file ends inside the header's ") + FIELDS[roll.fields_read] +
               " field (byte " + std::to_string(roll.damage_offset) + ")";
    case DecodedRoll::Damage::EndsInRecord:
        return "Load Error! the file ends inside event record " + std::to_string(roll.events.size() + 1) + " (byte " +
               std::to_string(roll.damage_offset) + ")";
    }
    return {};
}

std::optional<DecodedRoll> read_roll(const std::string& path, std::string& error)
{
    const auto bytes = read_file(path, error);
    if (!bytes) return std::nullopt;
    DecodedRoll roll = velmaro::decode_roll(*bytes);
    error = damage_words(roll);
    if (!error.empty()) return std::nullopt;
    return roll;
}

}  // namespace engine
