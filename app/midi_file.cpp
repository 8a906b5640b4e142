/*
 * Turns songs into Standard MIDI File bytes and such bytes back into tracks of timed notes. Both
 * directions rest on one walker: it checks the header, then each promised track chunk event by
 * event, and hands each event to a visitor. Checking uses a visitor that does nothing, while
 * reading walks the bytes twice, first to gather tempo changes and then to time the notes through
 * a map built from them. Writing builds the track in memory, wraps it in its header and chunk, and
 * puts the result through the same check before anything goes to disk. Errors travel as text,
 * where an empty string means success.
 */
#include "app/midi_file.h"

#include "app/output_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace app {
namespace {

// The status byte that opens a meta event; the META_ values below are the type byte that follows
// it.
constexpr std::uint8_t META = 0xFF;
constexpr std::uint8_t META_TEXT = 0x01;
constexpr std::uint8_t META_TRACK_NAME = 0x03;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
constexpr std::uint8_t META_TEMPO = 0x51;
constexpr std::uint8_t META_TIME_SIGNATURE = 0x58;
constexpr std::uint8_t META_KEY_SIGNATURE = 0x59;
constexpr std::uint8_t META_SEQUENCER = 0x7F;
// The largest delta time a file can hold (four bytes of seven bits).
constexpr std::int64_t MAX_DELTA = 0x0FFFFFFF;

// Offsets count from the first byte of the file, because the walkers pass the whole span along
// with absolute positions.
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
        // Seven bits arrive per byte, the high group first: 0x81 0x48 gives (1 << 7) | 0x48 = 200.
        // A clear top bit marks the last byte.
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) return true;
    }
    // Set only when four bytes in a row ask for another; running into `end` leaves it false, which
    // is how callers tell an oversized number from a truncated one.
    too_long = true;
    return false;
}

// Does no bounds check: the caller must know that `count` bytes, at most four, lie at `pos`. The
// bytes 0x01 0xE0 give 480.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t pos, int count)
{
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | bytes[pos + static_cast<std::size_t>(i)];
    return v;
}

// The inverse of read_number, for values of 0 or more. Groups come out lowest first and are pushed
// in reverse, with the top bit set on each but the last: 200 is split into 0x48 and 0x01 and
// written as 0x81 0x48.
void put_number(std::vector<std::uint8_t>& out, std::int64_t value)
{
    std::uint8_t bytes[5];
    int n = 0;
    // The body runs before the test so that zero still writes its one byte.
    do {
        bytes[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value > 0 && n < 5);
    while (n > 1) out.push_back(static_cast<std::uint8_t>(bytes[--n] | 0x80));
    out.push_back(bytes[0]);
}

// One event of a track as read: its time in ticks from the track's start, its status (running
// status resolved) and, for a meta event, its type; its data bytes after the status (and a meta
// or system exclusive event's type and length).
struct TrackEvent {
    std::int64_t tick = 0;
    int status = 0;
    // Stays -1 for channel and system exclusive events, so a visitor can compare it with a meta
    // type without looking at the status first.
    int meta_type = -1;
    // A view into the file's bytes, not a copy; a visitor that keeps the data must copy it.
    std::span<const std::uint8_t> data;
};

// The events of one track chunk, [pos, end), checked whole and each given to `visit` as it is
// read; the cause of the first fault, or empty.
template <typename Visit>
std::string walk_track(std::span<const std::uint8_t> bytes, std::size_t pos, std::size_t end, Visit&& visit)
{
    int running = 0;  // the status that data bytes continue, 0 for none
    std::int64_t time = 0;
    bool ended = false;
    while (pos < end) {
        // Tested at the top of the loop, so an end-of-track event is accepted only when it is the
        // last thing in the chunk.
        if (ended) return "events after the end of a track" + at_byte(pos);
        const std::size_t event_at = pos;
        std::int64_t delta = 0;
        bool too_long = false;
        if (!read_number(bytes, pos, end, delta, too_long))
            return too_long ? "huge delta time (more than four bytes)" + at_byte(event_at)
                            : "truncated event" + at_byte(event_at);
        time += delta;
        // One delta is under 2^28, so the 64-bit sum cannot overflow before this test stops it.
        if (time > INT_MAX) return "huge delta time (the track lasts over 2^31 ticks)" + at_byte(event_at);
        if (pos >= end) return "truncated event" + at_byte(event_at);
        const std::size_t status_at = pos;
        int status = bytes[pos];
        // A byte under 0x80 is already the first data byte of an event that reuses the last
        // status, so `pos` stays on it.
        if (status < 0x80) {
            if (running == 0) return "running status with no status before it" + at_byte(status_at);
            status = running;
        } else {
            ++pos;
        }
        if (status < 0xF0) {
            running = status;
            const int kind = status & 0xF0;
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte; the other
            // channel messages carry two.
            const std::size_t data = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (end - pos < data) return "truncated event" + at_byte(event_at);
            for (std::size_t i = 0; i < data; ++i)
                if (bytes[pos + i] >= 0x80) return "a status byte inside an event's data" + at_byte(pos + i);
            visit(TrackEvent{time, status, -1, bytes.subspan(pos, data)});
            pos += data;
            continue;
        }
        running = 0;  // system exclusive and meta events cancel the running status
        int type = -1;
        if (status == META) {
            if (pos >= end) return "truncated event" + at_byte(event_at);
            type = bytes[pos++];
            // With the type held under 0x80, it can't be mistaken for the -1 that marks other
            // events.
            if (type >= 0x80) return "bad meta event type" + at_byte(pos - 1);
        } else if (status != 0xF0 && status != 0xF7) {
            // Of the statuses from 0xF0 up, a track may hold only meta events and the two system
            // exclusive forms, 0xF0 and 0xF7.
            return "a system message inside a track" + at_byte(status_at);
        }
        std::int64_t length = 0;
        const std::size_t length_at = pos;
        if (!read_number(bytes, pos, end, length, too_long))
            return too_long ? "bad event length" + at_byte(length_at) : "truncated event" + at_byte(event_at);
        // Compared with the bytes left rather than by adding to `pos`; the subspan and the step
        // past the data below both depend on it.
        if (length > static_cast<std::int64_t>(end - pos)) return "truncated event" + at_byte(event_at);
        const auto expect = [&](std::int64_t wanted, const char* what) -> std::string {
            if (length == wanted) return {};
            return std::string("bad ") + what + " event (" + std::to_string(length) + " bytes)" + at_byte(event_at);
        };
        std::string bad;
        if (type == META_END_OF_TRACK) bad = expect(0, "end-of-track");
        if (type == META_TEMPO) bad = expect(3, "tempo");
        if (type == META_KEY_SIGNATURE) bad = expect(2, "key signature");
        if (type == META_TIME_SIGNATURE) bad = expect(4, "time signature");
        if (type == 0x54) bad = expect(5, "SMPTE offset");
        // A sequence number event may also be empty, so only other lengths are held to two bytes.
        if (type == 0x00 && length != 0) bad = expect(2, "sequence number");
        if (type == 0x20) bad = expect(1, "channel prefix");
        // Has to come before the value checks below, which read three tempo bytes and two key
        // bytes without testing the length again.
        if (!bad.empty()) return bad;
        if (type == META_TEMPO && big_endian(bytes, pos, 3) == 0) return "a tempo of zero" + at_byte(event_at);
        if (type == META_KEY_SIGNATURE) {
            // The count is a signed byte: 0xFD is -3, three flats.
            const auto sharps = static_cast<std::int8_t>(bytes[pos]);
            if (sharps < -7 || sharps > 7 || bytes[pos + 1] > 1) return "bad key signature" + at_byte(event_at);
        }
        if (type == META_END_OF_TRACK) ended = true;
        // The end-of-track event is visited too; read_midi takes the track's length from its time.
        visit(TrackEvent{time, status, type, bytes.subspan(pos, static_cast<std::size_t>(length))});
        pos += static_cast<std::size_t>(length);
    }
    if (!ended) return "a track without its end-of-track event";
    return {};
}

// The header and the tracks it promises, each checked whole and its events given to
// `visit(track, event)` (track from 0); the cause of the first fault, or empty. Chunks after the
// promised tracks are never read.
template <typename Visit>
std::string walk_file(std::span<const std::uint8_t> bytes, Visit&& visit)
{
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0) return "not a MIDI file";
    // Fourteen bytes are the 8 of the chunk's name and length plus the 6 of the shortest header;
    // the reads below and the subtraction of 8 need them.
    if (bytes.size() < 14) return "truncated header";
    const std::uint32_t header_length = big_endian(bytes, 4, 4);
    if (header_length < 6) return "bad header (" + std::to_string(header_length) + " bytes long)";
    if (header_length > bytes.size() - 8) return "truncated header";
    const std::uint32_t format = big_endian(bytes, 8, 2);
    const std::uint32_t tracks = big_endian(bytes, 10, 2);
    const std::uint32_t division = big_endian(bytes, 12, 2);
    if (format == 2) return "a type 2 file (independent patterns), which has no single time line";
    if (format > 2) return "bad header (format " + std::to_string(format) + ")";
    // The top bit of the division selects SMPTE time. Once it and zero are refused, the division
    // is 1 to 32767 and TempoMap can divide by it.
    if (division & 0x8000) return "SMPTE time division (only ticks per quarter note are read)";
    if (division == 0) return "bad header (zero ticks per quarter note)";
    if (tracks == 0) return "bad header (no tracks)";
    if (format == 0 && tracks != 1) return "bad header (a type 0 file of " + std::to_string(tracks) + " tracks)";
    // A header longer than 6 bytes is accepted, and its extra bytes are skipped here.
    std::size_t pos = 8 + header_length;
    std::uint32_t found = 0;
    // Only MTrk chunks count towards the promised number; others are stepped over once their
    // four-letter name proves printable.
    while (found < tracks) {
        if (pos >= bytes.size())
            return "truncated file (" + std::to_string(found) + " of " + std::to_string(tracks) + " tracks)";
        if (bytes.size() - pos < 8) return "truncated chunk" + at_byte(pos);
        const std::uint32_t length = big_endian(bytes, pos + 4, 4);
        // The subtraction can't wrap, as at least 8 bytes are known to be left; the step to the
        // next chunk relies on this check.
        if (length > bytes.size() - pos - 8) return "truncated chunk" + at_byte(pos);
        const bool track = std::memcmp(bytes.data() + pos, "MTrk", 4) == 0;
        if (!track) {
            for (std::size_t i = 0; i < 4; ++i) {
                const std::uint8_t c = bytes[pos + i];
                if (c < 0x20 || c > 0x7E) return "bad chunk" + at_byte(pos);
            }
        }
        if (track) {
            const std::uint32_t number = found;
            // Events reach the visitor before the rest of the file is checked, so a caller must
            // discard what it gathered when a fault comes back.
            const std::string bad = walk_track(bytes, pos + 8, pos + 8 + length,
                                               [&](const TrackEvent& e) { visit(number, e); });
            if (!bad.empty()) return bad + " (track " + std::to_string(found + 1) + ")";
            ++found;
        }
        pos += 8 + length;
    }
    return {};
}

// Seconds from the start at each tick, through the tempo changes of every track (120 beats a
// minute before the first).
class TempoMap {
public:
    TempoMap(std::vector<std::pair<std::int64_t, std::uint32_t>> changes, int division) : division_(division)
    {
        // Changes come in track order, not time order. The stable sort keeps those on one tick in
        // file order, so the last of them takes effect.
        std::stable_sort(changes.begin(), changes.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // A change at tick 0 simply follows this segment, which then lasts no time.
        segments_.push_back({0, 0.0, 500000});
        for (const auto& [tick, tempo_us] : changes) {
            const Segment& last = segments_.back();
            // `last` is read while the new segment is being built, before push_back can move the
            // vector it refers to.
            segments_.push_back({tick, seconds_in(last, tick), tempo_us});
        }
    }
    // Ticks never go back between calls but at the start of a track (rewind()).
    void rewind() { at_ = 0; }
    double seconds(std::int64_t tick)
    {
        while (at_ + 1 < segments_.size() && segments_[at_ + 1].tick <= tick) ++at_;
        return seconds_in(segments_[at_], tick);
    }

private:
    struct Segment {
        std::int64_t tick;
        double seconds;
        std::uint32_t tempo_us;
    };
    double seconds_in(const Segment& s, std::int64_t tick) const
    {
        // At 480 ticks per quarter and 500000 microseconds, 960 ticks after the segment's start
        // add 960 * 500000 / 1e6 / 480 = 1 second.
        return s.seconds + static_cast<double>(tick - s.tick) * s.tempo_us / 1e6 / division_;
    }
    std::vector<Segment> segments_;
    // The segment the last call ended in. It only moves forward between rewinds, so a whole track
    // costs one pass over the segments.
    std::size_t at_ = 0;
    int division_ = 0;
};

std::string text_of(std::span<const std::uint8_t> data) { return std::string(data.begin(), data.end()); }

// A track's events, each at its time in ticks, written with delta times.
class TrackWriter {
public:
    explicit TrackWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    // False when the time is before the last event's or further on than a delta time holds.
    bool at(std::int64_t tick)
    {
        // A refusal writes nothing and leaves `last_` as it was.
        if (tick < last_ || tick - last_ > MAX_DELTA) return false;
        // Only the delta goes out here, so each successful call must be followed by exactly one
        // event from meta() or bytes().
        put_number(out_, tick - last_);
        last_ = tick;
        return true;
    }
    void meta(std::uint8_t type, std::span<const std::uint8_t> data)
    {
        out_.push_back(META);
        out_.push_back(type);
        put_number(out_, static_cast<std::int64_t>(data.size()));
        out_.insert(out_.end(), data.begin(), data.end());
    }
    void bytes(std::initializer_list<std::uint8_t> b) { out_.insert(out_.end(), b); }

private:
    std::vector<std::uint8_t>& out_;
    std::int64_t last_ = 0;
};

// Writes the lowest `count` bytes of the value, highest first: 480 in two bytes is 0x01 0xE0.
void put_big_endian(std::vector<std::uint8_t>& out, std::uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// Tests the song's ranges, builds the track's bytes on their own, and puts the header and chunk in
// front last, since the chunk's length is known only then.
std::optional<std::vector<std::uint8_t>> encode_midi(const MidiSongOut& song, std::string& error)
{
    for (const MidiNoteOut& n : song.notes) {
        // Velocity 0 is refused because a note-on with velocity 0 means a note-off, and read_midi
        // takes it as one.
        if (n.start_tick < 0 || n.end_tick < n.start_tick || n.end_tick > song.end_tick || n.note < 0 || n.note > 127 ||
            n.velocity < 1 || n.velocity > 127) {
            error = "a note that a MIDI file cannot hold";
            return std::nullopt;
        }
    }
    // These are the walker's own limits: a track's time must fit in INT_MAX, and the division must
    // leave its top bit clear.
    if (song.end_tick > INT_MAX || song.division < 1 || song.division > 0x7FFF) {
        error = "too long for a MIDI file";
        return std::nullopt;
    }
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4. The
    // file stores only the exponent, so no other denominator can be written.
    if (song.meter_numerator < 1 || song.meter_numerator > 255 || song.meter_denominator < 1 ||
        song.meter_denominator > 128 || (song.meter_denominator & (song.meter_denominator - 1)) != 0) {
        error = "a time signature that a MIDI file cannot hold";
        return std::nullopt;
    }
    std::vector<std::uint8_t> track;
    // Only an estimate: a note takes two events of three bytes, each with a delta of at least one
    // byte.
    track.reserve(64 + song.notes.size() * 8);
    TrackWriter w(track);
    const auto text = [](const std::string& t) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    };
    if (!song.track_name.empty()) {
        w.at(0);
        w.meta(META_TRACK_NAME, text(song.track_name));
    }
    for (const std::string& t : song.texts) {
        w.at(0);
        w.meta(META_TEXT, text(t));
    }
    const auto t = static_cast<std::uint32_t>(song.tempo_us);
    // Three bytes, highest first: 500000 is 0x07A120, written 07 A1 20.
    const std::uint8_t tempo[] = {static_cast<std::uint8_t>(t >> 16), static_cast<std::uint8_t>(t >> 8),
                                  static_cast<std::uint8_t>(t)};
    // The results of these calls at time 0 need no check, because nothing later has been written
    // and the delta is 0.
    w.at(0);
    w.meta(META_TEMPO, tempo);
    // The meter, its denominator as a power of two; a metronome click each quarter note (24 MIDI
    // clocks) and 8 thirty-seconds to the quarter.
    std::uint8_t power = 0;
    while ((1 << power) < song.meter_denominator) ++power;
    // 6/8 gives 6 and 3, since 8 is 2 to the third.
    const std::uint8_t meter[] = {static_cast<std::uint8_t>(song.meter_numerator), power, 24, 8};
    w.at(0);
    w.meta(META_TIME_SIGNATURE, meter);
    // Flats go through a signed byte, -3 becoming 0xFD. The second byte, 0, says major.
    const std::uint8_t key[] = {static_cast<std::uint8_t>(static_cast<std::int8_t>(song.key_sharps)), 0};
    w.at(0);
    w.meta(META_KEY_SIGNATURE, key);
    for (const auto& data : song.sequencer_data) {
        w.at(0);
        w.meta(META_SEQUENCER, data);
    }
    // Note-ons and note-offs in order of time, the offs first where they meet, so that a note
    // repeated at once is two notes.
    struct Edge {
        std::int64_t tick;
        bool on;
        std::uint32_t note;
    };
    std::vector<Edge> edges;
    edges.reserve(2 * song.notes.size());
    bool ordered = true;
    for (std::size_t i = 0; i < song.notes.size(); ++i) {
        const MidiNoteOut& n = song.notes[i];
        // Stays true while each note starts no earlier than the one before it ends. Notes 0-480
        // and 480-960 then give edges at 0, 480, 480 and 960, already sorted with the off first;
        // an overlap or a chord makes the sort necessary.
        ordered = ordered && (edges.empty() || edges.back().tick <= n.start_tick);
        edges.push_back({n.start_tick, true, static_cast<std::uint32_t>(i)});
        edges.push_back({n.end_tick, false, static_cast<std::uint32_t>(i)});
    }
    if (!ordered)
        std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
            return a.tick != b.tick ? a.tick < b.tick : (!a.on && b.on);
        });
    for (const Edge& e : edges) {
        const MidiNoteOut& n = song.notes[e.note];
        if (!w.at(e.tick)) {
            error = "too long for a MIDI file (a delta time over 2^28 ticks)";
            return std::nullopt;
        }
        // Both messages use channel 1 (status nibble 0). The 64 in the note-off is its release
        // velocity, which read_midi ignores.
        if (e.on)
            w.bytes({0x90, static_cast<std::uint8_t>(n.note), static_cast<std::uint8_t>(n.velocity)});
        else
            w.bytes({0x80, static_cast<std::uint8_t>(n.note), 64});
    }
    // The delta before the end-of-track event holds the silence after the last note, so the track
    // lasts to `end_tick`.
    if (!w.at(song.end_tick)) {
        error = "too long for a MIDI file (a delta time over 2^28 ticks)";
        return std::nullopt;
    }
    w.meta(META_END_OF_TRACK, {});

    // The header chunk up to its division: a length of 6, format 0 and one track.
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    put_big_endian(file, static_cast<std::uint32_t>(song.division), 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put_big_endian(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

bool write_midi(const MidiSongOut& song, const std::string& path, std::string& error)
{
    const auto bytes = encode_midi(song, error);
    if (!bytes) return false;
    // Written only as the reader takes it: the check that every file read passes.
    const std::string bad = check_midi(*bytes);
    if (!bad.empty()) {
        error = "the file made fails its own check: " + bad;
        return false;
    }
    // Reached only after both checks, so a refused song leaves whatever is at `path` untouched.
    return write_whole_file(path, *bytes, error);
}

std::string check_midi(std::span<const std::uint8_t> bytes)
{
    return walk_file(bytes, [](std::uint32_t, const TrackEvent&) {});
}

// Two passes are needed because a tempo change in any track affects the times of all of them: the
// map must be complete before the first note is timed.
std::optional<MidiContents> read_midi(std::span<const std::uint8_t> bytes, std::string& error)
{
    // Once to check the file and find its tempo changes, once more for the rest.
    std::vector<std::pair<std::int64_t, std::uint32_t>> tempos;
    error = walk_file(bytes, [&](std::uint32_t, const TrackEvent& e) {
        if (e.meta_type == META_TEMPO) tempos.emplace_back(e.tick, big_endian(e.data, 0, 3));
    });
    if (!error.empty()) return std::nullopt;
    MidiContents out;
    out.format = static_cast<int>(big_endian(bytes, 8, 2));
    out.division = static_cast<int>(big_endian(bytes, 12, 2));
    // The first in file order, which need not be the earliest tick. It must be read before the
    // vector is moved into the map below.
    if (!tempos.empty()) out.first_tempo_us = static_cast<int>(tempos.front().second);
    TempoMap time(std::move(tempos), out.division);
    // Notes still sounding, per channel and note number: their index in the track's notes.
    struct Sounding {
        // Indexes rather than pointers, since the track's note vector can move as it grows.
        std::vector<std::size_t> notes;
        std::size_t ended = 0;  // notes[0, ended) have ended
    };
    std::vector<Sounding> sounding;
    // Runs when the next track begins and once after the walk; by then `end_s` includes the
    // end-of-track event and is final.
    const auto close_track = [&] {
        if (out.tracks.empty()) return;
        MidiTrackIn& in = out.tracks.back();
        // A note never ended lasts to the end of its track.
        for (const Sounding& open : sounding)
            for (std::size_t i = open.ended; i < open.notes.size(); ++i) in.notes[open.notes[i]].end_s = in.end_s;
    };
    // The returned cause is ignored: the same bytes passed the same walk above.
    walk_file(bytes, [&](std::uint32_t track, const TrackEvent& e) {
        // True at the first event of each track. A checked track has at least its end-of-track
        // event, so no track number is skipped.
        if (track == out.tracks.size()) {
            close_track();
            out.tracks.emplace_back();
            // One slot for each channel and note number, emptied so that a note left open in one
            // track cannot be ended by another. Channel index 9, note 36 is slot 9 * 128 + 36 =
            // 1188.
            sounding.assign(16 * 128, {});
            time.rewind();
        }
        MidiTrackIn& in = out.tracks.back();
        const double at = time.seconds(e.tick);
        in.end_s = std::max(in.end_s, at);
        // Only the first key signature in file order counts; later ones are passed over.
        if (e.meta_type == META_KEY_SIGNATURE && !out.key_sharps) {
            out.key_sharps = static_cast<std::int8_t>(e.data[0]);
            out.key_minor = e.data[1] == 1;
        }
        if (e.meta_type == META_TEXT) out.texts.push_back(text_of(e.data));
        if (e.meta_type == META_TRACK_NAME && in.name.empty()) in.name = text_of(e.data);
        if (e.meta_type == META_SEQUENCER) in.sequencer_data.emplace_back(e.data.begin(), e.data.end());
        const int kind = e.status & 0xF0;
        if (e.meta_type >= 0 || (kind != 0x80 && kind != 0x90)) return;
        const int note = e.data[0];
        const int velocity = e.data[1];
        auto& open = sounding[static_cast<std::size_t>((e.status & 0x0F) * 128 + note)];
        if (kind == 0x90 && velocity > 0) {
            open.notes.push_back(in.notes.size());
            // The end equals the start until a note-off or close_track sets it.
            in.notes.push_back({at, at, note, velocity, e.status & 0x0F, e.tick});
        } else if (open.ended < open.notes.size()) {  // the earliest of the notes still sounding ends
            // Note-offs are matched first in, first out: of two notes on one pitch, the first
            // note-off ends the first. One that finds no note sounding is ignored.
            in.notes[open.notes[open.ended++]].end_s = at;
        }
    });
    // The last track has no successor whose first event would close it.
    close_track();
    return out;
}

}  // namespace app
