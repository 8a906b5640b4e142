// The table of subcommands.
#include "app/commands/command.h"
#include "app/standard_output.h"
#include "app/utf8.h"
#include "roll/key_prompt.h"
#include "screen/messages.h"

#include <CLI/CLI.hpp>

#include <array>
#include <charconv>
#include <cstdio>

namespace app {

// A const object at namespace scope is local to its file unless declared extern, so these
// declarations and the definitions both say it. A command is listed only once its address is in
// COMMANDS too.
extern const Command RENDER_COMMAND;
extern const Command INFO_COMMAND;
extern const Command PLOT_COMMAND;
extern const Command MIDI_COMMAND;
extern const Command IMPORT_COMMAND;
extern const Command SCORE_COMMAND;
extern const Command PORTS_COMMAND;

namespace {
// clang-format off
const std::array COMMANDS = {
    &RENDER_COMMAND,
    &INFO_COMMAND,
    &PLOT_COMMAND,
    &MIDI_COMMAND,
    &IMPORT_COMMAND,
    &SCORE_COMMAND,
    &PORTS_COMMAND,
};
// clang-format on
}  // namespace

std::span<const Command* const> commands() { return COMMANDS; }

CLI::Validator whole_number(int lowest, int highest)
{
    // The limits are captured by value because the validator is used after this function has
    // returned.
    const auto check = [lowest, highest](const std::string& value) -> std::string {
        int n = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        // from_chars stops at the first character that is no digit and skips no blanks, so "12x"
        // is caught by `end`, and " 12" or "+12" by `error`, as is a number too large for int.
        if (error == std::errc() && end == value.data() + value.size() && n >= lowest && n <= highest) return {};
        return "'" + value + "' is not a whole number from " + std::to_string(lowest) + " to " +
               std::to_string(highest);
    };
    return CLI::Validator(check, "", "");
}

void add_jobs_option(CLI::App& sub, int& jobs)
{
    // The check sees only what is typed, so 0 cannot be given and keeps its meaning of no choice
    // made.
    sub.add_option("-j,--jobs", jobs, "rolls at once, when there are several (default: the machine's cores)")
        ->type_name("N")
        ->check(whole_number(1, 1024));
}

CLI::Validator key_answer(velmaro::Mode mode)
{
    // Takes the value by reference: used as a transform, it leaves the folded text in the option.
    // `typed` keeps the original for the message.
    const auto fold_and_check = [mode](std::string& value) -> std::string {
        const std::string typed = value;
        velmaro::KeyCode before = 0;
        for (char& c : value) {
            // Each letter is folded in the light of the one before it as already folded, so the
            // order of the loop matters.
            c = static_cast<char>(velmaro::fold_typed_letter(mode, before, static_cast<velmaro::KeyCode>(c)));
            before = static_cast<velmaro::KeyCode>(c);
        }
        if (value.empty() || (mode == velmaro::Mode::Playback && value.front() == '*')) return {};
        // Positions count from 1, which leaves 0 to mean that the answer was accepted.
        const int position = velmaro::read_key_answer(mode, 0, value.c_str()).error_position;
        if (position == 0) return {};
        return "'" + typed + "': Invalid Key! at character " + std::to_string(position);
    };
    return CLI::Validator(fold_and_check, "", "");
}

CLI::Validator key_to_play()
{
    const auto check = [](const std::string& value) -> std::string {
        // Tested before the length, so that "*+2Cb" is told about --repeat and not about its five
        // characters.
        if (value.find('*') != std::string::npos) return "'" + value + "': repetition is --repeat N";
        if (value.empty() || value.size() > 4)
            return "'" + value + "' is not a key (1 to 4 characters: G, Bb, -1, +2C)";
        // Refuses the space (32) as well. A byte above 127 fails one test or the other, whether
        // char is signed or not.
        for (char c : value)
            if (c < 33 || c > 126) return "'" + value + "' is not a key (G, Bb, -1, +2C)";
        return {};
    };
    return CLI::Validator(check, "", "SPEC");
}

int fail(const std::string& file, const std::string& cause)
{
    std::fprintf(stderr, "velmaro: %s: %s\n", printable(file).c_str(), printable(cause).c_str());
    return 1;
}

int usage_error(const std::string& what)
{
    std::fprintf(stderr, "velmaro: %s\n", printable(what).c_str());
    return 2;
}

int check_binary_output(const std::string& out, const std::string& what, const std::string& examples)
{
    if (out != "-") return 0;
    const std::string refused = check_binary_standard_output(what, examples);
    return refused.empty() ? 0 : usage_error(std::string(STANDARD_OUTPUT) + ": " + refused);
}

}  // namespace app
