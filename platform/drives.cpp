/*
 * Keeps a host directory for each DOS drive and a list of alias names, both keyed by drive index.
 */
#include "platform/drives.h"

namespace platform {

namespace {

int drive_of(char letter)
{
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    // 'c' has become 'C' and gives 2; '1' gives -1.
    return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

}  // namespace

bool Drives::map(char letter, const std::string& dir)
{
    const int drive = drive_of(letter);
    if (drive < 0) return false;
    // Mapping a letter again changes the string that earlier dir() pointers refer to.
    dirs_[static_cast<std::size_t>(drive)] = dir;
    return true;
}

bool Drives::add_alias(char letter, const std::string& short_name, const std::string& host_name)
{
    const int drive = drive_of(letter);
    if (drive < 0) return false;
    // Stored as given, even when the drive has no directory yet.
    aliases_.push_back(Alias{drive, short_name, host_name});
    return true;
}

const std::string* Drives::dir(int drive) const
{
    if (drive < 0 || drive >= COUNT || !dirs_[static_cast<std::size_t>(drive)]) return nullptr;
    return &*dirs_[static_cast<std::size_t>(drive)];
}

}  // namespace platform
