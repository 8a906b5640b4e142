#pragma once
// The program on the emulated PC with no terminal, unpaced unless a pacer is given, keys from a
// script: the run ends exactly when the program blocks for a key and the script has none left.
#include <memory>
#include <string>

#include "engine/note_record.h"
#include "engine/runner.h"
#include "host/common/scripted_keys.h"
#include "host/system/file_system.h"
#include "platform/run_end.h"

namespace engine {

// No display, no typed keys: the host is served for the sound alone, every 10 ms of virtual
// time, and with no sound kept every virtual second (nothing then waits for it).
inline constexpr std::uint64_t HEADLESS_SERVICE_CLOCKS = platform::TIMER_HZ / 100;
inline constexpr std::uint64_t SOUNDLESS_SERVICE_CLOCKS = platform::TIMER_HZ;

class HeadlessRun {
public:
    // `keys`, `audio`, `drives`, `pacer` and `files` must outlive the run; `keys` should end the
    // run when the program waits (host::ScriptedKeys::end_when_program_waits). The drives are
    // the host's own directories unless `files` is given. No `audio`: the sound goes nowhere (but
    // to the record of its notes, when asked for).
    HeadlessRun(platform::KeySource& keys, platform::AudioSink* audio, platform::Drives& drives, platform::Pacer& pacer,
                platform::FileSystem* files = nullptr);
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    // Start-up, then the command loop until the run ends; how it ended.
    platform::RunEnded::Why run() { return run_.run().why; }
    // Sound up to the end of the run handed to the audio sink, which then closes.
    void finish() { run_.finish(); }

    // From now on the speaker's rises are sorted into notes (engine::NoteRecorder).
    void record_notes() { recorder_.start(run_.pc().timer()); }
    engine::NoteRecorder& notes() { return recorder_; }

    velmaro::Program& program() { return run_.program(); }
    platform::Pc& pc() { return run_.pc(); }
    // The message the program is showing on the message line (row 11), blanks trimmed.
    std::string message() const;

private:
    host::PosixFileSystem host_files_;
    engine::NoteRecorder recorder_;
    ProgramRun run_;
};

// A pacer that never waits.
class NoPacing : public platform::Pacer {
public:
    void pace(std::uint64_t) override {}
    std::uint64_t resync(std::uint64_t now_clocks) override { return now_clocks; }
};

}  // namespace engine
