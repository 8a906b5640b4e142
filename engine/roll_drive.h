#pragma once
// A roll file at any host path, made reachable by the emulated DOS for the program's own load:
// its directory becomes a drive (the drive already mapped to it, or the first letter from D:
// that is free), and the file is found there under its own name when that is a plain 8.3 name
// shared by no other file of the directory whatever the case, else under a short alias
// ("MYSONG~1.ROL") that the drive lists and opens, and a save through it replaces.
#include <optional>
#include <string>

#include "platform/drives.h"

namespace engine {

// The name to type at the program's "Roll:" prompt ("D:SONG.ROL"), or nullopt with `error` set
// (the file's directory cannot be listed, or no drive letter is free).
std::optional<std::string> place_roll(platform::Drives& drives, const std::string& path, std::string& error);

}  // namespace engine
