#include "app/options.h"

#include <CLI/CLI.hpp>

#include "app/cli.h"
#include "host/audio/sinks.h"

namespace app {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string check_drive(const std::string& value)
{
    if (value.size() < 3 || value[1] != '=') return "'" + value + "' is not X=DIR (for example --drive A=./songs)";
    const char letter = upper(value[0]);
    if (letter < 'A' || letter > 'F') return "'" + value + "': the drive letter must be A to F";
    return {};
}

}  // namespace

void define_options(CLI::App& cli, Options& options, std::vector<std::string>& drive_args)
{
    cli.add_option("--drive", drive_args,
                   "map drive X: (A to F) to the directory DIR; C: is the current directory unless "
                   "mapped, and is the default drive")
        ->type_name("X=DIR")
        ->type_size(1)
        ->allow_extra_args(false)
        ->check(CLI::Validator(check_drive, "", "X=DIR"));
    cli.add_option("--audio", options.audio, host::audio_choices_help())
        ->type_name(host::audio_choice_labels("|"))
        ->check(CLI::Validator(host::check_audio_choice, "", "AUDIO"));
    cli.add_flag("--window", options.window,
                 "a window of its own instead of the terminal (SDL2; an error when none can open; "
                 "VELMARO_WINDOW=1 in the environment asks for one and falls back to the terminal)");
    cli.add_option("ROLL", options.roll,
                   "a roll file to load at start-up (any path; the program's own load, as with F9)")
        ->type_name("");
}

std::string check_options(const std::vector<std::string>& drive_args, Options& options)
{
    options.drives.clear();
    for (const std::string& value : drive_args) {
        const char letter = upper(value[0]);
        for (const auto& [given, dir] : options.drives) {
            if (given == letter)
                return "--drive: drive " + std::string(1, letter) + ": is mapped twice ('" + std::string(1, letter) +
                       "=" + dir + "' and '" + value + "')";
        }
        options.drives.emplace_back(letter, value.substr(2));
    }
    return {};
}

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error)
{
    Options options;
    std::vector<std::string> drive_args;
    CLI::App cli;
    define_options(cli, options, drive_args);
    error = parse_arguments(cli, args);
    if (error.empty()) error = check_options(drive_args, options);
    if (!error.empty()) return std::nullopt;
    return options;
}

}  // namespace app
