#pragma once
// A subcommand of the velmaro executable: its name, a one-line summary, and how it declares its
// options. A new command is one file in app/commands/ and one row of COMMANDS.
#include <functional>
#include <span>
#include <string>

#include "base/program.h"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace app {

// Runs a parsed command; returns the exit status (0 success, 1 a runtime error).
using Runner = std::function<int()>;

struct Command {
    const char* name;
    const char* summary;
    // Declares the command's options and arguments on `sub`, and returns what runs it once the
    // command line has been parsed into them.
    Runner (*define)(CLI::App& sub);
};

// Every subcommand, in the order that --help lists them.
std::span<const Command* const> commands();

// What --key takes, in the words of every command that plays a roll in a key.
inline constexpr const char* KEY_OPTION_HELP =
    "the answer to \"In Key of:\": a key (G, Bb), an octave shift (-1, 2) or both (+2C); default: the roll's own key";

// A check for an option that takes a whole number from `lowest` to `highest`, whose error says so.
CLI::Validator whole_number(int lowest, int highest);

// -j, --jobs N: how many of several rolls a command takes at once (0, the default: the machine's
// cores).
void add_jobs_option(CLI::App& sub, int& jobs);

// A --key SPEC, an answer to "In Key of:" in `mode` (Playback or Record): folded as the prompt
// folds what is typed (e b gives Eb), refused as the prompt refuses it ("'H': Invalid Key! at
// character 1"). A leading "*" (repeating) is the command's to judge.
CLI::Validator key_answer(velmaro::Mode mode);
// The --key of a command that plays the roll (render, score): 1 to 4 printable characters, and
// no "*": repetition is --repeat N.
CLI::Validator key_to_play();

// The one line of a runtime error, "velmaro: FILE: cause", on stderr; returns 1. Control
// characters in the line are shown as \xNN (app/utf8.h), here and in usage errors.
int fail(const std::string& file, const std::string& cause);
// The one line of a usage error, "velmaro: what", on stderr; returns 2.
int usage_error(const std::string& what);
// For OUT "-" (standard output) that is to take a binary file (`what`: "the MIDI file", with
// `examples` of where to send it): 0 when it can, else its usage error told (standard output
// closed or a terminal), 2. 0 for any other OUT.
int check_binary_output(const std::string& out, const std::string& what, const std::string& examples);

}  // namespace app
