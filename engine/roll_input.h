#pragma once
// What a command reads: a roll file (or a MIDI file) at any path, or "-" for standard input;
// whole, bounded, or the one-line cause it cannot be.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/roll_event.h"
#include "files/roll_codec.h"

namespace engine {

// The longest roll file the program can load whole: the header, as many events as it holds,
// the end record.
inline constexpr std::size_t MAX_ROLL_FILE_BYTES =
    velmaro::HEADER_BYTES + velmaro::RECORD_BYTES * (velmaro::EventPool::DEFAULT_LIMIT + 1);
// The longest MIDI file a command reads (ten times the longest roll's MIDI file, and more).
inline constexpr std::size_t MAX_MIDI_FILE_BYTES = std::size_t{64} << 20;

struct InputKind {
    const char* noun;       // "roll file"
    std::size_t max_bytes;  // a longer input is refused
    // Why an input is too long, from its first max_bytes + 1 bytes; null: it is not read.
    std::string (*why_too_long)(const std::vector<std::uint8_t>& first_bytes) = nullptr;
};
// A roll that is too long: how the program's load fails on it.
std::string why_roll_too_long(const std::vector<std::uint8_t>& first_bytes);
inline constexpr InputKind ROLL_FILE{"roll file", MAX_ROLL_FILE_BYTES, why_roll_too_long};
inline constexpr InputKind MIDI_FILE{"MIDI file", MAX_MIDI_FILE_BYTES};

// The name that errors give to an input: "standard input" for "-", else the path.
std::string input_name(const std::string& path);

// The bytes of the regular file at `path` (a link is followed) or of standard input for "-",
// or nullopt and `error`: missing, unreadable, not a regular file (a directory, a named pipe, a
// device), or longer than `kind` can be. At most one byte past the bound is ever read.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path, std::string& error,
                                                   const InputKind& kind = ROLL_FILE);
// What the program's load says of a damaged roll, in words, with where the damage is; empty
// for a roll that loads.
std::string damage_words(const velmaro::DecodedRoll& roll);
// What a command says of a roll that loads but holds no event: the program's " No Roll! ".
inline constexpr const char* EMPTY_ROLL = "the roll is empty (No Roll!)";
// Decoded: nullopt and `error` for bytes that do not load.
std::optional<velmaro::DecodedRoll> decode_loadable(const std::vector<std::uint8_t>& bytes, std::string& error);
// Why `bytes` that come from elsewhere (an upload) are no roll file, in words; empty for a roll that
// the program loads whole. A roll has its whole header, fields of text (no control codes before
// their end), a key of the program's (-1 to 12), whole event records, and at most `event_limit`
// events (the program's memory for a roll: a start event and its notes).
std::string not_a_roll(std::span<const std::uint8_t> bytes, std::size_t event_limit);
// Read and decoded: nullopt and `error` for a file that cannot be read or does not load.
std::optional<velmaro::DecodedRoll> read_roll(const std::string& path, std::string& error);

}  // namespace engine
