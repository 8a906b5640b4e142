/*
 * Converts between the bytes of a roll file and its header and events, keeping no state between
 * calls. decode_roll takes the header fields in file order, then lets classify_record decide for
 * each record whether to go on, finish or report damage; whatever was read before the damage stays
 * in the result. encode_roll lays out the same format in one buffer.
 */
#include "files/roll_codec.h"

#include <algorithm>
#include <cstring>

#include "base/notation.h"

namespace velmaro {
namespace {

// Low byte first: 990 is 0x03DE and is stored as 222, 3.
void put_u16(std::span<std::uint8_t, 2> out, std::uint16_t value)
{
    out[0] = static_cast<std::uint8_t>(value & 0xFF);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t get_u16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }

}  // namespace

// The four fields (11 + 9 + 2 + 2) fill all 24 bytes, so nothing in `out` keeps an older value.
void encode_header(const RollHeader& header, std::span<std::uint8_t, HEADER_BYTES> out)
{
    std::copy(header.composer.begin(), header.composer.end(),
              out.subspan<COMPOSER_FIELD.offset, COMPOSER_FIELD.size>().begin());
    std::copy(header.date.begin(), header.date.end(), out.subspan<DATE_FIELD.offset, DATE_FIELD.size>().begin());
    put_u16(out.subspan<TEMPO_FIELD.offset, TEMPO_FIELD.size>(), header.tempo);
    put_u16(out.subspan<KEY_FIELD.offset, KEY_FIELD.size>(), static_cast<std::uint16_t>(header.key));
}

std::uint16_t decode_tempo(const std::uint8_t bytes[TEMPO_FIELD.size]) { return get_u16(bytes); }

// The cast restores the sign: the bytes 255, 255 give 0xFFFF, which is key -1.
std::int16_t decode_key(const std::uint8_t bytes[KEY_FIELD.size]) { return static_cast<std::int16_t>(get_u16(bytes)); }

// decode_roll does not apply this; its header keeps the tempo as stored, so a stored 0 stays 0
// there but loads as 50.
std::uint16_t loaded_tempo(std::uint16_t stored) { return std::clamp(stored, TEMPO_MIN, TEMPO_MAX); }

std::string field_text(std::span<const char> field)
{
    // The last byte is the text's terminator even when the file holds another character there.
    const auto text = field.first(field.empty() ? 0 : field.size() - 1);
    const auto end = std::find(text.begin(), text.end(), '\0');
    return std::string(text.begin(), end);
}

RecordKind classify_record(const std::uint8_t* bytes, std::size_t delivered)
{
    // The zero test comes before the length test, so a short tail such as 65, 0 ends the roll,
    // while 65, 66 is damage.
    if (delivered == 0 || std::memchr(bytes, 0, delivered)) return RecordKind::End;
    return delivered == RECORD_BYTES ? RecordKind::Event : RecordKind::Damaged;
}

EventKeys decode_record(const std::uint8_t bytes[RECORD_BYTES])
{
    return EventKeys{bytes[0], bytes[1], bytes[2], bytes[3]};
}

// None of the four keys may be zero, or a reader would take the record for the end of the roll.
void encode_record(const EventKeys& keys, std::uint8_t out[RECORD_BYTES])
{
    out[0] = keys.note_char;
    out[1] = keys.dynamics_char;
    out[2] = keys.time_char;
    out[3] = keys.octave_char;
}

DecodedRoll decode_roll(std::span<const std::uint8_t> bytes)
{
    DecodedRoll roll;
    // Each header field takes what the file holds of it, even when the file ends inside it.
    const auto take = [&](const FieldLayout& field, void* into) {
        // The comparison comes first because the unsigned subtraction would wrap for a file that
        // ends before the field. With 15 bytes, the date at offset 11 gets 4 of its 9.
        const std::size_t have = bytes.size() > field.offset ? std::min(field.size, bytes.size() - field.offset) : 0;
        if (have > 0) std::memcpy(into, bytes.data() + field.offset, have);
        if (have == field.size) {
            ++roll.fields_read;
            return true;
        }
        roll.damage = DecodedRoll::Damage::EndsInHeader;
        roll.damage_offset = field.offset;
        return false;
    };
    std::uint8_t number[2] = {};
    if (!take(COMPOSER_FIELD, roll.header.composer.data()) || !take(DATE_FIELD, roll.header.date.data())) return roll;
    if (!take(TEMPO_FIELD, number)) return roll;
    roll.header.tempo = decode_tempo(number);
    if (!take(KEY_FIELD, number)) return roll;
    roll.header.key = decode_key(number);

    // All four fields were whole, so the size is at least HEADER_BYTES and the subtraction cannot
    // wrap.
    roll.events.reserve((bytes.size() - HEADER_BYTES) / RECORD_BYTES);
    for (std::size_t at = HEADER_BYTES;; at += RECORD_BYTES) {
        // `at` never passes the end: fewer than four bytes delivered is either End or Damaged, and
        // both return. Bytes behind an end record are not looked at.
        const std::size_t delivered = std::min(RECORD_BYTES, bytes.size() - at);
        switch (classify_record(bytes.data() + at, delivered)) {
        // A file that stops exactly after a whole record is complete too, but leaves end_record
        // false.
        case RecordKind::End: roll.end_record = delivered > 0; return roll;
        case RecordKind::Damaged:
            roll.damage = DecodedRoll::Damage::EndsInRecord;
            roll.damage_offset = at;
            return roll;
        case RecordKind::Event: roll.events.push_back(decode_record(bytes.data() + at)); break;
        }
    }
}

std::vector<std::uint8_t> encode_roll(const RollHeader& header, std::span<const EventKeys> events)
{
    // The extra record is for the end mark: two events take 24 + 4 * 3 = 36 bytes.
    std::vector<std::uint8_t> out(HEADER_BYTES + RECORD_BYTES * (events.size() + 1));
    encode_header(header, std::span<std::uint8_t, HEADER_BYTES>(out.data(), HEADER_BYTES));
    std::uint8_t* at = out.data() + HEADER_BYTES;
    for (const EventKeys& keys : events) {
        encode_record(keys, at);
        at += RECORD_BYTES;
    }
    std::memcpy(at, END_RECORD, RECORD_BYTES);
    return out;
}

}  // namespace velmaro
