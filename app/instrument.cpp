#include "app/instrument.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "app/commands/command.h"
#include "app/front_door.h"
#include "engine/roll_drive.h"
#include "engine/runner.h"
#include "engine/start_keys.h"
#include "host/audio/sinks.h"
#include "host/common/pacing.h"
#include "host/system/file_system.h"
#include "host/system/loops.h"
#include "host/system/signals.h"
#include "host/system/stop.h"

namespace app {
namespace {

// How the run ended, for the log.
std::string run_end_text(const engine::RunOutcome& end)
{
    switch (end.why) {
    case platform::RunEnded::Why::Terminated:
        return host::leave_requested() ? "left at the notice of a terminal too small (Ctrl-C, Y)"
                                       : "confirmed exit (Ctrl-C, Y)";
    case platform::RunEnded::Why::Signal: {
        const char* name = ::strsignal(end.code);
        return "signal " + std::to_string(end.code) + (name != nullptr ? std::string(" (") + name + ")" : "");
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

// The program on the front-end's screen and keys, paced on the sound; the exit status.
int play(host::FrontEnd& front, const host::OpenedAudio& audio, platform::Drives& drives, const std::string& roll_name,
         const Options& options, const std::string& fallback)
{
    host::PosixFileSystem files;
    const host::SignalStop stop;
    const bool log = front.logs_standard_error();  // while the screen is up standard error is the log
    host::PacingClock clock = host::steady_pacing_clock();
    clock.sleep_for = [&front](std::chrono::nanoseconds duration) { front.sleep_unless_typed(duration); };
    if (log)
        clock.note = [](const std::string& change) { std::fprintf(stderr, "velmaro: audio: %s\n", change.c_str()); };
    const auto pacer =
        host::make_pacer(*audio.sink, false, std::move(clock), host::pacing_lead_for(audio.device_buffer_frames));
    engine::StartKeys keys(roll_name.empty() ? std::deque<platform::KeyEvent>{} : engine::load_keys(roll_name), front);
    engine::ProgramRun run(engine::interactive(platform::HostPorts{.keys = keys,
                                                                   .display = &front,
                                                                   .audio = *audio.sink,
                                                                   .pacer = *pacer,
                                                                   .drives = drives,
                                                                   .files = files,
                                                                   .stop = &stop,
                                                                   .literal_loops = host::literal_loops_requested()}));
    if (log) {
        std::fprintf(stderr, "velmaro %s: audio %s: %s\n", VELMARO_VERSION, options.audio.c_str(),
                     audio.description.c_str());
        if (!fallback.empty())
            std::fprintf(stderr, "velmaro: VELMARO_WINDOW=1: %s: in the terminal\n", fallback.c_str());
    }
    engine::RunOutcome end;
    try {
        end = run.run();
    } catch (const std::exception& e) {
        if (log) std::fprintf(stderr, "velmaro: ended by an error: %s\n", e.what());
        throw;  // told on the terminal once the screen is gone
    }
    if (log) std::fprintf(stderr, "velmaro: ended: %s, status %d\n", run_end_text(end).c_str(), end.exit_status());
    run.finish();
    if (log && audio.sink->paced_by_device())
        std::fprintf(stderr, "velmaro: audio: the device found its queue empty %llu times while sound played\n",
                     static_cast<unsigned long long>(audio.sink->underruns()));
    return end.exit_status();
}

}  // namespace

int run_instrument(const Options& options)
{
    platform::Drives drives;
    drives.map('C', ".");
    for (const auto& [letter, dir] : options.drives) {
        if (!is_directory(dir)) {
            return usage_error("--drive " + std::string(1, letter) + "=" + dir + ": not a directory");
        }
        drives.map(letter, dir);
    }
    // A roll to load: its directory becomes a drive of its own unless a drive holds it already.
    std::string roll_name;
    if (!options.roll.empty()) {
        std::string error;
        const auto name = engine::place_roll(drives, options.roll, error);
        if (!name) {
            return fail(options.roll, error);
        }
        roll_name = *name;
    }
    const host::OpenedAudio audio = host::open_audio(options.audio, {.buffer_frames = options.buffer_frames});
    if (!audio.sink) {
        return usage_error(audio.error);
    }
    // The audio's notice comes before the window takes standard error for its log; in the terminal
    // after the terminal's own error, if any.
    const bool window = window_asked(options);
    if (window && !audio.notice.empty()) std::fprintf(stderr, "%s\n", audio.notice.c_str());
    FrontEndChoice choice = choose_front_end(options);
    if (!choice.error.empty()) {
        std::fprintf(stderr, "velmaro: %s\n", choice.error.c_str());
        return 1;
    }
    if (!choice.notice.empty()) std::fprintf(stderr, "velmaro: %s\n", choice.notice.c_str());
    if (!choice.opened) check_terminal();  // its error comes before the audio's notice
    if (!window && !audio.notice.empty()) std::fprintf(stderr, "%s\n", audio.notice.c_str());
    host::install_signal_handlers();
    const std::unique_ptr<host::FrontEnd> front = choice.opened ? std::move(choice.opened) : open_terminal();
    return play(*front, audio, drives, roll_name, options, choice.fallback);
}

}  // namespace app
