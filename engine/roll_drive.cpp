/*
 * Gives a host file a path that the emulated DOS can open, a drive letter and an 8.3 name. The
 * file's directory keeps the drive it is already mapped to, or takes a free one. The directory's
 * other names then decide whether the file's own short name will do or an alias must be made. The
 * drives are changed only after every check that can return an error, so such a return leaves them
 * as they were.
 */
#include "engine/roll_drive.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/dos.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

std::string upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The characters of `text` that a DOS name may hold, in upper case, at most `limit` of them.
std::string name_chars(const std::string& text, std::size_t limit)
{
    std::string out;
    for (char c : text) {
        const std::string one(1, c);
        if (out.size() < limit && !platform::dos_short_name(one).empty()) out += upper(one);
    }
    return out;
}

// A short name for `host_name` that no name of `taken` (upper case) is: NAME~N.EXT.
std::string make_alias(const std::string& host_name, const std::vector<std::string>& taken)
{
    const auto dot = host_name.find_last_of('.');
    std::string stem = name_chars(host_name.substr(0, dot), 6);
    const std::string ext = dot == std::string::npos ? "" : name_chars(host_name.substr(dot + 1), 3);
    if (stem.empty()) stem = "ROLL";
    for (int n = 1;; ++n) {
        // Appended, not "~" + ...: GCC 12 takes that for an overlapping copy (-Wrestrict).
        std::string tail = "~";
        tail += std::to_string(n);
        // The stem gives way as the number grows, so that both fit in 8 characters: Nocturne.roll
        // becomes NOCTUR~1.ROL, and at the tenth try NOCTU~10.ROL.
        const std::string name = stem.substr(0, 8 - tail.size()) + tail + (ext.empty() ? "" : "." + ext);
        if (std::find(taken.begin(), taken.end(), name) == taken.end()) return name;
    }
}

bool same_directory(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // With an error code given, a directory that cannot be examined compares as different instead
    // of throwing.
    return fs::equivalent(a, b, ec);
}

}  // namespace

std::optional<std::string> place_roll(platform::Drives& drives, const std::string& path, std::string& error)
{
    const fs::path file(path);
    const std::string dir = file.has_parent_path() ? file.parent_path().string() : ".";
    const std::string host_name = file.filename().string();

    int drive = -1;
    // A directory mapped already is used again, so its files share one letter.
    for (int d = 0; d < platform::Drives::COUNT && drive < 0; ++d)
        if (const std::string* mapped = drives.dir(d); mapped && same_directory(*mapped, dir)) drive = d;
    for (int d = 3; d < platform::Drives::COUNT && drive < 0; ++d)  // D: onwards
        if (!drives.dir(d)) drive = d;
    if (drive < 0) {
        error = "no drive letter is free for its directory";
        return std::nullopt;
    }

    std::error_code ec;
    std::vector<std::string> taken;  // the 8.3 names of the directory's other files
    bool shared = false;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string other = entry.path().filename().string();
        if (other == host_name) continue;
        const std::string short_name = platform::dos_short_name(other);
        if (short_name.empty()) continue;
        taken.push_back(short_name);
        // Another file with the same short name would make the plain name ambiguous, so an alias
        // is then needed.
        shared = shared || short_name == platform::dos_short_name(host_name);
    }
    // A directory that cannot be opened gives a loop of no turns, so the error shows only here.
    if (ec) {
        error = ec.message();
        return std::nullopt;
    }
    // Aliases given out earlier on this drive are not in the directory listing, yet a new one must
    // differ from them too.
    for (const auto& alias : drives.aliases())
        if (alias.drive == drive) taken.push_back(alias.short_name);

    const char letter = static_cast<char>('A' + drive);
    if (!drives.dir(drive)) drives.map(letter, dir);
    std::string name = platform::dos_short_name(host_name);
    if (name.empty() || shared) {
        name = make_alias(host_name, taken);
        drives.add_alias(letter, name, host_name);
    }
    return std::string(1, letter) + ":" + name;
}

}  // namespace engine
