// velmaro import IN.mid -o OUT.ROL [--track N] [--tempo N] [--key SPEC]
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/commands/command.h"
#include "app/midi_convert.h"
#include "app/output_file.h"
#include "engine/roll_input.h"

namespace app {
namespace {

struct ImportOptions {
    std::string in;
    std::string out;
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

int run_import(const ImportOptions& o)
{
    std::string error;
    const auto bytes = engine::read_file(o.in, error);
    if (!bytes) return fail(o.in, error);
    const auto midi = read_midi(*bytes, error);
    if (!midi) return fail(o.in, error);
    const RollImport roll = midi_to_roll(*midi, o.request);
    if (roll.usage) {
        std::fprintf(stderr, "velmaro: %s (try velmaro import --help)\n", roll.error.c_str());
        return 2;
    }
    if (!roll.error.empty()) return fail(o.in, roll.error);
    if (!write_whole(o.out, velmaro::encode_roll(roll.header, roll.events), error)) return fail(o.out, error);
    std::fprintf(stderr, "velmaro: %s: %s\n", o.in.c_str(), report_line(roll).c_str());
    return 0;
}

Runner define(CLI::App& sub)
{
    auto o = std::make_shared<ImportOptions>();
    sub.add_option("IN", o->in, "the MIDI file (type 0 or 1, ticks per quarter note)")->required()->type_name("");
    sub.add_option("-o,--output", o->out, "the roll file to write (replaced whole, or not at all)")
        ->required()
        ->type_name("OUT.ROL");
    sub.add_option("--track", o->request.track,
                   "the track to take, 1 for the file's first (default: the first with notes)")
        ->type_name("N")
        ->check(whole_number(1, 65535));
    sub.add_option("--tempo", o->request.tempo,
                   "the roll's tempo, 50 to 990, at which the lengths are taken (default: the file's first tempo, "
                   "brought into 50 to 990)")
        ->type_name("N")
        ->check(whole_number(50, 990));
    sub.add_option("--key", o->request.key_spec,
                   "the key the roll is in, as \"In Key of:\" takes it when recording (G, Bb, F#); default: the file's "
                   "key signature")
        ->type_name("SPEC");
    sub.footer("One line of notes from the track: where notes overlap the higher sounds and the other is cut;\n"
               "the silences become rests. Each length becomes the nearest note value at the tempo (a sixteenth\n"
               "at the least; beyond a whole note, several notes), each pitch the program's tone nearest it\n"
               "(moved by whole octaves into the seven octaves), each velocity the nearest dynamics level.\n"
               "What was changed is told on stderr in one line.");
    return [o] { return run_import(*o); };
}

}  // namespace

extern const Command IMPORT_COMMAND{"import", "make a roll of a MIDI file's melody", define};

}  // namespace app
