#pragma once
// The instrument's options: velmaro [--drive X=DIR]... [--audio auto|none|wav:FILE]
// [--latency low|normal | --buffer FRAMES] [--window]
// [--midi-out PORT [--midi-channel N]] [--midi-in PORT [--midi-in-lengths] [--midi-velocity]] [ROLL]
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace app {

struct Options {
    std::vector<std::pair<char, std::string>> drives;  // letter (upper case), directory
    std::string audio = "auto";
    std::uint32_t buffer_frames = 256;  // the audio device's buffer, from --latency or --buffer
    std::uint32_t latency_frames = 0;   // as --latency gives it, 0 when not given
    std::uint32_t buffer_option = 0;    // as --buffer gives it, 0 when not given
    bool window = false;                // a window of its own, or an error when none can open
    std::string roll;                   // a roll to load at start-up through the program's own load, or empty
    // Live MIDI (velmaro ports lists the ports): empty for none.
    std::string midi_out;             // every note the program sounds goes out here as it sounds
    std::optional<int> midi_channel;  // 1 to 16 (1 when not given)
    std::string midi_in;              // a keyboard's notes come in here as the program's keys
    bool midi_in_lengths = false;     // the note value nearest how long each key was held
    bool midi_velocity = false;       // the dynamics nearest each note's velocity
};

// Declares the instrument's options and its ROLL argument on `cli`, parsed into `options`;
// `drive_args` receives the --drive values as given, for check_options.
void define_options(CLI::App& cli, Options& options, std::vector<std::string>& drive_args);
// After parsing: the drives in `drive_args` into `options`; the one-line usage error, or empty.
std::string check_options(const std::vector<std::string>& drive_args, Options& options);

// The instrument's command line alone (no subcommands): nullopt with `error` set when it is wrong.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

}  // namespace app
