// velmaro plot ROLL... -o OUT.png|OUT.svg|FOLDER/
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "app/batch.h"
#include "app/commands/command.h"
#include "app/output_file.h"
#include "app/plot.h"
#include "engine/roll_input.h"

namespace app {
namespace {

// Draws each roll as a PNG or SVG picture of the notes as played. run_plot sends a lone roll to
// plot_one with the output as typed, while several rolls, or a folder, go through run_into_folder,
// which is given .png as the extension. plot_one settles the picture format from the output name
// first, then reads, decodes and plays the roll, draws into a temporary path and commits that as
// the last step.
struct PlotOptions {
    std::vector<std::string> rolls;
    std::string out;
    int jobs = 0;
};

// Only s is lowered, so end must be given in lower case. The size test keeps the subtraction from
// wrapping below zero: for "A.PNG" and ".png" the comparison starts at index 5 - 4 = 1 and
// matches, while "png" is too short and gives false.
bool ends_with_nocase(const std::string& s, const std::string& end)
{
    if (s.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - end.size() + i])) != end[i]) return false;
    return true;
}

// One roll into the picture `out`.
int plot_one(const std::string& path, const std::string& given)
{
    const bool svg = ends_with_nocase(given, ".svg");
    // A bare - has no extension, so it is let through with svg false and comes out as PNG.
    if (!svg && !ends_with_nocase(given, ".png") && given != "-") {
        return usage_error(given + ": a plot is a .png or an .svg file");
    }
    if (const int refused = check_binary_output(given, "the picture", "-o - | display, -o - > x.png")) return refused;
    std::string error;
    const auto bytes = engine::read_file(path, error);
    if (!bytes) return fail(engine::input_name(path), error);
    const auto roll = engine::decode_loadable(*bytes, error);
    if (!roll) return fail(engine::input_name(path), error);
    const PlayedTimeline played = play_timeline(path, *bytes, *roll);
    if (!played.timeline) {
        std::fprintf(stderr, "velmaro: %s: %s\n", played.outcome.subject.c_str(), played.outcome.error.c_str());
        return played.outcome.status;
    }
    const std::string out = output_name(given);
    OutputFile file(given);
    if (!file.ok()) return fail(out, file.error());
    // The drawing goes to the temporary path, so the format is passed along as decided from the
    // name the user gave. An error returns before commit, which is reached only by a finished
    // picture.
    error = draw_plot(*played.timeline, file.temp_path(), svg);
    if (!error.empty()) return fail(out, error);
    if (!file.commit()) return fail(out, file.error());
    return 0;
}

int run_plot(const PlotOptions& o)
{
    if (o.rolls.size() == 1 && !is_output_folder(o.out)) return plot_one(o.rolls.front(), o.out);
    return run_into_folder(o.rolls, o.out, ".png", o.jobs, {},
                           [&](std::size_t i, const std::string& out) { return plot_one(o.rolls[i], out); });
}

Runner define(CLI::App& sub)
{
    auto o = std::make_shared<PlotOptions>();
    sub.add_option("ROLL", o->rolls, "the roll files (any paths; - reads standard input)")->required()->type_name("");
    sub.add_option("-o,--output", o->out,
                   "the picture: OUT.png or OUT.svg; - writes PNG to standard output; a folder (FOLDER/) takes "
                   "each roll's NAME.png")
        ->required()
        ->type_name("OUT");
    add_jobs_option(sub, o->jobs);
    sub.footer("A piano roll: time across (seconds above, a thin line each beat), pitch up with every row\n"
               "named, one bar per note where the program sounds it, darker when louder; rests are gaps.\n"
               "The title holds composer, date, tempo and key. Several rolls go into a folder at once,\n"
               "every failure one line: velmaro plot *.ROL -o png/");
    return [o] { return run_plot(*o); };
}

}  // namespace

extern const Command PLOT_COMMAND{"plot", "draw a roll as a piano-roll picture", define};

}  // namespace app
