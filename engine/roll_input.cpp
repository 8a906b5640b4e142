/*
 * Reads an input into memory under a size bound and judges whether it decodes as a roll, putting
 * the cause of a refusal into words. read_roll chains the steps: read_file yields the bytes,
 * decode_loadable decodes them, and damage_words turns what went wrong into the error. For an
 * oversized input, read_file calls back through the InputKind's why_too_long, which for rolls
 * decodes the bytes read so far. not_a_roll is a separate check that also looks at the header's
 * values.
 */
#include "engine/roll_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace engine {
namespace {

using velmaro::DecodedRoll;

// What stands at a path that is not a regular file.
const char* kind_of(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string too_long(const InputKind& kind)
{
    return std::string("is longer than any ") + kind.noun + " (" + std::to_string(kind.max_bytes) + " bytes at most)";
}

// Reads `fd` to its end, but never more than `limit` bytes.
bool read_bounded(int fd, std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::uint8_t buffer[1 << 16];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
        // A signal can interrupt the call before any byte arrives; the read is then tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return true;
}

}  // namespace

std::string input_name(const std::string& path) { return path == "-" ? "standard input" : path; }

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::string& error, const InputKind& kind)
{
    const bool standard_input = path == "-";
    // Opened without waiting, so that a named pipe with no writer is refused, not waited for.
    const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st = {};
    std::vector<std::uint8_t> bytes;
    // From here on a failure only clears ok, so that each outcome reaches the one close below. The
    // errno text is taken at once, because a later call may change it.
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) error = std::strerror(errno);
    // Standard input may well be a pipe or a terminal, so only an opened path must be a regular
    // file.
    if (ok && !standard_input && !S_ISREG(st.st_mode)) {
        error = std::string("is ") + kind_of(st.st_mode) + ", not a " + kind.noun;
        if (S_ISFIFO(st.st_mode)) error += " (- reads standard input)";
        ok = false;
    }
    const bool longer = ok && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > kind.max_bytes;
    // Without a why_too_long the size alone refuses the file. A roll is still read, since its
    // callback finds the cause in the content.
    if (longer && !kind.why_too_long) {
        error = too_long(kind);
        ok = false;
    }
    // Reads of the opened file may block again. Standard input keeps its flags, which it can share
    // with other processes.
    if (ok && !standard_input) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (ok && S_ISREG(st.st_mode)) bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), kind.max_bytes + 1));
    // Asking for one byte past the bound lets an input of exactly max_bytes pass and exposes a
    // longer one, even a pipe whose size is unknown beforehand.
    ok = ok && read_bounded(fd, kind.max_bytes + 1, bytes, error);
    if (ok && bytes.size() > kind.max_bytes) {
        error = kind.why_too_long ? kind.why_too_long(bytes) : "";
        if (error.empty()) error = too_long(kind);
        ok = false;
    }
    if (!standard_input) ::close(fd);
    if (!ok) return std::nullopt;
    return bytes;
}

std::string why_roll_too_long(const std::vector<std::uint8_t>& first_bytes)
{
    const DecodedRoll roll = velmaro::decode_roll(first_bytes);
    // Empty when an end record comes early and other bytes follow it; read_file then falls back on
    // its general wording.
    return roll.events.size() > velmaro::EventPool::DEFAULT_LIMIT ? damage_words(roll) : std::string();
}

std::string damage_words(const DecodedRoll& roll)
{
    static const char* const FIELDS[] = {"composer", "date", "tempo", "key"};
    // Tested before the damage: a long roll arrives cut one byte past the bound, and that lone
    // byte can look like a broken record.
    if (roll.events.size() > velmaro::EventPool::DEFAULT_LIMIT)
        return "Load Error! the roll holds more than the " + std::to_string(velmaro::EventPool::DEFAULT_LIMIT) +
               " events the program holds";
    switch (roll.damage) {
    case DecodedRoll::Damage::None: return {};
    case DecodedRoll::Damage::EndsInHeader:
        // fields_read counts the whole fields, so it is also the index of the broken one: 15 bytes
        // hold the composer (11) and 4 of the date's 9, which gives "date" and byte 11.
        return std::string("Load Error! the file ends inside the header's ") + FIELDS[roll.fields_read] +
               " field (byte " + std::to_string(roll.damage_offset) + ")";
    case DecodedRoll::Damage::EndsInRecord:
        return "Load Error! the file ends inside event record " + std::to_string(roll.events.size() + 1) + " (byte " +
               std::to_string(roll.damage_offset) + ")";
    }
    return {};
}

std::optional<DecodedRoll> decode_loadable(const std::vector<std::uint8_t>& bytes, std::string& error)
{
    DecodedRoll roll = velmaro::decode_roll(bytes);
    error = damage_words(roll);
    if (!error.empty()) return std::nullopt;
    return roll;
}

namespace {

// A text field as the program writes it: characters up to the first zero byte.
bool is_text(std::span<const char> field)
{
    // The cast keeps bytes from 128 up acceptable; where char is signed they would be negative and
    // fail the test against 32.
    for (const char c : velmaro::field_text(field))
        if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    return true;
}

}  // namespace

std::string not_a_roll(std::span<const std::uint8_t> bytes, std::size_t event_limit)
{
    const DecodedRoll roll = velmaro::decode_roll(bytes);
    // This comes first because the header fields tested below are complete only when the header
    // is.
    if (roll.damage == DecodedRoll::Damage::EndsInHeader)
        return std::to_string(bytes.size()) + " bytes, too short for a roll's header of " +
               std::to_string(velmaro::HEADER_BYTES);
    if (!is_text(roll.header.composer)) return "its composer field holds no text";
    if (!is_text(roll.header.date)) return "its date field holds no text";
    if (roll.header.key < -1 || roll.header.key > 12)
        return "its key field holds no key (" + std::to_string(roll.header.key) + ")";
    if (roll.damage == DecodedRoll::Damage::EndsInRecord)
        return "it ends inside event record " + std::to_string(roll.events.size() + 1);
    if (roll.events.size() > event_limit)
        return std::to_string(roll.events.size()) + " events, more than a roll holds (" + std::to_string(event_limit) +
               ")";
    return {};
}

std::optional<DecodedRoll> read_roll(const std::string& path, std::string& error)
{
    const auto bytes = read_file(path, error);
    if (!bytes) return std::nullopt;
    return decode_loadable(*bytes, error);
}

}  // namespace engine
