#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/commands/command.h"
#include "app/help_format.h"
#include "app/instrument.h"
#include "app/options.h"
#include "app/standard_output.h"
#include "host/system/signals.h"

namespace app {
namespace {

constexpr const char* DESCRIPTION = "A two-octave keyboard instrument and song recorder on an 80x25 text screen.";
constexpr const char* KEYS_FOOTER = "Keys: Tab 1 Q 2 W E 4 R 5 T 6 Y U 8 I 9 O P - [ = ] \\ Enter play two octaves,\n"
                                    "space rests; A-H octave, Z-B note value, K L ; ' ` dynamics, < > tempo,\n"
                                    "{ } volume; F1 play back, F3 record, F5 edit, F7 save, F9 load;\n"
                                    "Alt+1..Alt+0 work as F1..F10; Ctrl-C then Y leaves.\n"
                                    "F12 shows every key on a card over the screen, in the terminal and the window.\n"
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

// An option or argument as its help names it: "--output OUT.mid", "ROLL".
std::string named(const CLI::App& app, const std::string& name)
{
    const CLI::Option* option = app.get_option_no_throw(name);
    const std::string type = option ? option->get_type_name() : "";
    return type.empty() || !option->nonpositional() ? name : name + " " + type;
}

// The option library's error in our own words; the library's own text only for a case that
// none of the options declared here can make.
std::string own_words(const CLI::ParseError& e, const CLI::App& app)
{
    const std::string text = e.what();
    const auto colon = text.find(": ");
    const std::string name = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string rest = colon == std::string::npos ? text : text.substr(colon + 2);
    const auto ends_with = [](const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    if (dynamic_cast<const CLI::RequiredError*>(&e) && ends_with(text, " is required"))
        return named(app, text.substr(0, text.size() - 12)) + " is missing";
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && !name.empty()) {
        if (ends_with(rest, " missing")) return named(app, name) + " needs a value";
        if (rest.rfind("At Most ", 0) == 0) return name + " is given more than once";
    }
    if (dynamic_cast<const CLI::ConversionError*>(&e)) {
        if (ends_with(text, ": too many inputs for a flag") || ends_with(text, ": Should be true/false or a number"))
            return name + " takes no value";
        constexpr std::string_view CONVERT = "Could not convert: ";
        const auto equals = text.find(" = ");
        if (text.rfind(CONVERT, 0) == 0 && equals != std::string::npos) {
            const std::string option = text.substr(CONVERT.size(), equals - CONVERT.size());
            const CLI::Option* o = app.get_option_no_throw(option);
            if (o && o->get_expected_max() == 0) return option + " takes no value";
            return option + ": '" + text.substr(equals + 3) + "' is not understood";
        }
    }
    return text;
}

// A first word that names no command and no file, and looks like no file name, was meant as
// a command.
bool meant_as_command(const std::string& word)
{
    if (word.empty() || word[0] == '-' || word.find_first_of("./") != std::string::npos) return false;
    struct stat st = {};
    return ::stat(word.c_str(), &st) != 0;
}

std::string unknown_command(const CLI::App& cli, const std::string& word)
{
    std::string names;
    for (const CLI::App* sub : cli.get_subcommands({})) names += (names.empty() ? "" : " ") + sub->get_name();
    return "unknown command '" + word + "' (commands: " + names + ")";
}

const CLI::App* subcommand(const CLI::App& cli, const std::string& name)
{
    for (const CLI::App* sub : cli.get_subcommands({}))
        if (sub->get_name() == name) return sub;
    return nullptr;
}

int print(const std::string& text)
{
    write_standard_output(text);
    return 0;
}

// Help, the version or a command: output that goes to standard output and ends there.
int run_to_standard_output(const std::function<int()>& body)
{
    host::install_command_signal_handlers();
    return finish_standard_output(body());
}

void parse_in_order(CLI::App& cli, const std::vector<std::string>& args)
{
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    cli.parse(reversed);
}

// The words after a command's "--" that CLI11 took from the command: once the command's first
// positional holds a value, the parser hands what follows "--" back to velmaro's own ROLL.
// Given back to the command (its rolls), they are a usage error only where it takes no more.
std::string give_back_after_options_end(CLI::App& cli, const std::vector<std::string>& args)
{
    if (&chosen(cli) == &cli) return {};
    CLI::App& app = *cli.get_subcommand(chosen(cli).get_name());
    const auto word = std::find(args.begin(), args.end(), app.get_name());
    const auto end = std::find(word, args.end(), std::string("--"));
    if (end == args.end() || end + 1 == args.end()) return {};
    const auto positionals = app.get_options([](const CLI::Option* o) { return o->get_positional(); });
    if (positionals.empty()) return {};
    CLI::Option* first = positionals.front();
    // Before the "--" alone: no value for the positional there, and the words after it were
    // the command's all along.
    try {
        parse_in_order(cli, std::vector<std::string>(args.begin(), end));
    } catch (const CLI::ParseError&) {
        // It cannot stand alone (its positional missing, say): the whole line is parsed again below.
    }
    if (&chosen(cli) != &app || first->count() == 0) {
        parse_in_order(cli, args);
        return {};
    }
    for (auto w = end + 1; w != args.end(); ++w) {
        if (static_cast<int>(first->count()) >= first->get_items_expected_max())
            return "unexpected argument '" + *w + "'";
        first->add_result(*w);
    }
    first->run_callback();
    return {};
}

}  // namespace

std::string parse_arguments(CLI::App& cli, const std::vector<std::string>& args)
{
    // Extras are taken and reported here, so that the message names what was not understood.
    cli.allow_extras();
    for (CLI::App* sub : cli.get_subcommands({})) sub->allow_extras();
    std::string given_back;
    try {
        parse_in_order(cli, args);
        given_back = give_back_after_options_end(cli, args);
    } catch (const CLI::Success&) {
        throw;
    } catch (const CLI::ParseError& e) {
        return own_words(e, chosen(cli)) + " (" + try_help(cli, chosen(cli)) + ")";
    }
    const CLI::App& app = chosen(cli);
    if (!given_back.empty()) return given_back + " (" + try_help(cli, app) + ")";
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
    cli.formatter(std::make_shared<HelpFormatter>());  // before the subcommands, which take it on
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
    help->add_option("COMMAND", topic, "a command, as velmaro --help lists them")->type_name("");
    help->footer("");  // the instrument's keys are velmaro's own help, not this command's

    std::string error;
    try {
        error = parse_arguments(cli, args);
    } catch (const CLI::CallForVersion& e) {
        const std::string version = e.what();
        return run_to_standard_output([&] { return print(version + "\n"); });
    } catch (const CLI::Success&) {
        return run_to_standard_output([&] { return print(cli.help()); });
    }
    const bool command_chosen =
        std::any_of(runners.begin(), runners.end(), [](const auto& r) { return r.first->parsed(); });
    if (!command_chosen && !help->parsed() && meant_as_command(options.roll))
        error = unknown_command(cli, options.roll);
    if (error.empty() && help->parsed()) {
        if (topic.empty()) {
            cli.clear();  // forget that help was chosen, so that the help is velmaro's own
            return run_to_standard_output([&] { return print(cli.help()); });
        }
        if (const CLI::App* sub = subcommand(cli, topic))
            return run_to_standard_output([&] { return print(sub->help("velmaro")); });
        error = "help: no command '" + topic + "' (try velmaro --help)";
    }
    if (error.empty()) {
        for (const auto& [sub, runner] : runners)
            if (sub->parsed()) return run_to_standard_output(runner);
    }
    if (error.empty()) error = check_options(drive_args, options);
    if (!error.empty()) {
        return usage_error(error);
    }
    return run_instrument(options);
}

}  // namespace app
