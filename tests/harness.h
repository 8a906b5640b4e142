#pragma once
// The whole program on the emulated PC, unpaced, with a scripted keyboard, a capturing
// speaker and temporary directories as drives.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/program.h"
#include "host/scripted_keys.h"
#include "platform/run_end.h"

namespace velmaro::test {

struct LevelChange {
    std::uint64_t at;
    bool high;
};

class CaptureSink : public host::AudioSink {
public:
    void speaker(std::uint64_t at, bool high) override { changes.push_back({at, high}); }
    void render_to(std::uint64_t) override {}
    double queued_seconds() const override { return 0; }
    bool paced_by_device() const override { return false; }
    void finish(std::uint64_t) override {}
    std::vector<LevelChange> changes;
};

class NoPacing : public host::Pacer {
public:
    void pace(std::uint64_t) override {}
    std::uint64_t resync(std::uint64_t now) override { return now; }
};

// A sounded note as the speaker shows it: pulses of one width at a steady period.
struct Note {
    std::uint64_t start = 0;      // first rising edge
    std::uint64_t period = 0;     // clocks between rising edges (averaged past the first)
    std::uint64_t second = 0;     // second rising edge
    std::uint64_t last = 0;       // last rising edge
    std::uint64_t width = 0;      // clocks high
    int pulses = 0;
};

// Every picture the emulated display hands over, with its virtual time.
class ScreenRecorder : public host::Display {
public:
    struct Frame {
        std::uint64_t at;
        std::vector<host::Cell> cells;
    };
    void present(const host::ScreenView& view) override
    {
        frames.push_back(Frame{pc ? pc->now() : 0, std::vector<host::Cell>(view.cells, view.cells + 2000)});
    }
    // The frames in which the text at (row, column) read `text` in attribute `attr`.
    int count(const std::string& text, std::uint8_t attr, int row, int column) const;
    const platform::Pc* pc = nullptr;
    std::vector<Frame> frames;
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Machine {
    explicit Machine(std::size_t event_limit = EventPool::DEFAULT_LIMIT, host::FileSystem* files = nullptr);

    host::ScriptedKeys keys;
    CaptureSink sound;
    ScreenRecorder screen;
    NoPacing pacing;
    host::FileSystem default_files;
    host::Drives drives;
    TempDir drive_c;
    std::unique_ptr<platform::Pc> pc;
    std::unique_ptr<Program> program;

    // Runs until the script's keys are used up (or the program ends); the way it ended.
    platform::RunEnded::Why run(const std::function<void(Program&)>& body);
    // Start-up with no keys waiting, then the command loop until the keys run out.
    platform::RunEnded::Why start_and_run();
    // Start-up only (the notice is cut short by a key that is then taken away).
    void start_quickly();

    ProgramState& state() { return program->state; }
    std::string row_text(int row, int from = 0, int to = 79) const;
    std::uint8_t ch(int row, int column) const;
    std::uint8_t attr(int row, int column) const;
    // Splits the speaker's level changes into notes (a gap of more than `gap` clocks ends one).
    std::vector<Note> notes(std::size_t from_change = 0) const;
    void press(const std::string& text) { keys.add_text(text); }
    void press_f(int n) { keys.add_function_key(n); }
};

} // namespace velmaro::test
