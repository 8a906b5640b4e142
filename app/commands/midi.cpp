// velmaro midi ROLL... -o OUT.mid|FOLDER/ [--key SPEC] [--meter N/D]
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "app/batch.h"
#include "app/commands/command.h"
#include "app/meter.h"
#include "app/midi_convert.h"
#include "app/output_file.h"
#include "app/roll_title.h"
#include "app/timeline.h"
#include "engine/roll_input.h"

namespace app {
namespace {

// Plays each roll and turns the resulting timeline into a MIDI file. The parser fills one
// MidiOptions, which the runner returned by define later reads. run_midi settles the meter and key
// once, then sends a lone roll straight to midi_one or has run_into_folder call it with an index
// and an output path. midi_one reads, decodes, checks, plays, converts and writes in that order,
// and the first step to fail decides the status returned.
struct MidiOptions {
    std::vector<std::string> rolls;
    std::string out;
    int jobs = 0;
    std::string key;
    std::string meter = "4/4";
};

// One roll into the MIDI file `out`, with the time signature `meter`.
int midi_one(const MidiOptions& o, const std::string& path, const std::string& out, const Meter& meter)
{
    // Checked before the roll is read or played, so an output that is refused costs no work; the
    // nonzero result is itself the exit status.
    if (const int refused = check_binary_output(out, "the MIDI file", "-o - | aplaymidi -, -o - > x.mid"))
        return refused;
    std::string error;
    const auto bytes = engine::read_file(path, error);
    if (!bytes) return fail(engine::input_name(path), error);
    const auto roll = engine::decode_loadable(*bytes, error);
    if (!roll) return fail(engine::input_name(path), error);
    const MidiExport checked = check_export(*roll, o.key);
    // Tested before the plain error below, because a usage failure fills the same error text and
    // would otherwise be blamed on the roll instead of on --key.
    if (checked.usage) return usage_error("--key: " + checked.error + " (try velmaro midi --help)");
    if (!checked.error.empty()) return fail(engine::input_name(path), checked.error);
    PlayedTimeline played = play_timeline(path, *bytes, *roll, o.key);
    if (!played.timeline) {
        std::fprintf(stderr, "velmaro: %s: %s\n", played.outcome.subject.c_str(), played.outcome.error.c_str());
        return played.outcome.status;
    }
    MidiExport song = roll_to_midi(*played.timeline, roll_title(path));
    // The song is complete by now, so the timeline is let go before the file is written; nothing
    // below may use it.
    played.timeline.reset();
    if (!song.error.empty()) return fail(engine::input_name(path), song.error);
    song.song.meter_numerator = meter.beats;
    song.song.meter_denominator = meter.beat_value;
    if (!write_midi(song.song, out, error)) return fail(output_name(out), error);
    return 0;
}

int run_midi(const MidiOptions& o)
{
    // What the options ask is checked once, before any roll is read.
    const auto meter = read_meter(o.meter);
    if (!meter) return usage_error("--meter: " + meter_error(o.meter));
    // A key refused here is reported once for the whole command; midi_one still passes the key to
    // check_export, which judges it together with each roll.
    if (const std::string refused = refused_export_key(o.key); !refused.empty())
        return usage_error("--key: " + refused + " (try velmaro midi --help)");
    if (o.rolls.size() == 1 && !is_output_folder(o.out)) return midi_one(o, o.rolls.front(), o.out, *meter);
    // The lambda borrows o and meter by reference, so it must not outlive this call. Jobs may
    // overlap, so midi_one keeps its working state in locals and only reads the options.
    return run_into_folder(o.rolls, o.out, ".mid", o.jobs, {}, [&](std::size_t i, const std::string& out) {
        return midi_one(o, o.rolls[i], out, *meter);
    });
}

Runner define(CLI::App& sub)
{
    // Parsing stores into these fields after define has returned, so they live on the heap; the
    // copy of the pointer in the returned lambda keeps them alive until the command runs.
    auto o = std::make_shared<MidiOptions>();
    sub.add_option("ROLL", o->rolls, "the roll files (any paths; - reads standard input)")->required()->type_name("");
    sub.add_option("-o,--output", o->out,
                   "the MIDI file to write (replaced whole, or not at all); - writes it to standard output; a "
                   "folder (FOLDER/) takes each roll's NAME.mid")
        ->required()
        ->type_name("OUT.mid");
    sub.add_option("--key", o->key, KEY_OPTION_HELP)
        ->type_name("SPEC")
        ->transform(key_answer(velmaro::Mode::Playback));
    sub.add_option("--meter", o->meter, "the time signature written: N beats of a 1/D note to the bar (default 4/4)")
        ->type_name("N/D");
    add_jobs_option(sub, o->jobs);
    sub.footer("A Standard MIDI File of one track, as the program plays the roll (headless and silent):\n"
               "every note starts and ends within 0.05 ms of where the program sounds it, its pitch the MIDI\n"
               "note nearest the tone played, its velocity the dynamics level's; rests are the time between\n"
               "notes. The track holds the roll's name, composer, date, tempo, time signature (--meter) and key.\n"
               "Several rolls go into a folder at once, every failure one line: velmaro midi *.ROL -o mid/");
    return [o] { return run_midi(*o); };
}

}  // namespace

extern const Command MIDI_COMMAND{"midi", "write a roll as a Standard MIDI File", define};

}  // namespace app
