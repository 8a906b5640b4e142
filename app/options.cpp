/*
 * Declares the command line's options on a CLI11 app and turns the parsed values into Options.
 * Rules about a single value are validators that run while CLI11 parses; rules between options
 * wait for check_options, which needs them all. parse_options keeps that order: define, parse,
 * then check. CLI11 writes through references to the options and to the raw drive list, so both
 * must outlive the parse.
 */
#include "app/options.h"

#include <CLI/CLI.hpp>

#include "app/cli.h"
#include "app/commands/command.h"
#include "host/audio/sinks.h"

namespace app {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A validator's answer is empty when the value is good, else the message. The shortest value
// passed is three characters, such as "A=x", and check_options counts on that when it splits the
// letter from the directory.
std::string check_drive(const std::string& value)
{
    // The length comes first, so that value[1] is read only where it exists.
    if (value.size() < 3 || value[1] != '=') return "'" + value + "' is not X=DIR (for example --drive A=./songs)";
    const char letter = upper(value[0]);
    if (letter < 'A' || letter > 'F') return "'" + value + "': the drive letter must be A to F";
    return {};
}

// The device buffers of --latency, and the bounds of --buffer.
constexpr std::uint32_t LOW_LATENCY_FRAMES = 64;      // 1.3 ms
constexpr std::uint32_t NORMAL_LATENCY_FRAMES = 256;  // 5.3 ms
constexpr std::uint32_t FEWEST_FRAMES = 32, MOST_FRAMES = 4096;

// --latency as its number of frames, or why it is neither.
std::string latency_frames(std::string& value)
{
    // CLI11 passes the value by reference and converts what is left in it, so "low" becomes "64"
    // and then parses as the number that Options holds.
    if (value == "low" || value == "normal") {
        value = std::to_string(value == "low" ? LOW_LATENCY_FRAMES : NORMAL_LATENCY_FRAMES);
        return {};
    }
    return "'" + value + "' is not low or normal";
}

// Accepts plain digits only, so a sign, a space or a unit is refused before any conversion.
std::string check_buffer(const std::string& value)
{
    const std::string why = "'" + value + "' is not a power of two from " + std::to_string(FEWEST_FRAMES) + " to " +
                            std::to_string(MOST_FRAMES);
    // At most five digits keeps the number to 99999, so std::stoul cannot throw and the cast to 32
    // bits loses nothing.
    if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos) return why;
    const auto frames = static_cast<std::uint32_t>(std::stoul(value));
    // A power of two has one bit set, so it shares none with the number below it: 256 & 255 is 0,
    // while 96 & 95 is 64. Zero would pass that test, but the lower bound has refused it.
    if (frames < FEWEST_FRAMES || frames > MOST_FRAMES || (frames & (frames - 1)) != 0) return why;
    return {};
}

}  // namespace

void define_options(CLI::App& cli, Options& options, std::vector<std::string>& drive_args)
{
    // A vector option would otherwise go on taking the arguments after its first value, and so
    // swallow ROLL. With one value for each --drive, "--drive A=x song" leaves "song" to the
    // positional argument.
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
    cli.add_option("--latency", options.latency_frames,
                   "the audio device's buffers: low asks for 64 frames (1.3 ms), where the device "
                   "takes them, and keeps a shorter lead; normal is 256 (5.3 ms)")
        ->type_name("low|normal")
        ->transform(CLI::Validator(latency_frames, "", "LATENCY"));
    cli.add_option("--buffer", options.buffer_option,
                   "the audio device's buffer in frames at 48 kHz, a power of two from 32 to 4096, as the device "
                   "takes them (the lead follows it)")
        ->type_name("FRAMES")
        ->check(CLI::Validator(check_buffer, "", "FRAMES"));
    cli.add_flag("--window", options.window,
                 "a window of its own instead of the terminal (SDL2; an error when none can open; "
                 "VELMARO_WINDOW=1 in the environment asks for one and falls back to the terminal)");
    cli.add_option("--midi-out", options.midi_out,
                   "send every note the program sounds, played or from a roll, to the live "
                   "MIDI port PORT as it sounds: its number or name in 'velmaro ports', a "
                   "part of the name, or new for a port of its own named VELMARO")
        ->type_name("PORT");
    // The field is an optional with no default here, so that check_options can tell a channel that
    // was given from one that was not.
    cli.add_option("--midi-channel", options.midi_channel, "the MIDI channel of --midi-out, 1 to 16 (default 1)")
        ->type_name("N")
        ->check(whole_number(1, 16));
    cli.add_option("--midi-in", options.midi_in,
                   "play the program from a MIDI keyboard on the live port PORT (as "
                   "--midi-out): each note is the keys that play its pitch, the octave key "
                   "first when the pitch lies outside the keyboard picture")
        ->type_name("PORT");
    cli.add_flag("--midi-in-lengths", options.midi_in_lengths,
                 "with --midi-in, each note takes the note value nearest how long its key was held (it "
                 "sounds once the key is let go)");
    cli.add_flag("--midi-velocity", options.midi_velocity,
                 "with --midi-in, each note takes the dynamics nearest its velocity");
    cli.add_option("ROLL", options.roll,
                   "a roll file to load at start-up (any path; the program's own load, as with F9)")
        ->type_name("");
}

// Relies on the validators having passed each value: the drive strings are indexed without a
// further look at their length or letter. The first rule broken is the one reported.
std::string check_options(const std::vector<std::string>& drive_args, Options& options)
{
    // Zero can stand for "not given" because neither validator lets a 0 through.
    if (options.latency_frames != 0 && options.buffer_option != 0)
        return "--latency and --buffer both choose the audio device's buffer: give one";
    // At most one of the two is set by now, so the order of the choice does not matter; with
    // neither, the buffer is 256 frames.
    options.buffer_frames = options.latency_frames != 0  ? options.latency_frames
                            : options.buffer_option != 0 ? options.buffer_option
                                                         : NORMAL_LATENCY_FRAMES;
    if (options.midi_channel && options.midi_out.empty()) return "--midi-channel is for --midi-out, which is not given";
    for (const auto& [given, name] :
         {std::pair{options.midi_in_lengths, "--midi-in-lengths"}, std::pair{options.midi_velocity, "--midi-velocity"}})
        if (given && options.midi_in.empty()) return std::string(name) + " is for --midi-in, which is not given";
    // Starts from an empty list, so that a second call with the same options does not take its own
    // earlier mappings for duplicates.
    options.drives.clear();
    for (const std::string& value : drive_args) {
        // Letters are compared in upper case, so "a=x" and "A=y" count as the same drive and are
        // refused.
        const char letter = upper(value[0]);
        for (const auto& [given, dir] : options.drives) {
            if (given == letter)
                return "--drive: drive " + std::string(1, letter) + ": is mapped twice ('" + std::string(1, letter) +
                       "=" + dir + "' and '" + value + "')";
        }
        // Drops the letter and the equals sign: "a=./songs" is stored as 'A' and "./songs".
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
    // Runs only after a clean parse, since check_options takes the form of the drive values for
    // granted.
    if (error.empty()) error = check_options(drive_args, options);
    if (!error.empty()) return std::nullopt;
    return options;
}

}  // namespace app
