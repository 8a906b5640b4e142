#include "app/midi_file.h"

#include <smf.h>

#include "app/output_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace app {
namespace {

constexpr std::uint8_t META = 0xFF;
constexpr std::uint8_t META_TEXT = 0x01;
constexpr std::uint8_t META_TRACK_NAME = 0x03;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
constexpr std::uint8_t META_TEMPO = 0x51;
constexpr std::uint8_t META_KEY_SIGNATURE = 0x59;
constexpr std::uint8_t META_SEQUENCER = 0x7F;
// The largest delta time a file can hold (four bytes of seven bits).
constexpr std::int64_t MAX_DELTA = 0x0FFFFFFF;

// libsmf speaks through GLib's log; what it says while it reads or writes is kept here and
// becomes the cause of a failure, never a line of its own on stderr.
class QuietLog {
public:
    QuietLog() { previous_ = g_log_set_default_handler(keep, &said_); }
    ~QuietLog() { g_log_set_default_handler(previous_, nullptr); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;
    const std::string& said() const { return said_; }

private:
    static void keep(const gchar*, GLogLevelFlags, const gchar* message, gpointer data)
    {
        auto* said = static_cast<std::string*>(data);
        if (said->empty() && message) *said = message;
    }
    GLogFunc previous_ = nullptr;
    std::string said_;
};

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};
using Smf = std::unique_ptr<smf_t, SmfDeleter>;

std::string at_byte(std::size_t offset) { return " at byte " + std::to_string(offset); }

// Reads the variable-length number at `pos` within [pos, end); false when it does not end within
// four bytes or before `end`.
bool read_number(std::span<const std::uint8_t> bytes, std::size_t& pos, std::size_t end, std::int64_t& value,
                 bool& too_long)
{
    value = 0;
    too_long = false;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end) return false;
        const std::uint8_t b = bytes[pos++];
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) return true;
    }
    too_long = true;
    return false;
}

std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t pos, int count)
{
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | bytes[pos + static_cast<std::size_t>(i)];
    return v;
}

void put_number(std::vector<std::uint8_t>& out, std::int64_t value)
{
    std::uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value > 0 && n < 5);
    while (n > 1) out.push_back(static_cast<std::uint8_t>(bytes[--n] | 0x80));
    out.push_back(bytes[0]);
}

// libsmf reads a meta event's length as one byte, and trips on escaped (F7) events: it is given
// only the events that import reads (channel messages; texts, the track name, tempo, key
// signature, sequencer-specific data, the end of the track, each of at most 127 bytes), the time
// of the others added to the next event's.
constexpr std::int64_t LIBSMF_META_LIMIT = 127;

bool read_by_libsmf(int meta_type, std::int64_t length)
{
    switch (meta_type) {
    case META_TEXT:
    case META_TRACK_NAME:
    case META_END_OF_TRACK:
    case META_TEMPO:
    case META_KEY_SIGNATURE:
    case META_SEQUENCER: return length <= LIBSMF_META_LIMIT;
    default: return false;  // system exclusive (-1) and the other meta events
    }
}

// The events of one track chunk, [pos, end), checked as libsmf will read them; what libsmf is
// to read of them appended to `out`.
std::string check_track(std::span<const std::uint8_t> bytes, std::size_t pos, std::size_t end,
                        std::vector<std::uint8_t>& out)
{
    int running = 0;  // the status that data bytes continue, 0 for none
    std::int64_t time = 0;
    std::int64_t skipped = 0;  // the delta time of the events left out since the last one kept
    bool ended = false;
    while (pos < end) {
        if (ended) return "events after the end of a track" + at_byte(pos);
        const std::size_t event_at = pos;
        std::int64_t delta = 0;
        bool too_long = false;
        if (!read_number(bytes, pos, end, delta, too_long))
            return too_long ? "huge delta time (more than four bytes)" + at_byte(event_at)
                            : "truncated event" + at_byte(event_at);
        time += delta;
        if (time > INT_MAX) return "huge delta time (the track lasts over 2^31 ticks)" + at_byte(event_at);
        if (pos >= end) return "truncated event" + at_byte(event_at);
        const std::size_t body_at = pos;
        const std::size_t status_at = pos;
        int status = bytes[pos];
        if (status < 0x80) {
            if (running == 0) return "running status with no status before it" + at_byte(status_at);
            status = running;
        } else {
            ++pos;
        }
        if (status < 0xF0) {
            running = status;
            const int kind = status & 0xF0;
            const std::size_t data = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (end - pos < data) return "truncated event" + at_byte(event_at);
            for (std::size_t i = 0; i < data; ++i)
                if (bytes[pos + i] >= 0x80) return "a status byte inside an event's data" + at_byte(pos + i);
            pos += data;
            put_number(out, delta + skipped);
            skipped = 0;
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body_at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(pos));
            continue;
        }
        running = 0;  // system exclusive and meta events cancel the running status
        int type = -1;
        if (status == META) {
            if (pos >= end) return "truncated event" + at_byte(event_at);
            type = bytes[pos++];
            if (type >= 0x80) return "bad meta event type" + at_byte(pos - 1);
        } else if (status != 0xF0 && status != 0xF7) {
            return "a system message inside a track" + at_byte(status_at);
        }
        std::int64_t length = 0;
        const std::size_t length_at = pos;
        if (!read_number(bytes, pos, end, length, too_long))
            return too_long ? "bad event length" + at_byte(length_at) : "truncated event" + at_byte(event_at);
        if (length > static_cast<std::int64_t>(end - pos)) return "truncated event" + at_byte(event_at);
        const auto expect = [&](std::int64_t wanted, const char* what) -> std::string {
            if (length == wanted) return {};
            return std::string("bad ") + what + " event (" + std::to_string(length) + " bytes)" + at_byte(event_at);
        };
        std::string bad;
        if (type == META_END_OF_TRACK) bad = expect(0, "end-of-track");
        if (type == META_TEMPO) bad = expect(3, "tempo");
        if (type == META_KEY_SIGNATURE) bad = expect(2, "key signature");
        if (type == 0x58) bad = expect(4, "time signature");
        if (type == 0x54) bad = expect(5, "SMPTE offset");
        if (type == 0x00 && length != 0) bad = expect(2, "sequence number");
        if (type == 0x20) bad = expect(1, "channel prefix");
        if (!bad.empty()) return bad;
        if (type == META_TEMPO && big_endian(bytes, pos, 3) == 0) return "a tempo of zero" + at_byte(event_at);
        if (type == META_KEY_SIGNATURE) {
            const auto sharps = static_cast<std::int8_t>(bytes[pos]);
            if (sharps < -7 || sharps > 7 || bytes[pos + 1] > 1) return "bad key signature" + at_byte(event_at);
        }
        if (type == META_END_OF_TRACK) ended = true;
        pos += static_cast<std::size_t>(length);
        if (!read_by_libsmf(type, length)) {
            skipped += delta;
            continue;
        }
        put_number(out, delta + skipped);
        skipped = 0;
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body_at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    if (!ended) return "a track without its end-of-track event";
    return {};
}

int meta_type(const smf_event_t* e)
{
    return e->midi_buffer_length >= 2 && e->midi_buffer[0] == META ? e->midi_buffer[1] : -1;
}

// A meta event's data bytes (after its type and length).
std::span<const std::uint8_t> meta_data(const smf_event_t* e)
{
    const std::span<const std::uint8_t> all(e->midi_buffer, static_cast<std::size_t>(e->midi_buffer_length));
    std::size_t pos = 2;
    std::int64_t length = 0;
    bool too_long = false;
    if (!read_number(all, pos, all.size(), length, too_long)) return {};
    if (length > static_cast<std::int64_t>(all.size() - pos)) return {};
    return all.subspan(pos, static_cast<std::size_t>(length));
}

std::string text_of(std::span<const std::uint8_t> data) { return std::string(data.begin(), data.end()); }

bool add(smf_track_t* track, smf_event_t* event, std::int64_t tick, std::string& error)
{
    if (!event) {
        error = "libsmf could not make an event";
        return false;
    }
    smf_track_add_event_pulses(track, event, static_cast<int>(tick));
    return true;
}

smf_event_t* meta_event(std::uint8_t type, std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> bytes = {META, type};
    std::uint8_t length[4];
    int n = 0;
    for (std::size_t left = data.size(); n == 0 || left > 0; left >>= 7)
        length[n++] = static_cast<std::uint8_t>(left & 0x7F);
    while (n > 1) bytes.push_back(static_cast<std::uint8_t>(length[--n] | 0x80));
    bytes.push_back(length[0]);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return smf_event_new_from_pointer(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

bool write_midi(const MidiSongOut& song, const std::string& path, std::string& error)
{
    for (const MidiNoteOut& n : song.notes) {
        if (n.start_tick < 0 || n.end_tick < n.start_tick || n.end_tick > song.end_tick || n.note < 0 || n.note > 127 ||
            n.velocity < 1 || n.velocity > 127) {
            error = "a note that a MIDI file cannot hold";
            return false;
        }
    }
    if (song.end_tick > INT_MAX || song.division < 1 || song.division > 0x7FFF) {
        error = "too long for a MIDI file";
        return false;
    }
    QuietLog log;
    Smf smf(smf_new());
    if (!smf || smf_set_ppqn(smf.get(), song.division) != 0) {
        error = "libsmf could not start a file";
        return false;
    }
    smf_track_t* track = smf_track_new();
    if (!track) {
        error = "libsmf could not start a track";
        return false;
    }
    smf_add_track(smf.get(), track);
    std::vector<smf_event_t*> at_start;
    if (!song.track_name.empty()) at_start.push_back(smf_event_new_textual(META_TRACK_NAME, song.track_name.c_str()));
    for (const std::string& text : song.texts) at_start.push_back(smf_event_new_textual(META_TEXT, text.c_str()));
    const auto t = static_cast<std::uint32_t>(song.tempo_us);
    const std::uint8_t tempo[] = {static_cast<std::uint8_t>(t >> 16), static_cast<std::uint8_t>(t >> 8),
                                  static_cast<std::uint8_t>(t)};
    at_start.push_back(meta_event(META_TEMPO, tempo));
    const std::uint8_t key[] = {static_cast<std::uint8_t>(static_cast<std::int8_t>(song.key_sharps)), 0};
    at_start.push_back(meta_event(META_KEY_SIGNATURE, key));
    for (const auto& data : song.sequencer_data) {
        if (data.size() > static_cast<std::size_t>(LIBSMF_META_LIMIT)) {
            error = "a meta event too long for libsmf";
            return false;
        }
        at_start.push_back(meta_event(META_SEQUENCER, data));
    }
    for (smf_event_t* e : at_start)
        if (!add(track, e, 0, error)) return false;

    // Each note's end before the next one's start, so that a note repeated at once is two notes.
    std::int64_t last = 0;
    for (const MidiNoteOut& n : song.notes) {
        if (n.start_tick - last > MAX_DELTA || n.end_tick - n.start_tick > MAX_DELTA) {
            error = "too long for a MIDI file (a delta time over 2^28 ticks)";
            return false;
        }
        const auto note = static_cast<int>(n.note), velocity = static_cast<int>(n.velocity);
        if (!add(track, smf_event_new_from_bytes(0x90, note, velocity), n.start_tick, error)) return false;
        if (!add(track, smf_event_new_from_bytes(0x80, note, 64), n.end_tick, error)) return false;
        last = n.end_tick;
    }
    if (song.end_tick - last > MAX_DELTA) {
        error = "too long for a MIDI file (a delta time over 2^28 ticks)";
        return false;
    }
    if (smf_track_add_eot_pulses(track, static_cast<int>(song.end_tick)) != 0) {
        error = "libsmf could not end the track";
        return false;
    }

    OutputFile file(path);
    if (!file.ok()) {
        error = file.error();
        return false;
    }
    errno = 0;
    if (smf_save(smf.get(), file.temp_path().c_str()) != 0) {
        error = !log.said().empty() ? log.said() : errno ? std::strerror(errno) : "libsmf could not write it";
        return false;
    }
    if (!file.commit()) {
        error = file.error();
        return false;
    }
    return true;
}

std::string check_midi(std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t> kept;
    return check_midi(bytes, kept);
}

std::string check_midi(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& kept)
{
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0) return "not a MIDI file";
    if (bytes.size() < 14) return "truncated header";
    const std::uint32_t header_length = big_endian(bytes, 4, 4);
    if (header_length < 6) return "bad header (" + std::to_string(header_length) + " bytes long)";
    if (header_length > bytes.size() - 8) return "truncated header";
    const std::uint32_t format = big_endian(bytes, 8, 2);
    const std::uint32_t tracks = big_endian(bytes, 10, 2);
    const std::uint32_t division = big_endian(bytes, 12, 2);
    if (format == 2) return "a type 2 file (independent patterns), which has no single time line";
    if (format > 2) return "bad header (format " + std::to_string(format) + ")";
    if (division & 0x8000) return "SMPTE time division (only ticks per quarter note are read)";
    if (division == 0) return "bad header (zero ticks per quarter note)";
    if (tracks == 0) return "bad header (no tracks)";
    if (format == 0 && tracks != 1) return "bad header (a type 0 file of " + std::to_string(tracks) + " tracks)";

    // What libsmf reads: a header of six bytes and the promised tracks, nothing else.
    kept.assign(bytes.begin(), bytes.begin() + 14);
    kept[4] = kept[5] = kept[6] = 0;
    kept[7] = 6;
    std::size_t pos = 8 + header_length;
    std::uint32_t found = 0;
    while (found < tracks) {
        if (pos >= bytes.size())
            return "truncated file (" + std::to_string(found) + " of " + std::to_string(tracks) + " tracks)";
        if (bytes.size() - pos < 8) return "truncated chunk" + at_byte(pos);
        const std::uint32_t length = big_endian(bytes, pos + 4, 4);
        if (length > bytes.size() - pos - 8) return "truncated chunk" + at_byte(pos);
        const bool track = std::memcmp(bytes.data() + pos, "MTrk", 4) == 0;
        if (!track) {
            for (std::size_t i = 0; i < 4; ++i) {
                const std::uint8_t c = bytes[pos + i];
                if (c < 0x20 || c > 0x7E) return "bad chunk" + at_byte(pos);
            }
        }
        if (track) {
            std::vector<std::uint8_t> events;
            const std::string bad = check_track(bytes, pos + 8, pos + 8 + length, events);
            if (!bad.empty()) return bad + " (track " + std::to_string(found + 1) + ")";
            const auto size = static_cast<std::uint32_t>(events.size());
            kept.insert(kept.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(size >> 24),
                                     static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                                     static_cast<std::uint8_t>(size)});
            kept.insert(kept.end(), events.begin(), events.end());
            ++found;
        }
        pos += 8 + length;
    }
    return {};
}

std::optional<MidiContents> read_midi(std::span<const std::uint8_t> bytes, std::string& error)
{
    std::vector<std::uint8_t> kept;
    error = check_midi(bytes, kept);
    if (!error.empty()) return std::nullopt;
    if (kept.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "too large";
        return std::nullopt;
    }
    QuietLog log;
    // The chunks after the tracks that the header promises are never read.
    Smf smf(smf_load_from_memory(kept.data(), static_cast<int>(kept.size())));
    if (!smf) {
        error = log.said().empty() ? "libsmf could not read it" : "libsmf: " + log.said();
        return std::nullopt;
    }
    MidiContents out;
    out.format = smf->format;
    out.division = smf->ppqn;
    for (int number = 1; number <= smf->number_of_tracks; ++number) {
        smf_track_t* track = smf_get_track_by_number(smf.get(), number);
        if (!track) break;
        MidiTrackIn in;
        // Notes still sounding, per channel and note number: their index in in.notes.
        struct Sounding {
            std::vector<std::size_t> notes;
            std::size_t ended = 0;  // notes[0, ended) have ended
        };
        std::vector<Sounding> sounding(16 * 128);
        for (int i = 1; i <= track->number_of_events; ++i) {
            const smf_event_t* e = smf_track_get_event_by_number(track, i);
            if (!e || e->midi_buffer_length < 1) continue;
            const std::uint8_t status = e->midi_buffer[0];
            in.end_s = std::max(in.end_s, e->time_seconds);
            const int type = meta_type(e);
            if (type >= 0) {
                const auto data = meta_data(e);
                if (type == META_TEMPO && data.size() == 3 && !out.first_tempo_us)
                    out.first_tempo_us = static_cast<int>(big_endian(data, 0, 3));
                if (type == META_KEY_SIGNATURE && data.size() == 2 && !out.key_sharps) {
                    out.key_sharps = static_cast<std::int8_t>(data[0]);
                    out.key_minor = data[1] == 1;
                }
                if (type == META_TEXT) out.texts.push_back(text_of(data));
                if (type == META_TRACK_NAME && in.name.empty()) in.name = text_of(data);
                if (type == META_SEQUENCER) in.sequencer_data.emplace_back(data.begin(), data.end());
                continue;
            }
            const int kind = status & 0xF0;
            if ((kind != 0x80 && kind != 0x90) || e->midi_buffer_length < 3) continue;
            const int note = e->midi_buffer[1] & 0x7F;
            const int velocity = e->midi_buffer[2] & 0x7F;
            auto& open = sounding[static_cast<std::size_t>((status & 0x0F) * 128 + note)];
            if (kind == 0x90 && velocity > 0) {
                open.notes.push_back(in.notes.size());
                in.notes.push_back({e->time_seconds, e->time_seconds, note, velocity, status & 0x0F, e->time_pulses});
            } else if (open.ended < open.notes.size()) {  // the earliest of the notes still sounding ends
                in.notes[open.notes[open.ended++]].end_s = e->time_seconds;
            }
        }
        // A note never ended lasts to the end of its track.
        for (const Sounding& open : sounding)
            for (std::size_t i = open.ended; i < open.notes.size(); ++i) in.notes[open.notes[i]].end_s = in.end_s;
        out.tracks.push_back(std::move(in));
    }
    return out;
}

}  // namespace app
