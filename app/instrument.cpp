#include "app/instrument.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "engine/roll_drive.h"
#include "engine/start_keys.h"
#include "base/program.h"
#include "core/startup.h"
#include "host/audio/sinks.h"
#include "host/system/file_system.h"
#include "host/system/loops.h"
#include "host/common/pacing.h"
#include "host/system/signals.h"
#include "host/system/stop.h"
#include "host/terminal/terminal.h"
#include "host/window/window.h"
#include "platform/run_end.h"

namespace app {
namespace {

// Each look for keys costs a system call (the terminal's read, the window's event pump): about
// every half millisecond is enough.
constexpr std::uint64_t KEY_POLL_CLOCKS = 600;

// A window when one was asked for and can open. Asked on the command line, a window that cannot
// open is an error; asked by VELMARO_WINDOW=1, the terminal stands in with a notice, and
// `fallback` says why for the log (the video library's reason, often long).
std::unique_ptr<host::window::Window> open_window(const Options& options, std::string& error, std::string& fallback)
{
    const char* env = std::getenv("VELMARO_WINDOW");
    const bool by_default = env != nullptr && std::string(env) == "1";
    if (!options.window && !by_default) return nullptr;
    try {
        return std::make_unique<host::window::Window>();
    } catch (const host::window::WindowUnavailable& e) {
        if (options.window)
            error = std::string(e.what()) + " (without --window VELMARO plays in the terminal)";
        else {
            std::fprintf(stderr, "velmaro: VELMARO_WINDOW=1 but no window could open: playing in the terminal\n");
            fallback = host::one_line(e.what());
        }
        return nullptr;
    }
}

// How the run ended, for the log.
std::string run_end_text(const platform::RunEnded& end)
{
    switch (end.why()) {
    case platform::RunEnded::Why::Terminated:
        return host::leave_requested() ? "left at the notice of a terminal too small (Ctrl-C, Y)"
                                       : "confirmed exit (Ctrl-C, Y)";
    case platform::RunEnded::Why::Signal: {
        const char* name = ::strsignal(end.code());
        return "signal " + std::to_string(end.code()) + (name != nullptr ? std::string(" (") + name + ")" : "");
    }
    case platform::RunEnded::Why::NoMoreKeys: break;
    }
    return "no more keys";
}

bool is_directory(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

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
    // A roll to load: its directory becomes a drive of its own unless a drive holds it already.
    std::string roll_name;
    if (!options.roll.empty()) {
        std::string error;
        const auto name = engine::place_roll(drives, options.roll, error);
        if (!name) {
            std::fprintf(stderr, "velmaro: %s: %s\n", options.roll.c_str(), error.c_str());
            return 1;
        }
        roll_name = *name;
    }
    const host::OpenedAudio audio = host::open_audio(options.audio);
    if (!audio.sink) {
        std::fprintf(stderr, "velmaro: %s\n", audio.error.c_str());
        return 2;
    }
    std::string error;
    std::string window_fallback;
    const auto window = open_window(options, error, window_fallback);
    if (!error.empty()) {
        std::fprintf(stderr, "velmaro: %s\n", error.c_str());
        return 1;
    }
    if (!window) host::check_terminal();  // its error comes before the audio's notice
    if (!audio.notice.empty()) std::fprintf(stderr, "%s\n", audio.notice.c_str());
    host::PosixFileSystem files;
    const host::SignalStop stop;
    host::install_signal_handlers();

    int status = 0;
    {
        const auto terminal = window ? nullptr : std::make_unique<host::Terminal>();
        platform::Display& display = window ? static_cast<platform::Display&>(*window) : *terminal;
        platform::KeySource& user_keys = window ? static_cast<platform::KeySource&>(*window) : *terminal;
        // The pacer's sleeps end when a key is typed in the terminal or the window.
        host::PacingClock clock = host::steady_pacing_clock();
        if (terminal)
            clock.sleep_for = [&t = *terminal](std::chrono::nanoseconds duration) { t.sleep_unless_typed(duration); };
        else
            clock.sleep_for = [&w = *window](std::chrono::nanoseconds duration) { w.sleep_unless_typed(duration); };
        const auto pacer = host::make_pacer(*audio.sink, false, std::move(clock));
        engine::StartKeys keys(roll_name.empty() ? std::deque<platform::KeyEvent>{} : engine::load_keys(roll_name), user_keys);
        platform::Pc pc(platform::HostPorts{.keys = keys,
                                            .display = &display,
                                            .audio = *audio.sink,
                                            .pacer = *pacer,
                                            .drives = drives,
                                            .files = files,
                                            .stop = &stop,
                                            .key_poll_clocks = KEY_POLL_CLOCKS,
                                            .present_clocks = platform::FRAME_CLOCKS,
                                            .literal_loops = host::literal_loops_requested()});
        // While the screen is up standard error is the log.
        if (terminal) {
            std::fprintf(stderr, "velmaro %s: audio %s: %s\n", VELMARO_VERSION, options.audio.c_str(),
                         audio.description.c_str());
            if (!window_fallback.empty())
                std::fprintf(stderr, "velmaro: VELMARO_WINDOW=1: %s: in the terminal\n", window_fallback.c_str());
        }
        velmaro::Program program(pc);
        try {
            velmaro::run_program(program);
        } catch (const platform::RunEnded& end) {
            status = end.why() == platform::RunEnded::Why::Signal ? 128 + end.code() : end.code();
            if (terminal) std::fprintf(stderr, "velmaro: ended: %s, status %d\n", run_end_text(end).c_str(), status);
        } catch (const std::exception& e) {
            if (terminal) std::fprintf(stderr, "velmaro: ended by an error: %s\n", e.what());
            throw;  // told on the terminal once the screen is gone
        }
        pc.finish();
        if (terminal && audio.sink->paced_by_device())
            std::fprintf(stderr, "velmaro: audio: the device found its queue empty %llu times while sound played\n",
                         static_cast<unsigned long long>(audio.sink->underruns()));
    }
    return status;
}

}  // namespace app
