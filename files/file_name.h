#pragma once
// The roll's file name on row 12, its check, and the directory listing in the roll window.
#include "base/program.h"

namespace velmaro {

inline constexpr char NAME_EXTRA_CHARS[] = "#$%&'(){}!@^_-~`";
inline constexpr char DRIVE_LETTERS[] = "ABCDEF";

// 0 with roll_name on name_field when a name is accepted; 1 when none was given or it was bad.
int ask_file_name(Program& p);
// 0 if acceptable, else the position (from 1) of the character to rest the cursor on.
int check_file_name(const char* name);
void list_directory(Program& p);

}  // namespace velmaro
