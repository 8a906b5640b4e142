// velmaro score ROLL -o OUT [--format F] [--meter N/D] [--key SPEC] [--repeat N]
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>

#include "app/commands/command.h"
#include "app/midi_convert.h"
#include "app/output_file.h"
#include "app/roll_title.h"
#include "app/score.h"
#include "app/score_lilypond.h"
#include "app/score_musicxml.h"
#include "app/timeline.h"
#include "engine/roll_input.h"

namespace app {
namespace {

// Writes one roll as sheet music in a notation format or as engraved pages. run_score settles the
// format, meter and output before it reads the roll, plays the roll into a timeline, and has
// build_score make a Score from it. write_score then takes one of three paths: plain MusicXML is
// streamed to the file, compressed MusicXML and LilyPond source are built in memory and written
// whole, and PDF, PNG and SVG are engraved from the LilyPond source and written page by page.
enum class Format { MusicXml, Mxl, Ly, Pdf, Png, Svg };

struct FormatName {
    const char* name;  // as --format takes it, and the extension
    Format format;
};
// Names here must be in lower case, since format_named lowers only the text it is given. Two names
// may share one format, as musicxml and xml do.
constexpr FormatName FORMATS[] = {{"musicxml", Format::MusicXml}, {"xml", Format::MusicXml}, {"mxl", Format::Mxl},
                                  {"ly", Format::Ly},             {"pdf", Format::Pdf},      {"png", Format::Png},
                                  {"svg", Format::Svg}};

struct ScoreOptions {
    std::string roll;
    std::string out;
    std::string format;
    std::string meter = "4/4";
    std::string key;
    int repeat = 1;
};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Case does not matter, so "PDF" finds Pdf; an unknown or empty name gives nullopt, which
// run_score turns into a usage error.
std::optional<Format> format_named(const std::string& name)
{
    for (const FormatName& f : FORMATS)
        if (lower(name) == f.name) return f.format;
    return std::nullopt;
}

// The format of OUT: --format, else its extension; MusicXML on standard output.
std::optional<Format> format_of(const ScoreOptions& o)
{
    // An explicit --format wins over the extension, so -o a.pdf --format png writes PNG data into
    // a.pdf. An unknown one is an error and does not fall back to the extension.
    if (!o.format.empty()) return format_named(o.format);
    if (o.out == "-") return Format::MusicXml;
    const auto slash = o.out.find_last_of('/');
    const auto dot = o.out.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/song" has its dot at 1 and its slash
    // at 3, so it has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    return format_named(o.out.substr(dot + 1));
}

// The page files' names: OUT for one page, else OUT's name with -1, -2 ... before its extension.
std::string page_path(const std::string& out, std::size_t page, std::size_t pages)
{
    if (pages == 1) return out;
    const auto slash = out.find_last_of('/');
    auto dot = out.find_last_of('.');
    // With no extension the number goes at the very end, so "song" becomes "song-1"; a dot in a
    // folder's name is passed over.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = out.size();
    // page counts from 0 but the names count from 1: page 0 of 3 for "x/song.png" is
    // "x/song-1.png".
    return out.substr(0, dot) + "-" + std::to_string(page + 1) + out.substr(dot);
}

// MusicXML straight into its output file as it is written.
int write_streamed(const std::string& out, const Score& score)
{
    OutputFile file(out);
    if (!file.ok()) return fail(output_name(out), file.error());
    std::FILE* f = std::fopen(file.temp_path().c_str(), "wb");
    if (!f) return fail(output_name(out), std::strerror(errno));
    std::string error;
    const bool written = write_musicxml(score, f, error);
    // Buffered bytes may fail to reach the disk only now, so the flush and the stream's error flag
    // are both checked, even though the writer has already reported its own result.
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    // Saved at once because fclose below may overwrite errno.
    const int flush_errno = errno;
    // Closed before any of the checks return, so that no failure leaks the stream.
    const bool closed = std::fclose(f) == 0;
    if (!written) return fail(output_name(out), error);
    // If the flush went well the close is what failed, and errno is still its own; otherwise the
    // saved value tells the reason.
    if (!flushed || !closed) return fail(output_name(out), std::strerror(flushed ? errno : flush_errno));
    // Commit has to follow the close, when all the data has left the stream's buffer.
    if (!file.commit()) return fail(output_name(out), file.error());
    return 0;
}

int write_score(const ScoreOptions& o, Format format, const Score& score)
{
    const std::string out_name = output_name(o.out);
    std::string error;
    std::optional<std::vector<std::uint8_t>> bytes;
    switch (format) {
    // Returns by itself, as the page formats do; only Mxl and Ly leave the switch and reach the
    // shared write at the end.
    case Format::MusicXml: return write_streamed(o.out, score);
    case Format::Mxl: bytes = musicxml_compressed(score, error); break;
    case Format::Ly: {
        const std::string source = lilypond_source(score);
        bytes.emplace(source.begin(), source.end());
        break;
    }
    case Format::Pdf:
    case Format::Png:
    case Format::Svg: {
        // Only these three formats get here, so the last branch can take Svg without testing for
        // it.
        const PageFormat pages = format == Format::Pdf ? PageFormat::Pdf
                                 : format == Format::Png ? PageFormat::Png
                                                         : PageFormat::Svg;
        const Engraving engraved = engrave(lilypond_source(score), pages);
        if (!engraved.error.empty()) return fail(out_name, engraved.error);
        // Refused before the loop writes anything, so standard output does not receive a first
        // page with the others missing.
        if (o.out == "-" && engraved.files.size() > 1)
            return fail(out_name, std::to_string(engraved.files.size()) +
                                      " pages, which standard output cannot hold apart: -o FILE writes FILE-1 ...");
        // Each page is a file of its own, written whole; if a later page fails, the loop stops and
        // the earlier ones stay written.
        for (std::size_t page = 0; page < engraved.files.size(); ++page) {
            const std::string path = o.out == "-" ? "-" : page_path(o.out, page, engraved.files.size());
            if (!write_whole_file(path, engraved.files[page], error)) return fail(output_name(path), error);
        }
        // The user named one file but got several, so the first and last names are told, on stderr
        // to keep them apart from the output.
        if (engraved.files.size() > 1)
            std::fprintf(stderr, "velmaro: %s: %zu pages, %s to %s\n", o.out.c_str(), engraved.files.size(),
                         page_path(o.out, 0, engraved.files.size()).c_str(),
                         page_path(o.out, engraved.files.size() - 1, engraved.files.size()).c_str());
        return 0;
    }
    }
    // Empty only when the compression failed, in which case error holds the reason; LilyPond
    // source always fills it.
    if (!bytes) return fail(out_name, error);
    if (!write_whole_file(o.out, *bytes, error)) return fail(out_name, error);
    return 0;
}

int run_score(const ScoreOptions& o)
{
    const auto format = format_of(o);
    if (!format) {
        // A missing format has two causes: a --format value that is not in the table, or an output
        // name whose extension says nothing usable. Each gets the message for what the user typed.
        if (!o.format.empty())
            return usage_error("--format: '" + o.format + "' is not musicxml, mxl, ly, pdf, png or svg");
        return usage_error(o.out + ": a score is a .musicxml, .mxl, .ly, .pdf, .png or .svg file (or --format)");
    }
    const auto meter = read_meter(o.meter);
    if (!meter) return usage_error("--meter: " + meter_error(o.meter));
    // MusicXML and LilyPond source are text, so they skip the check made for binary output.
    if (*format != Format::MusicXml && *format != Format::Ly)
        if (const int refused = check_binary_output(o.out, "the score", "-o - > song.pdf")) return refused;
    std::string error;
    const auto bytes = engine::read_file(o.roll, error);
    if (!bytes) return fail(engine::input_name(o.roll), error);
    const auto roll = engine::decode_loadable(*bytes, error);
    if (!roll) return fail(engine::input_name(o.roll), error);
    // A roll of rests alone is still a score; every other reason the program cannot play it is not.
    const MidiExport checked = check_export(*roll, o.key);
    if (checked.usage) return usage_error("--key: " + checked.error + " (try velmaro score --help)");
    if (!checked.error.empty() && !checked.silent) return fail(engine::input_name(o.roll), checked.error);
    PlayedTimeline played = play_timeline(o.roll, *bytes, *roll, o.key);
    if (!played.timeline) {
        std::fprintf(stderr, "velmaro: %s: %s\n", played.outcome.subject.c_str(), played.outcome.error.c_str());
        return played.outcome.status;
    }
    ScoreRequest request;
    request.title = roll_title(o.roll);
    // Without --key the signature comes from the key in the roll's header; with it, the spec is
    // worked out together with that header key.
    request.fifths = o.key.empty() ? roll_key_fifths(roll->header.key) : key_spec_fifths(o.key, roll->header.key);
    request.meter = *meter;
    // The roll is played only once; the repeat count goes to build_score, which lays out the
    // passes, and not to play_timeline.
    request.repeats = o.repeat;
    const auto score = build_score(*played.timeline, request, error);
    // The timeline is dropped before write_score, which may have pages to engrave; from here on
    // the score alone is used.
    played.timeline.reset();
    if (!score) return fail(engine::input_name(o.roll), error);
    return write_score(o, *format, *score);
}

Runner define(CLI::App& sub)
{
    // Shared with the returned lambda because the parser writes to these fields after define has
    // ended.
    auto o = std::make_shared<ScoreOptions>();
    sub.add_option("ROLL", o->roll, "the roll file (any path; - reads standard input)")->required()->type_name("");
    sub.add_option("-o,--output", o->out,
                   "the score; its extension chooses the format: .musicxml (or .xml), .mxl (compressed "
                   "MusicXML), .ly (LilyPond), .pdf, .png, .svg (engraved by LilyPond); - writes MusicXML "
                   "to standard output")
        ->required()
        ->type_name("OUT");
    sub.add_option("--format", o->format, "the format whatever OUT's name: musicxml, mxl, ly, pdf, png or svg")
        ->type_name("F");
    sub.add_option("--meter", o->meter, "the time signature: N beats of a 1/D note to the bar (default 4/4)")
        ->type_name("N/D");
    sub.add_option("--key", o->key, KEY_OPTION_HELP)
        ->type_name("SPEC")
        ->transform(key_answer(velmaro::Mode::Playback))
        ->check(key_to_play());
    sub.add_option("--repeat", o->repeat,
                   "the roll played N times, as the program repeats it: between repeat signs when a pass "
                   "fills whole measures, else written out (default 1)")
        ->type_name("N")
        ->check(whole_number(1, 1000000));
    sub.footer("Sheet music of the roll as the program plays it (headless and silent): the title is the\n"
               "roll's name, with its composer and date; the key signature is the roll's key, its notes\n"
               "spelled in it; a metronome mark of the roll's tempo; every note and rest with the value\n"
               "it has in the roll, a note over a bar line split and tied; a dynamics mark (pp p mf f ff\n"
               "for the levels K L ; ' `) where the level changes; the treble or bass clef, or a grand\n"
               "staff when the notes need both. A PDF, PNG or SVG needs LilyPond (the Debian package\n"
               "lilypond); a PNG or SVG of more pages is one file a page, OUT-1.png, OUT-2.png ...");
    return [o] { return run_score(*o); };
}

}  // namespace

// A const at namespace scope is private to its source file unless declared extern, which lets
// other sources link to this entry; everything else here sits in the unnamed namespace.
extern const Command SCORE_COMMAND{"score", "write a roll as sheet music (MusicXML, LilyPond, PDF)", define};

}  // namespace app
