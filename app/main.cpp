// The velmaro executable: the command line, the host adapters, the program, and the terminal
// given back on every way out.
#include <cstdio>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/options.h"
#include "core/program.h"
#include "core/startup.h"
#include "host/audio_sinks.h"
#include "host/drives.h"
#include "host/pacing.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "platform/run_end.h"

namespace {

bool is_directory(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int run(const app::Options& options)
{
    host::Drives drives;
    drives.map('C', ".");
    for (const auto& [letter, dir] : options.drives) {
        if (!is_directory(dir)) {
            std::fprintf(stderr, "velmaro: --drive %c=%s: not a directory\n", letter, dir.c_str());
            return 2;
        }
        drives.map(letter, dir);
    }
    std::string notice;
    auto audio = host::open_audio(options.audio, notice);
    if (!audio) {
        std::fprintf(stderr, "velmaro: %s\n", notice.c_str());
        return 2;
    }
    if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    auto pacer = host::make_pacer(*audio, false);
    host::FileSystem files;
    host::install_signal_handlers();

    int status = 0;
    {
        host::Terminal terminal;
        platform::Pc pc(platform::HostPorts{terminal, &terminal, *audio, *pacer, drives, files, 2, 600});
        velmaro::Program program(pc);
        try {
            velmaro::run_program(program);
        } catch (const platform::RunEnded& end) {
            status = end.why() == platform::RunEnded::Why::Signal ? 128 + end.code() : end.code();
        }
        pc.finish();
    }
    if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = app::parse_options(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "velmaro: %s\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(app::HELP_TEXT, stdout);
        return 0;
    }
    if (options->version) {
        std::printf("velmaro %s\n", VELMARO_VERSION);
        return 0;
    }
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmaro: %s\n", e.what());
        return 1;
    }
}
