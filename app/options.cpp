#include "app/options.h"

namespace app {

const char* const HELP_TEXT =
    "Usage: velmaro [--drive X=DIR]... [--audio auto|none|wav:FILE] [--help] [--version]\n"
    "\n"
    "A two-octave keyboard instrument and song recorder on an 80x25 text screen.\n"
    "\n"
    "  --drive X=DIR   map drive X: (A to F) to the directory DIR; C: is the current\n"
    "                  directory unless mapped, and is the default drive\n"
    "  --audio auto    sound on the default audio device, or silence when there is none\n"
    "  --audio none    no sound\n"
    "  --audio wav:FILE  write the sound to FILE (WAV; FLAC or Ogg if FILE ends so)\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Keys: Tab 1 Q 2 W E 4 R 5 T 6 Y U 8 I 9 O P - [ = ] \\ Enter play two octaves,\n"
    "space rests; A-H octave, Z-B note value, K L ; ' ` dynamics, < > tempo,\n"
    "{ } volume; F1 play back, F3 record, F5 edit, F7 save, F9 load;\n"
    "Alt+1..Alt+0 work as F1..F10; Ctrl-C then Y leaves.\n";

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error)
{
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](const std::string& name) -> std::optional<std::string> {
            if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
            if (arg == name && i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg.rfind("--drive", 0) == 0) {
            const auto given = value("--drive");
            if (!given || given->size() < 3 || (*given)[1] != '=') {
                error = "--drive needs X=DIR, for example --drive A=./songs";
                return std::nullopt;
            }
            char letter = (*given)[0];
            if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
            if (letter < 'A' || letter > 'F') {
                error = "--drive: the drive letter must be A to F";
                return std::nullopt;
            }
            options.drives.emplace_back(letter, given->substr(2));
        } else if (arg.rfind("--audio", 0) == 0) {
            const auto given = value("--audio");
            if (!given || !(*given == "auto" || *given == "none" || (given->rfind("wav:", 0) == 0 && given->size() > 4))) {
                error = "--audio takes auto, none or wav:FILE";
                return std::nullopt;
            }
            options.audio = *given;
        } else {
            error = "unknown option '" + arg + "' (try --help)";
            return std::nullopt;
        }
    }
    return options;
}

} // namespace app
