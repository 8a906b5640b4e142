#include "app/instrument.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "core/program.h"
#include "core/startup.h"
#include "host/audio/sinks.h"
#include "host/system/file_system.h"
#include "host/system/pacing.h"
#include "host/system/signals.h"
#include "host/system/stop.h"
#include "host/terminal/terminal.h"
#include "platform/run_end.h"

namespace app {
namespace {

// Each look at the terminal for keys costs a system call: about every half millisecond is enough.
constexpr std::uint64_t TERMINAL_KEY_POLL_CLOCKS = 600;

bool is_directory(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int run_instrument(const Options& options)
{
    platform::Drives drives;
    drives.map('C', ".");
    for (const auto& [letter, dir] : options.drives) {
        if (!is_directory(dir)) {
            std::fprintf(stderr, "velmaro: --drive %c=%s: not a directory\n", letter, dir.c_str());
            return 2;
        }
        drives.map(letter, dir);
    }
    const host::OpenedAudio audio = host::open_audio(options.audio);
    if (!audio.sink) {
        std::fprintf(stderr, "velmaro: %s\n", audio.error.c_str());
        return 2;
    }
    if (!audio.notice.empty()) std::fprintf(stderr, "%s\n", audio.notice.c_str());
    auto pacer = host::make_pacer(*audio.sink, false);
    host::PosixFileSystem files;
    const host::SignalStop stop;
    host::install_signal_handlers();

    int status = 0;
    {
        host::Terminal terminal;
        platform::Pc pc(platform::HostPorts{.keys = terminal,
                                            .display = &terminal,
                                            .audio = *audio.sink,
                                            .pacer = *pacer,
                                            .drives = drives,
                                            .files = files,
                                            .stop = &stop,
                                            .key_poll_clocks = TERMINAL_KEY_POLL_CLOCKS});
        velmaro::Program program(pc);
        try {
            velmaro::run_program(program);
        } catch (const platform::RunEnded& end) {
            status = end.why() == platform::RunEnded::Why::Signal ? 128 + end.code() : end.code();
        }
        pc.finish();
    }
    if (!audio.notice.empty()) std::fprintf(stderr, "%s\n", audio.notice.c_str());
    return status;
}

} // namespace app
