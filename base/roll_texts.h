#pragma once
// The built-in texts of a roll that has not been named, signed or dated.

namespace velmaro {

inline constexpr char UNNAMED_ROLL[] = "(unnamed)     ";
inline constexpr char UNKNOWN_COMPOSER[] = "(unknown)";
inline constexpr char UNKNOWN_DATE[] = "(today)";

}  // namespace velmaro
