#include "platform/drives.h"

namespace platform {

bool Drives::map(char letter, const std::string& dir)
{
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return false;
    dirs_[static_cast<std::size_t>(letter - 'A')] = dir;
    return true;
}

const std::string* Drives::dir(int drive) const
{
    if (drive < 0 || drive >= COUNT || !dirs_[static_cast<std::size_t>(drive)]) return nullptr;
    return &*dirs_[static_cast<std::size_t>(drive)];
}

} // namespace platform
