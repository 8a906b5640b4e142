// velmaro info ROLL... [--json] [--jobs N]
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/batch.h"
#include "app/commands/command.h"
#include "app/midi_convert.h"
#include "app/standard_output.h"
#include "app/timeline.h"
#include "app/utf8.h"
#include "engine/roll_input.h"
#include "platform/clock.h"

namespace app {
namespace {

using velmaro::DecodedRoll;

// Filled in by the parser and read by run_info. `jobs` stays 0 unless given, which run_info turns
// into machine_jobs().
struct InfoOptions {
    std::vector<std::string> rolls;
    bool json = false;
    int jobs = 0;
};

// Output gathered in one buffer and written in large pieces: a roll may hold a million events.
// Or kept whole in `into`; with `one_line`, a JSON document as a JSON line: its layout (the line
// breaks and the indentation after them; its strings hold none) left out.
class Out {
public:
    // What is still in the buffer goes out here, so the end of an Out's scope decides when its
    // last text is written.
    ~Out() { flush(); }
    Out() = default;
    // `into` is not owned and must outlive this object, since the destructor still appends to it.
    Out(std::string* into, bool one_line) : into_(into), one_line_(one_line) {}
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    Out& operator<<(const std::string& s)
    {
        append(s.data(), s.size());
        return *this;
    }
    void append(const char* text, std::size_t length)
    {
        text_.append(text, length);
        // Past 1 MiB (1048576 bytes) the buffer is passed on, which bounds the memory a long roll
        // takes when it goes straight to standard output.
        if (text_.size() > (1u << 20)) flush();
    }
    template <typename... Args>
    Out& printf(const char* format, Args... args)
    {
        char line[256];
        const int n = std::snprintf(line, sizeof line, format, args...);
        // snprintf returns the length the whole text would have had, so it is held to the 255
        // characters that fit: a longer line is cut.
        text_.append(line, static_cast<std::size_t>(std::min<int>(n, static_cast<int>(sizeof line) - 1)));
        if (text_.size() > (1u << 20)) flush();
        return *this;
    }
    void flush()
    {
        if (one_line_) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < text_.size(); ++i) {
                if (text_[i] == '\n') {
                    while (i + 1 < text_.size() && text_[i + 1] == ' ') ++i;
                    continue;
                }
                text_[kept++] = text_[i];
            }
            text_.resize(kept);
        }
        if (into_)
            into_->append(text_);
        else
            write_standard_output(text_);
        text_.clear();
    }

private:
    std::string text_;
    std::string* into_ = nullptr;
    bool one_line_ = false;
};

std::string field(std::span<const char> bytes) { return field_utf8(bytes); }

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Milliseconds with three decimals, from clocks, in integers (a million rows must print fast).
char* put_ms(char* at, std::uint64_t clocks)
{
    // Multiplies before dividing to keep the precision, and adds half the divisor to round to the
    // nearest microsecond. The product fits 64 bits up to about 18 million million clocks.
    const std::uint64_t us = (clocks * 1000000 + platform::TIMER_HZ / 2) / platform::TIMER_HZ;
    at = std::to_chars(at, at + 24, us / 1000).ptr;
    *at++ = '.';
    // The three digits are written one by one to keep the leading zeros: 1234005 microseconds give
    // "1234.005". The caller needs room for 28 characters, and no terminating zero is written.
    const auto frac = static_cast<unsigned>(us % 1000);
    *at++ = static_cast<char>('0' + frac / 100);
    *at++ = static_cast<char>('0' + frac / 10 % 10);
    *at++ = static_cast<char>('0' + frac % 10);
    return at;
}

// `text` right-aligned in `width` columns (left-aligned when `left`).
char* put_field(char* at, const char* text, std::size_t length, std::size_t width, bool left = false)
{
    // Text longer than the width is written whole, pushing the columns after it to the right; a
    // width of 0 is a plain copy.
    const std::size_t pad = length < width ? width - length : 0;
    if (!left) at = std::fill_n(at, pad, ' ');
    at = std::copy_n(text, length, at);
    if (left) at = std::fill_n(at, pad, ' ');
    return at;
}

// Builds the row in a local buffer, each put_ call returning where the next one writes, and
// appends it to `out` in one piece. The column widths must match the heading in print_text.
void print_row(Out& out, std::size_t index, const TimedEvent& e, bool timed, bool flats)
{
    char line[160];
    char* at = line;
    char number[32];
    char* end = std::to_chars(number, number + sizeof number, index).ptr;
    at = put_field(at, number, static_cast<std::size_t>(end - number), 7);
    at = put_field(at, "  ", 2, 2);
    const velmaro::DecodedEvent& d = e.sound;
    char note[8];
    std::size_t note_length = 4;
    if (d.rest) {
        std::memcpy(note, "rest", 4);
    } else {
        const char* name = semitone_name(d.semitone, flats);
        note_length = std::strlen(name);
        std::memcpy(note, name, note_length);
        // Rows count from 0 and are shown from 1, so row 3 of C reads "C4". The name's terminating
        // zero is overwritten, as the length is carried separately.
        note[note_length++] = static_cast<char>('1' + d.octave_row);
    }
    at = put_field(at, note, note_length, 5, true);
    at = put_field(at, "  ", 2, 2);
    static const char* const VALUES[] = {"1/16", "1/8", "1/4", "1/2", "1"};
    const char* value = VALUES[d.time_index];
    at = put_field(at, value, std::strlen(value), 5, true);
    // In a timed listing an event that was not played shows no dynamics. Without times nothing was
    // played, so the level is shown for every event.
    if (e.played || !timed) {
        at = put_field(at, "  ", 2, 2);
        const char level = static_cast<char>('0' + d.dynamics_level);
        at = put_field(at, &level, 1, 8);
    } else {
        // Ten blanks stand for the gap of 2 and the column of 8, so that the keys still line up.
        at = std::fill_n(at, 10, ' ');
    }
    if (e.played && timed) {
        at = put_field(at, "  ", 2, 2);
        end = put_ms(number, e.start_clocks);
        at = put_field(at, number, static_cast<std::size_t>(end - number), 11);
        at = put_field(at, "  ", 2, 2);
        end = put_ms(number, e.length_clocks);
        at = put_field(at, number, static_cast<std::size_t>(end - number), 10);
    } else {
        // As wide as the two time columns with their gaps: 2 + 11 + 2 + 10.
        at = std::fill_n(at, 25, ' ');
    }
    at = put_field(at, "  ", 2, 2);
    for (std::uint8_t c : {e.keys.note_char, e.keys.dynamics_char, e.keys.time_char, e.keys.octave_char}) {
        // Keys that would show as blanks or break the row are named; other unprintable bytes
        // appear as \x and two hex digits.
        const char* name = c == '\t' ? "Tab" : c == '\r' ? "Enter" : c == ' ' ? "space" : nullptr;
        if (name) {
            at = put_field(at, name, std::strlen(name), 0);
        } else if (c < 32 || c > 126) {
            at += std::snprintf(at, 8, "\\x%02x", c);
        } else {
            *at++ = static_cast<char>(c);
        }
        *at++ = ' ';
    }
    // Steps back over the space written after the last key, so the row ends without one.
    --at;
    if (!e.played && timed) at = put_field(at, "  (the start event, passed over)", 32, 0);
    *at++ = '\n';
    out.append(line, static_cast<std::size_t>(at - line));
}

void print_text(Out& out, const Timeline& t)
{
    // header_fields tells how many header fields could be read, in file order, so a roll cut short
    // shows just those. Fewer than four means there are no events to list.
    if (t.header_fields >= 1) out << "Composer: " << field(t.header.composer) << "\n";
    if (t.header_fields >= 2) out << "Date:     " << field(t.header.date) << "\n";
    if (t.header_fields >= 3) out.printf("Tempo:    %u\n", t.tempo);
    if (t.header_fields >= 4) out << "Key:      " << key_text(t.header.key) << "\n";
    if (t.header_fields < 4) return;
    out << "\n  event  note   value  dynamics     start ms   length ms  keys\n";
    for (std::size_t i = 0; i < t.events.size(); ++i) print_row(out, i + 1, t.events[i], t.timed, t.flats);
    if (t.timed)
        out.printf("\nTotal:    %.3f ms, %zu events, %zu notes\n", clocks_to_ms(t.total_clocks), t.events.size(),
                   t.notes);
    else
        out.printf("\nTotal:    %zu events, %zu notes\n", t.events.size(), t.notes);
}

// One event of the JSON document, built in integers like the text rows.
void print_json_event(Out& out, std::size_t i, const TimedEvent& e, bool timed, bool flats)
{
    const velmaro::DecodedEvent& d = e.sound;
    char line[512];
    char* at = line;
    const auto text = [&](std::string_view s) { at = std::copy(s.begin(), s.end(), at); };
    const auto number = [&](long long n) { at = std::to_chars(at, at + 24, n).ptr; };
    // The comma goes before each event but the first, so the list needs no special case at its
    // end. Indexes are shown from 1, as in the text rows.
    text(i ? ",\n    {\"index\": " : "\n    {\"index\": ");
    number(static_cast<long long>(i + 1));
    text(", \"keys\": ");
    const std::string keys =
        json_string(std::string{static_cast<char>(e.keys.note_char), static_cast<char>(e.keys.dynamics_char),
                                static_cast<char>(e.keys.time_char), static_cast<char>(e.keys.octave_char)});
    text(keys);
    text(e.played ? ", \"played\": true" : ", \"played\": false");
    if (d.rest) {
        text(", \"rest\": true, \"note\": null");
    } else {
        text(", \"rest\": false, \"note\": \"");
        text(semitone_name(d.semitone, flats));
        *at++ = static_cast<char>('1' + d.octave_row);
        text("\", \"pitch\": ");
        number(d.pitch);
        text(", \"octave_row\": ");
        number(d.octave_row);
        text(", \"semitone\": ");
        number(d.semitone);
        text(", \"divisor\": ");
        number(d.sound.divisor);
        text(", \"periods\": ");
        number(d.sound.periods);
        text(", \"width\": ");
        number(d.sound.width);
        // period_clocks is used when it is not zero; otherwise the divisor of the decoded sound
        // stands in for it.
        text(", \"midi_note\": ");
        // The note nearest the tone the speaker sounded.
        number(midi_note_for_divisor(
            static_cast<std::uint16_t>(e.period_clocks ? e.period_clocks : d.sound.divisor)));
    }
    static const char* const VALUES[] = {"1/16", "1/8", "1/4", "1/2", "1"};
    text(", \"note_value\": ");
    number(d.note_value);
    text(", \"value\": \"");
    text(VALUES[d.time_index]);
    text("\", \"note_ticks\": ");
    number(d.note_ticks);
    text(", \"dynamics\": ");
    number(d.dynamics_level);
    // The times are left out, not set to null, for an event that was not played or a roll without
    // times, so a reader must test for them.
    if (e.played && timed) {
        text(", \"start_ms\": ");
        at = put_ms(at, e.start_clocks);
        text(", \"start_clocks\": ");
        number(static_cast<long long>(e.start_clocks));
        text(", \"length_ms\": ");
        at = put_ms(at, e.length_clocks);
        text(", \"length_clocks\": ");
        number(static_cast<long long>(e.length_clocks));
    }
    *at++ = '}';
    out.append(line, static_cast<std::size_t>(at - line));
}

// Writes the document from the top, leaving out what the roll did not yield: with two header
// fields read there is a composer and a date but no tempo, key or events. The closing brace is
// written in every case, so a damaged roll still gives a complete document, with its damage under
// "error".
void print_json(Out& out, const std::string& path, const Timeline& t, const std::string& error)
{
    out << "{\n  \"file\": " << json_string(path);
    if (t.header_fields >= 1) out << ",\n  \"composer\": " << json_string(field(t.header.composer));
    if (t.header_fields >= 2) out << ",\n  \"date\": " << json_string(field(t.header.date));
    // "tempo" comes from the timeline and "stored_tempo" from the roll's header as read, so the
    // two may differ.
    if (t.header_fields >= 3) out.printf(",\n  \"tempo\": %u,\n  \"stored_tempo\": %u", t.tempo, t.header.tempo);
    if (t.header_fields >= 4)
        out.printf(",\n  \"key\": {\"semitone\": %d, \"name\": ", t.header.key)
            << json_string(key_text(t.header.key)) << "}";
    if (t.header_fields >= 4) {
        out << ",\n  \"events\": [";
        for (std::size_t i = 0; i < t.events.size(); ++i) print_json_event(out, i, t.events[i], t.timed, t.flats);
        out << "\n  ]";
        out.printf(",\n  \"notes\": %zu", t.notes);
        if (t.timed)
            out.printf(",\n  \"total_ms\": %.3f,\n  \"total_clocks\": %llu", clocks_to_ms(t.total_clocks),
                       static_cast<unsigned long long>(t.total_clocks));
    }
    if (!error.empty()) out << ",\n  \"error\": " << json_string(error);
    out << "\n}\n";
}

// What one roll holds, written out, or into `into` (with `several`: a JSON line, or the text
// after the roll's name).
int info_of(const InfoOptions& o, const std::string& path, std::string* into = nullptr, bool several = false)
{
    std::string error;
    const auto bytes = engine::read_file(path, error);
    if (!bytes) return fail(engine::input_name(path), error);
    const DecodedRoll roll = velmaro::decode_roll(*bytes);
    const std::string damage = engine::damage_words(roll);
    // A roll that loads is played by the program, which gives every start and length; a
    // damaged one shows what could be read, with no times.
    Timeline timeline = decoded_timeline(roll);
    // Only an undamaged roll is played; the played timeline then replaces the decoded one. If the
    // run fails, its own message and status are given and nothing is printed for the roll.
    if (damage.empty()) {
        PlayedTimeline played = play_timeline(path, *bytes, roll);
        if (!played.timeline) {
            std::fprintf(stderr, "velmaro: %s: %s\n", played.outcome.subject.c_str(), played.outcome.error.c_str());
            return played.outcome.status;
        }
        timeline = std::move(*played.timeline);
    }
    {
        // The block ends the life of `out`, whose destructor flushes. The separator, the flush of
        // standard output and the error line below all rely on the rows having left the buffer by
        // then.
        Out out(into, several && o.json);
        if (several && !o.json) out << "File:     " << path << "\n";
        if (o.json)
            print_json(out, path, timeline, damage);
        else
            print_text(out, timeline);
    }
    // The one-line form has lost all its line breaks, so one is put back to end the JSON line. The
    // text form already ends its last line, so these two leave two blank lines before the next
    // roll.
    if (several && into) into->append(o.json ? "\n" : "\n\n");
    if (!into) flush_standard_output();  // the rows before the error line
    // The status is 1 although the readable part was printed. With several rolls this line is
    // written by the worker as soon as its roll is done, so the error lines need not follow the
    // order of the rolls.
    if (!damage.empty()) return fail(engine::input_name(path), damage);
    return 0;
}

int run_info(const InfoOptions& o)
{
    // A single roll goes straight to standard output instead of being kept whole in a string, and
    // its JSON keeps the indented layout. It may also be "-", which batch_problem refuses among
    // several.
    if (o.rolls.size() == 1) return info_of(o, o.rolls.front());
    // No files are written, so the list of outputs is empty and only standard input among the
    // rolls can be refused.
    if (const std::string problem = batch_problem(o.rolls, {}); !problem.empty()) return usage_error(problem);
    // Each roll's text on its own, the rolls at once, written out in their order.
    return run_batch_in_order(o.rolls.size(), o.jobs ? o.jobs : machine_jobs(),
                              [&](std::size_t i, std::string& text) { return info_of(o, o.rolls[i], &text, true); });
}

// The parser stores into *o by reference after this function has returned. The returned function
// shares ownership of the options, so it must be kept at least until parsing is over.
Runner define(CLI::App& sub)
{
    auto o = std::make_shared<InfoOptions>();
    sub.add_option("ROLL", o->rolls, "the roll files (any paths; - reads standard input)")->required()->type_name("");
    sub.add_flag("--json", o->json,
                 "one JSON document instead of text (its fields: see velmaro(1)); for several rolls one JSON "
                 "line each");
    add_jobs_option(sub, o->jobs);
    sub.footer("Prints the header and one row per event: note and octave (or rest), note value, dynamics\n"
               "level (0-4), start and length in milliseconds as the program sounds them (the program\n"
               "plays the roll, headless and silent: a note starts at its first pulse), the keys; then\n"
               "the total. A damaged roll: what could be read, no times, then the program's \"Load Error!\",\n"
               "status 1.");
    return [o] { return run_info(*o); };
}

}  // namespace

// Without extern this const object would be visible in this file alone, and the table in
// commands.cpp could not refer to it.
extern const Command INFO_COMMAND{"info", "show what a roll holds", define};

}  // namespace app
