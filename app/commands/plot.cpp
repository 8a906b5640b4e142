// velmaro plot ROLL -o OUT.png|OUT.svg
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "app/commands/command.h"
#include "app/output_file.h"
#include "app/plot.h"
#include "engine/roll_input.h"

namespace app {
namespace {

struct PlotOptions {
    std::string roll;
    std::string out;
};

bool ends_with_nocase(const std::string& s, const std::string& end)
{
    if (s.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - end.size() + i])) != end[i]) return false;
    return true;
}

int run_plot(const PlotOptions& o)
{
    const bool svg = ends_with_nocase(o.out, ".svg");
    if (!svg && !ends_with_nocase(o.out, ".png") && o.out != "-") {
        return usage_error(o.out + ": a plot is a .png or an .svg file");
    }
    if (const int refused = check_binary_output(o.out, "the picture", "-o - | display, -o - > x.png")) return refused;
    std::string error;
    const auto bytes = engine::read_file(o.roll, error);
    if (!bytes) return fail(engine::input_name(o.roll), error);
    const auto roll = engine::decode_loadable(*bytes, error);
    if (!roll) return fail(engine::input_name(o.roll), error);
    const PlayedTimeline played = play_timeline(o.roll, *bytes, *roll);
    if (!played.timeline) {
        std::fprintf(stderr, "velmaro: %s: %s\n", played.outcome.subject.c_str(), played.outcome.error.c_str());
        return played.outcome.status;
    }
    const std::string out = output_name(o.out);
    OutputFile file(o.out);
    if (!file.ok()) return fail(out, file.error());
    error = draw_plot(*played.timeline, file.temp_path(), svg);
    if (!error.empty()) return fail(out, error);
    if (!file.commit()) return fail(out, file.error());
    return 0;
}

Runner define(CLI::App& sub)
{
    auto o = std::make_shared<PlotOptions>();
    sub.add_option("ROLL", o->roll, "the roll file (any path; - reads standard input)")->required()->type_name("");
    sub.add_option("-o,--output", o->out, "the picture: OUT.png or OUT.svg; - writes PNG to standard output")
        ->required()
        ->type_name("OUT");
    sub.footer("A piano roll: time across (seconds above, a thin line each beat), pitch up with note names,\n"
               "one bar per note, darker when louder; rests are gaps. The title holds composer, date,\n"
               "tempo and key.");
    return [o] { return run_plot(*o); };
}

}  // namespace

extern const Command PLOT_COMMAND{"plot", "draw a roll as a piano-roll picture", define};

}  // namespace app
