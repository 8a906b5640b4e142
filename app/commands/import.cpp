// velmaro import IN.mid -o OUT.ROL [--track N] [--tempo N|auto] [--key SPEC]
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/command.h"
#include "app/midi_import.h"
#include "app/output_file.h"
#include "controls/controls.h"
#include "engine/render.h"
#include "engine/roll_input.h"

namespace app {
namespace {

struct ImportOptions {
    std::string in;
    std::string out;
    std::string tempo = "auto";
    ImportRequest request;
};

// Written beside `path` and renamed into place once whole on disk.
bool write_whole(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error)
{
    OutputFile file(path);
    std::FILE* f = file.ok() ? std::fopen(file.temp_path().c_str(), "wb") : nullptr;
    bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) written = false;
    if (written && file.commit()) return true;
    error = !file.ok() ? file.error() : std::strerror(errno);
    return false;
}

// The roll's run by the program (engine::record_roll): the report's largest error from its
// sound, and the time per event the run took; nullopt when it could not be heard.
std::optional<double> hear(RollImport& roll, const std::vector<std::uint8_t>& bytes, const std::string& name,
                           double event_clocks)
{
    engine::RenderRequest run;
    run.roll = name;
    run.bytes = &bytes;
    const engine::RenderOutcome heard = engine::record_roll(run);
    if (heard.status != 0) return std::nullopt;
    return heard_event_clocks(roll, heard.notes, event_clocks);
}

int run_import(ImportOptions o)
{
    if (const int refused = check_binary_output(o.out, "the roll file", "-o - > x.rol, -o - | velmaro info -"))
        return refused;
    o.request.tempo = o.tempo == "auto" ? 0 : std::stoi(o.tempo);  // checked on the command line
    std::string error;
    const std::string in = engine::input_name(o.in);
    const auto bytes = engine::read_file(o.in, error, engine::MIDI_FILE);
    if (!bytes) return fail(in, error);
    RollImport roll;
    std::vector<std::uint8_t> made;
    {
        const auto midi = read_midi(*bytes, error);
        if (!midi) return fail(in, error);
        roll = midi_to_roll(*midi, o.request);
        if (roll.usage) return usage_error(roll.error + " (try velmaro import --help)");
        if (!roll.error.empty()) return fail(in, roll.error);
        made = velmaro::encode_roll(roll.header, roll.events);
        // The program plays the roll, and its sound tells how far each note starts from the
        // file's start. Where the program's time per event was not quite what the notes were
        // placed with (it differs by a clock or so with the tones and the settings), they are
        // placed again with the time the run took, and the roll that keeps time better is kept.
        const double placed_ms = roll.report.largest_error_ms;
        const std::optional<double> event_clocks = hear(roll, made, output_name(o.out), o.request.event_clocks);
        if (event_clocks && roll.report.largest_error_ms > placed_ms + 1.0) {
            ImportRequest again = o.request;
            again.event_clocks = *event_clocks;
            RollImport second = midi_to_roll(*midi, again);
            std::vector<std::uint8_t> second_made = velmaro::encode_roll(second.header, second.events);
            if (second.error.empty() && hear(second, second_made, output_name(o.out), again.event_clocks) &&
                second.report.largest_error_ms < roll.report.largest_error_ms) {
                roll = std::move(second);
                made = std::move(second_made);
            }
        }
    }
    if (!write_whole(o.out, made, error)) return fail(output_name(o.out), error);
    std::fprintf(stderr, "velmaro: %s: %s\n", in.c_str(), report_line(roll).c_str());
    return 0;
}

Runner define(CLI::App& sub)
{
    auto o = std::make_shared<ImportOptions>();
    sub.add_option("IN", o->in, "the MIDI file (type 0 or 1, ticks per quarter note; - reads standard input)")
        ->required()
        ->type_name("");
    sub.add_option("-o,--output", o->out,
                   "the roll file to write (replaced whole, or not at all); - writes it to standard output")
        ->required()
        ->type_name("OUT.ROL");
    sub.add_option(
           "--track", o->request.track,
           "the track to take, 1 for the file's first, all its notes (default: the first with notes off channel 10, "
           "the drums')")
        ->type_name("N")
        ->check(whole_number(1, 65535));
    sub.add_option("--tempo", o->tempo,
                   "the roll's tempo, 50 to 990, or auto: the one whose sixteenths the file's note spacing falls on, "
                   "nearest the file's beat, then of those about it the one that keeps time best (default)")
        ->type_name("N|auto")
        ->check(CLI::Validator(
            [](const std::string& value) -> std::string {
                std::string v = value;
                if (v == "auto" || whole_number(velmaro::TEMPO_MIN, velmaro::TEMPO_MAX)(v).empty()) return {};
                return "'" + value + "' is neither auto nor a whole number from 50 to 990";
            },
            "", ""));
    sub.add_option("--key", o->request.key_spec,
                   "the key the roll is in, as \"In Key of:\" takes it when recording (G, Bb, F#); default: the file's "
                   "key signature")
        ->type_name("SPEC")
        ->transform(key_answer(velmaro::Mode::Record));
    sub.footer("One line of notes from the track (by default the first with notes off channel 10, the drums'):\n"
               "where notes overlap the higher sounds and the other is cut. Each note starts where the file starts\n"
               "it, through the file's tempo changes, as near as the roll's note values allow: its length and the\n"
               "rests after it are those that bring the next note nearest its start, so that the error never\n"
               "adds up. A dotted or tied length becomes values of the note tied, or a value and a rest; a note\n"
               "too close to the next to be placed (a grace note) is dropped. Each pitch becomes the program's\n"
               "tone nearest it (moved by whole octaves into the seven octaves), each velocity the nearest\n"
               "dynamics level. The program then plays the roll, headless, and one line on stderr tells the\n"
               "track and the tempo taken and why, the notes kept, cut and merged, and the largest error of a\n"
               "note's start in that sound.");
    return [o] { return run_import(*o); };
}

}  // namespace

extern const Command IMPORT_COMMAND{"import", "make a roll of a MIDI file's melody", define};

}  // namespace app
