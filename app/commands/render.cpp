// velmaro render ROLL... [-o OUT|-|FOLDER/] [--jobs N] [--key SPEC] [--repeat N] [--volume N] [--bits 16|24|float] [--no-dither]
//                [--quiet]
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "app/batch.h"
#include "app/commands/command.h"
#include "app/progress_bar.h"
#include "app/standard_output.h"
#include "engine/render.h"
#include "host/audio/sinks.h"

namespace app {
namespace {

struct RenderOptions {
    std::vector<std::string> rolls;
    std::string out;
    int jobs = 0;
    std::string key;
    int repeat = 1;
    int volume = 0;
    host::SampleBits bits = host::SampleBits::Default;
    bool no_dither = false;
    bool quiet = false;
};

// --bits as the number of its SampleBits, or why it is none.
std::string to_bits_number(std::string& value)
{
    constexpr std::pair<const char*, host::SampleBits> NAMES[] = {
        {"16", host::SampleBits::Pcm16}, {"24", host::SampleBits::Pcm24}, {"float", host::SampleBits::Float}};
    for (const auto& [name, bits] : NAMES) {
        if (value != name) continue;
        value = std::to_string(static_cast<int>(bits));
        return {};
    }
    return "'" + value + "' is not 16, 24 or float";
}

// OUT by default: ROLL's name with .wav in place of its extension.
std::string default_out(const std::string& roll)
{
    const auto slash = roll.find_last_of('/');
    const auto dot = roll.find_last_of('.');
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? roll.substr(0, dot) : roll) + ".wav";
}

// OUT "-": a WAV file on standard output, which must be a pipe or a file, not the terminal.
std::unique_ptr<host::SoundFileSink> open_standard_output(host::SampleFormat samples, std::string& error, int& status)
{
    status = 2;
    error = check_binary_standard_output("the sound", "-o - | aplay, -o - > x.wav");
    if (!error.empty()) return nullptr;
    status = 1;
    return host::open_stream_audio(1, error, samples);
}

// One roll into the sound file `given` (empty: beside the roll); `alone`, the only roll of the
// command: with a progress bar, the file rendered on threads of its own.
int render_one(const RenderOptions& o, const std::string& roll, const std::string& given, bool alone)
{
    const bool to_stdout = given == "-";
    if (roll == "-" && given.empty()) {
        std::fprintf(stderr, "velmaro: a roll from standard input needs -o OUT (try velmaro render --help)\n");
        return 2;
    }
    const std::string out = to_stdout ? STANDARD_OUTPUT : given.empty() ? default_out(roll) : given;
    std::string error;
    const host::SampleFormat samples{o.bits, !o.no_dither};
    std::unique_ptr<host::SoundFileSink> file;
    if (to_stdout) {
        int status = 1;
        file = open_standard_output(samples, error, status);
        if (!file) {
            std::fprintf(stderr, "velmaro: %s: %s\n", out.c_str(), error.c_str());
            return status;
        }
    } else {
        if (!host::sound_file_format(out, error, o.bits)) {
            return usage_error(out + ": " + error);
        }
        file = host::open_file_audio(out, error, host::SoundFileMode::Whole, samples);
        if (!file) return fail(out, error);
    }
    ProgressBar bar(stderr, alone && !o.quiet && ::isatty(2));
    // Alone, the file renders and writes on threads of its own while the program plays; among
    // several, each roll keeps to its own thread, the rolls being as many at once as there are cores.
    const auto off_thread = alone ? host::hear_off_thread(*file) : nullptr;
    const engine::RenderOutcome outcome =
        engine::render_roll(engine::RenderRequest{roll, o.key, o.repeat, o.volume}, off_thread ? *off_thread : *file,
                            [&](double part) { bar.show(part); });
    bar.clear();
    if (outcome.status != 0) {
        std::fprintf(stderr, "velmaro: %s: %s\n", outcome.subject.c_str(), outcome.error.c_str());
        return outcome.status;
    }
    if (!file->committed()) return fail(out, file->error());
    return 0;
}

int run_render(const RenderOptions& o)
{
    if (o.rolls.size() == 1 && !is_output_folder(o.out)) return render_one(o, o.rolls.front(), o.out, true);
    // Several rolls, or a folder: each roll's sound beside it, or in the folder, as a WAV file; a
    // key the program refuses is told once, not once a roll.
    if (const std::string refused = engine::refused_key(o.key); !refused.empty())
        return usage_error("--key: " + refused);
    return run_into_folder(o.rolls, o.out, ".wav", o.jobs, default_out, [&](std::size_t i, const std::string& out) {
        return render_one(o, o.rolls[i], out, false);
    });
}

Runner define(CLI::App& sub)
{
    auto o = std::make_shared<RenderOptions>();
    sub.add_option("ROLL", o->rolls, "the roll files (any paths; - reads standard input)")->required()->type_name("");
    sub.add_option("-o,--output", o->out,
                   "the sound file; its extension chooses the format (wav, flac, ogg, opus, mp3, and every other "
                   "that libsndfile writes); - writes WAV to standard output (a pipe or a file, not the "
                   "terminal); a folder (FOLDER/) takes each roll's WAV file. Default: ROLL's name with .wav")
        ->type_name("OUT");
    add_jobs_option(sub, o->jobs);
    sub.add_option("--key", o->key, KEY_OPTION_HELP)
        ->type_name("SPEC")
        ->transform(key_answer(velmaro::Mode::Playback))
        ->check(key_to_play());
    sub.add_option("--repeat", o->repeat, "play the roll N times, as the program repeats it (default 1)")
        ->type_name("N")
        ->check(whole_number(1, 1000000));
    sub.add_option("--volume", o->volume, "the volume, -4 to +4, as the { } keys set it (default 0)")
        ->type_name("N")
        ->check(whole_number(-4, 4));
    sub.add_option("--bits", o->bits,
                   "the samples: 16 or 24-bit integers, or 32-bit float (default: 16 where the format has "
                   "them; a lossy format has its own)")
        ->type_name("16|24|float")
        ->transform(CLI::Validator(to_bits_number, "", "16|24|float"));
    sub.add_flag("--no-dither", o->no_dither,
                 "16-bit samples rounded as they are, with no dither (for comparing files sample for sample)");
    sub.add_flag("-q,--quiet", o->quiet, "no progress bar");
    sub.footer("The program itself plays the roll (loaded with F9, played with F1) on the emulated PC;\n"
               "the file starts with the first note and ends when its sound has died away, on a\n"
               "millisecond of exact silence. 16-bit samples carry triangular dither (a noise 96 dB\n"
               "under full scale that frees the quietest notes of the rounding's distortion);\n"
               "--bits 24 or float keep everything the program makes.\n"
               "With -o - the WAV file goes to standard output once whole, and nothing else does:\n"
               "  velmaro render SONG.ROL -o - | aplay\n"
               "  velmaro render SONG.ROL -o - | sox -t wav - song.flac\n"
               "A file named - is ./-.\n"
               "Several rolls render at once, each into its own WAV file (beside it, or in -o FOLDER/),\n"
               "every failure one line, the status 1 if any failed:\n"
               "  velmaro render songs/*.ROL -o wav/");
    return [o] { return run_render(*o); };
}

}  // namespace

extern const Command RENDER_COMMAND{"render", "play a roll into a sound file", define};

}  // namespace app
