#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/commands/command.h"
#include "app/instrument.h"
#include "app/options.h"
#include "host/system/signals.h"

namespace app {
namespace {

constexpr const char* DESCRIPTION = "A two-octave keyboard instrument and song recorder on an 80x25 text screen.";
constexpr const char* KEYS_FOOTER = "Keys: Tab 1 Q 2 W E 4 R 5 T 6 Y U 8 I 9 O P - [ = ] \\ Enter play two octaves,\n"
                                    "space rests; A-H octave, Z-B note value, K L ; ' ` dynamics, < > tempo,\n"
                                    "{ } volume; F1 play back, F3 record, F5 edit, F7 save, F9 load;\n"
                                    "Alt+1..Alt+0 work as F1..F10; Ctrl-C then Y leaves.\n"
                                    "\n"
                                    "Run 'velmaro help COMMAND' (or 'velmaro COMMAND --help') for a command's options.";

// The deepest subcommand that the command line chose, or `cli` itself.
const CLI::App& chosen(const CLI::App& cli)
{
    const CLI::App* app = &cli;
    for (;;) {
        const auto subs = app->get_subcommands();
        if (subs.empty()) return *app;
        app = subs.front();
    }
}

std::string try_help(const CLI::App& cli, const CLI::App& app)
{
    return &app == &cli ? "try --help" : "try velmaro " + app.get_name() + " --help";
}

}  // namespace

std::string parse_arguments(CLI::App& cli, const std::vector<std::string>& args)
{
    // Extras are taken and reported here, so that the message names what was not understood.
    cli.allow_extras();
    for (CLI::App* sub : cli.get_subcommands({})) sub->allow_extras();
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        cli.parse(reversed);
    } catch (const CLI::Success&) {
        throw;
    } catch (const CLI::ParseError& e) {
        return std::string(e.what()) + " (" + try_help(cli, chosen(cli)) + ")";
    }
    const CLI::App& app = chosen(cli);
    bool options_ended = false;
    for (const std::string& extra : app.remaining()) {
        if (extra == "--" && !options_ended) {  // the end of the options, kept among the extras
            options_ended = true;
            continue;
        }
        if (!options_ended && extra.size() > 1 && extra[0] == '-')
            return "unknown option '" + extra + "' (" + try_help(cli, app) + ")";
        return "unexpected argument '" + extra + "' (" + try_help(cli, app) + ")";
    }
    return {};
}

int run_command_line(const std::vector<std::string>& args)
{
    CLI::App cli(DESCRIPTION, "velmaro");
    cli.footer(KEYS_FOOTER);
    cli.set_version_flag("--version", std::string("velmaro ") + VELMARO_VERSION, "show the version and exit");
    cli.set_help_flag("-h,--help", "show this help and exit");
    cli.require_subcommand(0, 1);

    Options options;
    std::vector<std::string> drive_args;
    define_options(cli, options, drive_args);

    std::vector<std::pair<const CLI::App*, Runner>> runners;
    for (const Command* command : commands()) {
        CLI::App* sub = cli.add_subcommand(command->name, command->summary);
        sub->set_help_flag("-h,--help", "show this help and exit");
        runners.emplace_back(sub, command->define(*sub));
    }
    CLI::App* help = cli.add_subcommand("help", "show the help of velmaro or of a command");
    std::string topic;
    help->add_option("COMMAND", topic, "the command");

    std::string error;
    try {
        error = parse_arguments(cli, args);
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::Success&) {
        std::fputs(cli.help().c_str(), stdout);
        return 0;
    }
    if (error.empty() && help->parsed()) {
        if (topic.empty()) {
            cli.clear();  // forget that help was chosen, so that the help is velmaro's own
            std::fputs(cli.help().c_str(), stdout);
            return 0;
        }
        for (const auto& [sub, runner] : runners) {
            if (sub->get_name() == topic) {
                std::fputs(sub->help("velmaro").c_str(), stdout);
                return 0;
            }
        }
        error = "help: no command '" + topic + "' (try velmaro --help)";
    }
    if (error.empty() && !runners.empty()) {
        for (const auto& [sub, runner] : runners)
            if (sub->parsed()) {
                host::install_command_signal_handlers();
                return runner();
            }
    }
    if (error.empty()) error = check_options(drive_args, options);
    if (!error.empty()) {
        std::fprintf(stderr, "velmaro: %s\n", error.c_str());
        return 2;
    }
    return run_instrument(options);
}

}  // namespace app
