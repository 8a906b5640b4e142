#include "app/instrument.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "app/commands/command.h"
#include "app/front_door.h"
#include "app/utf8.h"
#include "engine/live_notes.h"
#include "engine/midi_keys.h"
#include "engine/roll_drive.h"
#include "engine/runner.h"
#include "engine/start_keys.h"
#include "host/audio/sinks.h"
#include "host/common/pacing.h"
#include "host/common/played_notes.h"
#include "host/midi/midi_input.h"
#include "host/midi/midi_output.h"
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

void log_line(const std::string& line) { std::fprintf(stderr, "velmaro: %s\n", line.c_str()); }

// The live MIDI ports of the options, open for the whole run: the notes still on go off when
// they close, whichever way the run ends.
struct LiveMidi {
    std::unique_ptr<host::midi::MidiOutput> out;
    std::unique_ptr<host::PlayedNotes> notes;
    std::unique_ptr<host::midi::MidiInput> in;
};

// Throws std::runtime_error with the line to say when a port cannot be opened.
LiveMidi open_live_midi(const Options& options)
{
    LiveMidi midi;
    if (options.midi_out.empty() && options.midi_in.empty()) return midi;
    host::midi::set_error_handler(log_line);
    if (!options.midi_out.empty()) {
        const auto choice = host::midi::choose_port(host::midi::Direction::out, options.midi_out);
        if (!choice.error.empty()) throw std::runtime_error(choice.error);
        midi.out = std::make_unique<host::midi::MidiOutput>(choice, options.midi_out, options.midi_channel.value_or(1),
                                                            log_line);
    }
    if (!options.midi_in.empty()) {
        const auto choice = host::midi::choose_port(host::midi::Direction::in, options.midi_in);
        if (!choice.error.empty()) throw std::runtime_error(choice.error);
        midi.notes = std::make_unique<host::PlayedNotes>(options.midi_in_lengths);
        midi.in = std::make_unique<host::midi::MidiInput>(choice, options.midi_in, *midi.notes, log_line);
    }
    return midi;
}

// The program on the front-end's screen and keys, paced on the sound; the exit status.
int play(host::FrontEnd& front, const host::OpenedAudio& audio, LiveMidi& midi, platform::Drives& drives,
         const std::string& roll_name, const Options& options, const std::string& fallback)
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
    // The notes the speaker sounds go out as the listener hears them.
    std::optional<engine::LiveSound> live;
    if (midi.out) {
        live.emplace(*audio.sink, *midi.out);
        midi.out->set_clock([&pacer](std::uint64_t clocks) { return pacer->heard_at(clocks); });
    }
    // A MIDI keyboard's notes come in as keys, in front of the front-end's own.
    std::optional<engine::MidiKeys> midi_keys;
    if (midi.in) {
        midi.notes->on_note([&front] { front.wake(); });
        midi_keys.emplace(front, *midi.notes,
                          engine::MidiKeyOptions{.lengths = options.midi_in_lengths, .velocity = options.midi_velocity},
                          log_line);
    }
    platform::KeySource& typed = midi_keys ? static_cast<platform::KeySource&>(*midi_keys) : front;
    engine::StartKeys keys(roll_name.empty() ? std::deque<platform::KeyEvent>{} : engine::load_keys(roll_name), typed);
    engine::ProgramRun run(engine::interactive(platform::HostPorts{.keys = keys,
                                                                   .display = &front,
                                                                   .audio = live ? live->sink() : *audio.sink,
                                                                   .pacer = *pacer,
                                                                   .drives = drives,
                                                                   .files = files,
                                                                   .stop = &stop,
                                                                   .literal_loops = host::literal_loops_requested()}));
    if (live) live->start(run.program());
    if (midi_keys) midi_keys->watch(run.program());
    if (log) {
        std::fprintf(stderr, "velmaro %s: audio %s: %s\n", VELMARO_VERSION, options.audio.c_str(),
                     audio.description.c_str());
        if (midi.out)
            std::fprintf(stderr, "velmaro: MIDI out: %s, channel %d\n", midi.out->description().c_str(),
                         options.midi_channel.value_or(1));
        if (midi.in) std::fprintf(stderr, "velmaro: MIDI in: %s\n", midi.in->description().c_str());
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
        if (audio.usage) return usage_error(audio.error);
        std::fprintf(stderr, "velmaro: %s\n", printable(audio.error).c_str());  // a file that failed
        return 1;
    }
    // The audio's notice comes before the window takes standard error for its log; in the terminal
    // after the terminal's own error, if any.
    const bool window = window_asked(options);
    if (window && !audio.notice.empty()) std::fprintf(stderr, "%s\n", audio.notice.c_str());
    LiveMidi midi;
    try {
        midi = open_live_midi(options);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "velmaro: %s\n", e.what());
        return 1;
    }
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
    return play(*front, audio, midi, drives, roll_name, options, choice.fallback);
}

}  // namespace app
