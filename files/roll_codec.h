#pragma once
// The bytes of a roll file, with no file and no program behind them: a 24-byte header
// (composer, date, tempo, key), one 4-byte record per event, the end record 0, 0, 0, 26.
// Numbers are little-endian. The program's load and save and every command use these.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/notation.h"

namespace velmaro {

struct FieldLayout {
    std::size_t offset;
    std::size_t size;
};
inline constexpr FieldLayout COMPOSER_FIELD{0, 11};  // up to 10 characters and a zero byte
inline constexpr FieldLayout DATE_FIELD{11, 9};      // up to 8 characters and a zero byte
inline constexpr FieldLayout TEMPO_FIELD{20, 2};     // unsigned
inline constexpr FieldLayout KEY_FIELD{22, 2};       // signed: the roll key's semitone, C = 0
inline constexpr std::size_t HEADER_BYTES = 24;
inline constexpr std::size_t RECORD_BYTES = 4;  // note, dynamics, time, octave key
inline constexpr std::uint8_t END_RECORD[RECORD_BYTES] = {0, 0, 0, 26};

// The header's fields as the file holds them (the text fields whole, tails included).
struct RollHeader {
    std::array<char, COMPOSER_FIELD.size> composer = {};
    std::array<char, DATE_FIELD.size> date = {};
    std::uint16_t tempo = 0;
    std::int16_t key = 0;
};

void encode_header(const RollHeader& header, std::span<std::uint8_t, HEADER_BYTES> out);
std::uint16_t decode_tempo(const std::uint8_t bytes[TEMPO_FIELD.size]);
std::int16_t decode_key(const std::uint8_t bytes[KEY_FIELD.size]);
// The tempo that a load takes from the stored one: brought into the range 50 to 990.
std::uint16_t loaded_tempo(std::uint16_t stored);
// A text field's text as the program holds it: up to its first zero byte, and never its last
// byte, which a field read from a file may hold in place of the zero.
std::string field_text(std::span<const char> field);

// What a read of one record found, given the `delivered` bytes (0 to RECORD_BYTES) it gave.
enum class RecordKind {
    End,      // nothing delivered, or a zero byte among what was: the roll is complete
    Event,    // four bytes, none of them zero
    Damaged,  // the file ends inside a record
};
RecordKind classify_record(const std::uint8_t* bytes, std::size_t delivered);
EventKeys decode_record(const std::uint8_t bytes[RECORD_BYTES]);
void encode_record(const EventKeys& keys, std::uint8_t out[RECORD_BYTES]);

// A whole file read as the program's load reads it.
struct DecodedRoll {
    enum class Damage { None, EndsInHeader, EndsInRecord };
    RollHeader header = {};
    int fields_read = 0;            // header fields read whole (0 to 4), in file order
    std::vector<EventKeys> events;  // the events read before the end or the damage
    bool end_record = false;        // the roll ended on a record holding a zero byte
    Damage damage = Damage::None;
    std::size_t damage_offset = 0;  // where the incomplete field or record starts
};
DecodedRoll decode_roll(std::span<const std::uint8_t> bytes);

// The bytes the program's save writes: header, records, end record.
std::vector<std::uint8_t> encode_roll(const RollHeader& header, std::span<const EventKeys> events);

}  // namespace velmaro
