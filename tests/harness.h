#pragma once
// The whole program on the emulated PC, unpaced, with a scripted keyboard, a capturing
// speaker and temporary directories as drives.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/utf8.h"
#include "base/program.h"
#include "engine/runner.h"
#include "host/system/file_system.h"
#include "host/common/scripted_keys.h"
#include "platform/run_end.h"

namespace velmaro {
// A failed check shows a mode by its number.
inline void PrintTo(Mode mode, std::ostream* out) { *out << mode_number(mode); }
}  // namespace velmaro

namespace velmaro::test {

struct LevelChange {
    std::uint64_t at;
    bool high;
};

class CaptureSink : public platform::AudioSink {
public:
    void speaker(std::uint64_t at, bool high) override { changes.push_back({at, high}); }
    void render_to(std::uint64_t) override {}
    double queued_seconds() const override { return 0; }
    bool paced_by_device() const override { return false; }
    void finish(std::uint64_t) override {}
    std::vector<LevelChange> changes;
};

class NoPacing : public platform::Pacer {
public:
    void pace(std::uint64_t) override {}
    std::uint64_t resync(std::uint64_t now) override { return now; }
};

// A sounded note as the speaker shows it: pulses of one width at a steady period.
struct Note {
    std::uint64_t start = 0;   // first rising edge
    std::uint64_t period = 0;  // clocks between rising edges
    std::uint64_t second = 0;  // second rising edge
    std::uint64_t last = 0;    // last rising edge
    std::uint64_t width = 0;   // clocks high
    int pulses = 0;
};

// Every picture the emulated display hands over, with its virtual time.
class ScreenRecorder : public platform::Display {
public:
    struct Frame {
        std::uint64_t at;
        std::vector<platform::Cell> cells;
        bool video_enabled = true;
        bool cursor_visible = true;
        int cursor_row = 0;
        int cursor_column = 0;
        const platform::Cell& cell(int row, int column) const
        {
            return cells[static_cast<std::size_t>(row * 80 + column)];
        }
    };
    void present(const platform::ScreenView& view) override
    {
        frames.push_back(Frame{pc ? pc->now() : 0, std::vector<platform::Cell>(view.cells, view.cells + 2000),
                               view.video_enabled, view.cursor_visible, view.cursor_row, view.cursor_column});
    }
    // The frames in which the text at (row, column) read `text` in attribute `attr`.
    int count(const std::string& text, std::uint8_t attr, int row, int column) const;
    const platform::Pc* pc = nullptr;
    std::vector<Frame> frames;
};

// One code point as UTF-8, as the program writes it.
using app::encode_utf8;
// The samples of a sound file as floats (empty when it cannot be read).
std::vector<float> read_wav(const std::string& path);

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// What every whole-program fixture holds: the emulated PC on the given keys, display and speaker,
// unpaced, with drive C: a temporary directory, and the program on that PC.
struct ProgramOnPc {
    // `literal_loops`: the polling loops' fast path off (true) or on (false); by default as
    // the environment says (VELMARO_LITERAL_LOOPS), so that every test can run both ways.
    ProgramOnPc(platform::KeySource& keys, platform::Display* display, platform::AudioSink& audio,
                std::size_t event_limit, platform::FileSystem* files, std::optional<bool> literal_loops);

    NoPacing pacing;
    host::PosixFileSystem default_files;
    platform::Drives drives;
    TempDir drive_c;
    std::unique_ptr<engine::ProgramRun> runner;
    platform::Pc* pc = nullptr;
    Program* program = nullptr;

    // Runs `body` until the keys are used up (or the program ends); the way it ended.
    platform::RunEnded::Why run(const std::function<void(Program&)>& body);
    // The command loop from where the program stands, until the keys are used up.
    platform::RunEnded::Why run_command_loop();
};

// What a test that builds its own PC on its own keys needs besides: a captured speaker, no
// pacing, and drive C: a temporary directory. `ports` fills the rest of the ports in.
struct PcParts {
    PcParts() { drives.map('C', drive_c.path()); }
    platform::HostPorts ports(platform::KeySource& keys, platform::Display* display = nullptr)
    {
        return platform::HostPorts{
            .keys = keys, .display = display, .audio = sound, .pacer = pacing, .drives = drives, .files = files};
    }

    CaptureSink sound;
    NoPacing pacing;
    TempDir drive_c;
    platform::Drives drives;
    host::PosixFileSystem files;
};

// The fakes of a Machine, made before the PC that uses them.
struct MachineFakes {
    host::ScriptedKeys keys;
    CaptureSink sound;
    ScreenRecorder screen;
};

// The whole program with a scripted keyboard, every speaker change and every picture captured.
struct Machine : MachineFakes, ProgramOnPc {
    explicit Machine(std::size_t event_limit = EventPool::DEFAULT_LIMIT, platform::FileSystem* files = nullptr,
                     std::optional<bool> literal_loops = std::nullopt);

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

// One second of virtual time, in timer clocks.
constexpr std::uint64_t SECOND = platform::TIMER_HZ;
// The BIOS bell: a square wave at this divisor, for about half a second.
constexpr std::uint16_t BELL_DIVISOR = 1331;
// Whether a note is the bell's square wave, or its first pulse, which stands apart from the rest.
bool is_bell(const Note& n);

// Whole files of a test's drive directories, as plain bytes.
std::vector<std::uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The names of the entries of `dir` (files and directories), sorted.
std::vector<std::string> dir_entries(const std::string& dir);

// The host file system with chosen steps made to fail, as a full disk or a failing device would.
class FaultyFiles : public host::PosixFileSystem {
public:
    long write_budget = -1;  // bytes that writes may still put down (the rest of a write is lost); -1: any
    long read_budget = -1;   // bytes that reads may still deliver before a read fails; -1: any
    bool fail_create = false, fail_sync = false, fail_rename = false;
    long bytes_read = 0;  // delivered by all reads so far

    int create_temp(const std::string& path, std::string& temp_path, std::string& target_path) override;
    long write(int fd, const void* buffer, std::size_t count) override;
    long read(int fd, void* buffer, std::size_t count) override;
    bool sync(int fd) override;
    bool rename(const std::string& from, const std::string& to) override;
};

// Where the cursor stood in the frames that showed `text` at (row, column) in attribute `attr`.
std::set<std::pair<int, int>> cursors_showing(const ScreenRecorder& screen, const std::string& text, std::uint8_t attr,
                                              int row, int column);
// The first frame that showed `text` at (row, column) in any attribute, or nullptr.
const ScreenRecorder::Frame* first_showing(const ScreenRecorder& screen, const std::string& text, int row, int column);
// The characters of columns `from` to `to` of `row` in a frame.
std::string frame_text(const ScreenRecorder::Frame& frame, int row, int from, int to);

// A whole screen written out as text: 25 rows of glyphs, 25 rows of attribute letters and the
// cursor (tests/startup_screen.txt explains the format).
struct ScreenPicture {
    std::vector<platform::Cell> cells;  // 25 x 80, row-major
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = true;
    const platform::Cell& cell(int row, int column) const { return cells[static_cast<std::size_t>(row * 80 + column)]; }
};
// Throws std::runtime_error, naming the line, when the file does not hold a whole picture.
ScreenPicture read_screen_picture(const std::string& path);
// The cells of `got` that differ from `want`, one line each (the first `limit` of them); "" if none.
std::string screen_differences(const ScreenPicture& want, const std::vector<platform::Cell>& got, int limit = 40);
// The 2000 cells of the emulated video memory now.
std::vector<platform::Cell> video_cells(const platform::Pc& pc);

// Long runs and fuzzing -----------------------------------------------------------------------

// Keys made up while the program runs, one at a time, for soaks and fuzzing: what comes next may
// depend on what the program shows. `decide` is asked whenever the program looks for a key and
// none is due; it can give a key now, ask to be asked again later, or end the run.
class KeyFeed : public platform::KeySource {
public:
    struct Decision {
        enum Kind { Key, Later, End } kind = End;
        platform::KeyEvent key = {};
        std::uint64_t at_clocks = 0;  // Later: when to ask again
    };
    static Decision key(platform::KeyEvent k) { return {Decision::Key, k, 0}; }
    static Decision later(std::uint64_t at_clocks) { return {Decision::Later, {}, at_clocks}; }
    static Decision end() { return {}; }

    // `blocked`: the program waits in read_key, so nothing changes until a key comes.
    virtual Decision decide(std::uint64_t now_clocks, bool blocked) = 0;

    std::optional<platform::KeyEvent> poll(std::uint64_t now_clocks) override;
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override;
    bool exhausted(std::uint64_t) const override { return ended_; }
    std::uint64_t quiet_until(std::uint64_t now_clocks) const override
    {
        return ended_ ? now_clocks : std::max(ask_at_, now_clocks);
    }

    // After a run that `decide` ended, the next run goes on from where the program stands.
    void resume() { ended_ = false; }
    // Told by FedMachine::run_commands at the start of every command pass.
    void pass_starts(bool nothing_buffered) { resting_ = nothing_buffered; }
    // True while the program waits for the first key of a command pass, all earlier keys done.
    bool resting() const { return resting_; }
    std::uint64_t keys_given() const { return given_; }

private:
    std::uint64_t ask_at_ = 0;
    std::uint64_t given_ = 0;
    bool ended_ = false;
    bool resting_ = false;
};

// Keeps only a count of the speaker's level changes, so that a long run's memory stays flat.
// A running FNV-1a hash of 64-bit words: runs compared without keeping what they did.
struct Digest {
    std::uint64_t value = 14695981039346656037ull;
    void add(std::uint64_t word)
    {
        for (int i = 0; i < 8; ++i) value = (value ^ ((word >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
};

class CountingSink : public platform::AudioSink {
public:
    void speaker(std::uint64_t at, bool high) override
    {
        ++changes;
        digest.add(at * 2 + (high ? 1 : 0));
    }
    void render_to(std::uint64_t) override {}
    double queued_seconds() const override { return 0; }
    bool paced_by_device() const override { return false; }
    void finish(std::uint64_t) override {}
    std::uint64_t changes = 0;
    Digest digest;  // of every change's time and level
};

// Every picture handed over, with its virtual time, as a digest.
class DigestDisplay : public platform::Display {
public:
    void present(const platform::ScreenView& view) override;
    const platform::Pc* pc = nullptr;
    std::uint64_t frames = 0;
    Digest digest;
};

// The whole program with keys from a KeyFeed, unpaced, with nothing captured but the count of
// speaker changes and digests of them and of the screens; drive C: is a temporary directory.
struct FedMachineSink {
    CountingSink sound;
    DigestDisplay screen;
};
struct FedMachine : FedMachineSink, ProgramOnPc {
    explicit FedMachine(KeyFeed& feed, std::size_t event_limit = EventPool::DEFAULT_LIMIT,
                        platform::FileSystem* files = nullptr, std::optional<bool> literal_loops = std::nullopt);

    KeyFeed& feed;

    // Start-up; keys the feed gives meanwhile cut the notice short and then are taken away.
    void start();
    // Command passes from where the program stands, until the feed ends the run.
    platform::RunEnded::Why run_commands();
};

// The cells that nothing may change once the main screen is drawn (title bar, frames, pointers,
// labels and the blank margins between the areas that operations own): empty when they are as
// in `start`, else the first that is not.
std::string check_fixed_cells(const platform::TextVideo& start, const platform::TextVideo& now);
// Settings within their ranges, the cursor on the screen, no write off the screen, no more than
// one file open: empty when all hold, else what does not.
std::string check_program_bounds(const Program& p);
// The bytes a save of the roll in memory must write: the composer and date fields whole, the
// tempo, the key, the events and the end record.
std::vector<std::uint8_t> roll_file_bytes(const ProgramState& s);

}  // namespace velmaro::test
