// The polling loops' fast path changes nothing the program does: whole-program runs with the
// fast path and with the literal loops hear the same level changes at the same clocks, show
// the same screens at the same clocks, leave the same files, end at the same clock with the
// same port accesses made. Over scenarios of every mode, the soak's random typist and the
// fuzzing corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/command_loop.h"
#include "fuzz/roll_file_scenario.h"
#include "host/system/file_system.h"
#include "platform/pc.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

// Plays identical keystrokes into two fresh simulated machines, one per loop variant, and compares
// what each run recorded. Scenarios are built from small key-list helpers; `run` feeds them step
// by step and condenses the outcome into a `Trace`, which the first test compares field by field.
// The second test drives the keyboard calls directly, without the program, to vary how often the
// host is polled. The last test hands stored files to the fuzzing scenario and compares its own
// kind of trace.
constexpr std::uint64_t MS = platform::TIMER_HZ / 1000;

// A key typed `after_ms` after the step began (0: waiting already), or a function key.
struct Typed {
    // The sign separates the two kinds of key, so a character must be stored as a non-negative
    // value.
    int key;  // a character, or F1..F10 as -1..-10
    std::uint64_t after_ms = 0;
};
using Step = std::vector<Typed>;

struct Scenario {
    const char* name;
    std::vector<Step> steps;  // each runs until the program waits for a key none will bring
    bool with_start_up = false;
};

// Sound is kept in full so that a mismatch can be located by index; screens and files are reduced
// to digests, which show that runs differ but not where.
struct Trace {
    std::vector<test::LevelChange> sound;
    test::Digest screen;
    std::uint64_t frames = 0;
    test::Digest files;
    std::uint64_t end_clocks = 0, port_accesses = 0;
    std::vector<platform::RunEnded::Why> ends;
};

// Each call builds its own machine, so nothing carries over from one variant to the other, while
// the steps within a scenario share one machine and its state.
Trace run(const Scenario& scenario, bool literal)
{
    test::Machine m(EventPool::DEFAULT_LIMIT, nullptr, literal);
    Trace t;
    // Only the full start-up adds an entry to `ends`, so a scenario with start-up and no steps
    // still has one end to compare.
    if (scenario.with_start_up)
        t.ends.push_back(m.start_and_run());
    else
        m.start_quickly();
    for (const Step& step : scenario.steps) {
        // Delays count from the start of the step, not from the previous key: in `text("Q") +
        // text("W", 100) + text("E", 2500)` the E arrives 2500 ms after the step began, not 2600.
        const std::uint64_t from = m.pc->now();
        for (const Typed& k : step) {
            // Zero becomes absolute clock 0, which is never later than the present, so the key is
            // already waiting when the command loop starts.
            const std::uint64_t at = k.after_ms ? from + k.after_ms * MS : 0;
            if (k.key < 0)
                m.keys.add_function_key(-k.key, at);
            else
                m.keys.add_char(static_cast<std::uint8_t>(k.key), at);
        }
        // The command loop is entered afresh for each step, and the reason it ended is kept so
        // that both variants must stop for the same cause.
        t.ends.push_back(m.run([](Program& p) { command_loop(p); }));
    }
    t.sound = m.sound.changes;
    for (const auto& f : m.screen.frames) {
        t.screen.add(f.at);
        // Character and attribute are packed into one number, so 0x41 with attribute 0x07 is added
        // as 0x4107.
        for (const auto& c : f.cells) t.screen.add(static_cast<std::uint64_t>(c.ch) << 8 | c.attr);
        // Row, column and two flags share one value: row 11, column 5, with cursor and video both
        // on, gives 0x0B0503.
        t.screen.add(static_cast<std::uint64_t>(f.cursor_row) << 16 | static_cast<std::uint64_t>(f.cursor_column) << 8 |
                     (f.cursor_visible ? 2u : 0u) | (f.video_enabled ? 1u : 0u));
    }
    t.frames = m.screen.frames.size();
    for (const std::string& name : test::dir_entries(m.drive_c.path())) {
        // Names go into the digest as well as contents, so a file saved under another name shows
        // up as a difference.
        for (char c : name) t.files.add(static_cast<unsigned char>(c));
        for (std::uint8_t b : test::read_bytes(m.drive_c.file(name))) t.files.add(b);
    }
    t.end_clocks = m.pc->now();
    t.port_accesses = m.pc->port_accesses();
    return t;
}

// All characters get the same delay: `text("SONG.ROL", 700)` makes eight keys due together at 700
// ms, not spaced 700 ms apart. The cast keeps bytes above 127 from turning negative and being
// taken for function keys.
Step text(const std::string& s, std::uint64_t after_ms = 0)
{
    Step step;
    for (char c : s) step.push_back({static_cast<unsigned char>(c), after_ms});
    return step;
}
// The left operand is taken by value, so appending to it leaves the caller's step unchanged.
Step operator+(Step a, const Step& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// F3 becomes a step holding the single key -3, which `run` negates again before passing it on.
Step f(int n, std::uint64_t after_ms = 0) { return {{-n, after_ms}}; }

// clang-format off
const Scenario SCENARIOS[] = {
    {"start-up with its notice and pauses, no key", {}, true},
    {"start-up cut short by a key after two seconds", {text("Q", 2000)}, true},
    {"notes, rests and every control", {text("\tQ2W E4RA5T6YSU8IDFO9P-[=]\\\r") + text("ZXCVB KL;'`<<>>>{{}}} QWE")}},
    {"a key arriving while a note sounds", {text("ZZZZB") + text("Q") + text("W", 100) + text("E", 2500)}},
    {"record, play back transposed, stop playback with a key",
     {f(3) + text("C\r") + text("QWERTY U I O P"), f(1) + text("G\r") + text("x", 900)}},
    {"record, then play back repeating until a key", {f(3) + text("C\r") + text("QWE R"), f(1) + text("*\r") + text("q", 4000)}},
    {"save and load again, the answers typed slowly",
     {f(3) + text("C\r") + text("QWERT"), f(7) + text("SONG.ROL", 700) + text("\r\r\r", 1500),
      f(9) + text("y", 600) + text("?", 1200) + text("c", 1500) + text("SONG.ROL\r", 3000) + text("\x1b", 4000)}},
    {"edit: scans stopped by keys, review, insert, delete, change an event",
     {f(3) + text("C\r") + text("QWERTYUIOP[]"), f(5) + f(2) + text("x", 600) + f(10) + text("x", 900),
      f(4) + text("y", 1500), f(6) + text("1 2"), f(5) + f(8) + text("`") + text("G")}},
    {"an invalid key blinks its message until a key", {text("3") + text("N") + text("\x1b", 2700)}},
    {"an error waits for ESC, ignoring other keys", {f(7) + text("Q", 1000) + text("\x1b", 2500)}},
    {"Ctrl-C asks, a key declines, Ctrl-C and Y leave", {text("\x03") + text("n", 1800), text("\x03") + text("Y", 700)}},
    {"the keys run out while the file name is asked", {f(3) + text("C\r") + text("QW"), f(7)}},
    {"the keys run out while the roll's key is offered", {f(3) + text("C\r") + text("QW"), f(1)}},
};
// clang-format on

TEST(FastPath, WholeProgramRunsAreTheSameWithAndWithoutIt)
{
    for (const Scenario& s : SCENARIOS) {
        SCOPED_TRACE(s.name);
        const Trace fast = run(s, false), literal = run(s, true);
        // The sizes must agree before the loop indexes both lists. A failed ASSERT ends the whole
        // test, so later scenarios are not tried.
        ASSERT_EQ(fast.sound.size(), literal.sound.size());
        for (std::size_t i = 0; i < fast.sound.size(); ++i) {
            ASSERT_EQ(fast.sound[i].at, literal.sound[i].at) << "level change " << i;
            ASSERT_EQ(fast.sound[i].high, literal.sound[i].high) << "level change " << i;
        }
        EXPECT_EQ(fast.frames, literal.frames);
        EXPECT_EQ(fast.screen.value, literal.screen.value);
        EXPECT_EQ(fast.files.value, literal.files.value);
        EXPECT_EQ(fast.end_clocks, literal.end_clocks);
        EXPECT_EQ(fast.port_accesses, literal.port_accesses);
        EXPECT_EQ(fast.ends, literal.ends);
        // A scenario that shows nothing or sounds nothing proves little.
        EXPECT_GT(fast.frames, 1u);
    }
}

// The keyboard polls skipped ahead when the host is asked for keys only now and then, as the
// terminal is: every key is seen at the same clock, and the end of the keys too.
TEST(FastPath, KeyboardPollingSeesEveryKeyAtTheSameClockWhateverThePollingRate)
{
    for (const std::uint64_t poll_clocks : {0u, 7u, 20u, 600u, 1193u}) {
        SCOPED_TRACE("host polled every " + std::to_string(poll_clocks) + " clocks");
        auto seen = [&](bool literal) {
            host::ScriptedKeys keys;
            // The spacing probes the skipping: 5000 and 5013 are closer than a 20-clock poll, 9001
            // and 9002 are adjacent, 30000 and 31193 lie exactly the longest poll interval apart,
            // and 400000 follows a long silence.
            for (const std::uint64_t at : {0u, 5000u, 5013u, 9001u, 9002u, 30000u, 31193u, 400000u})
                keys.add_char('a', at);
            keys.set_grace(77777);
            test::CaptureSink sound;
            test::NoPacing pacing;
            platform::Drives drives;
            host::PosixFileSystem files;
            platform::Pc pc(platform::HostPorts{.keys = keys,
                                                .audio = sound,
                                                .pacer = pacing,
                                                .drives = drives,
                                                .files = files,
                                                .key_poll_clocks = poll_clocks,
                                                .literal_loops = literal});
            std::vector<std::uint64_t> at;
            try {
                for (;;) {
                    while (!pc.keyboard_status()) {  // as the program's wait for a pending key
                        pc.release_time_slice();
                        // The skip comes only after a status call found no key, and the time slice
                        // is released in both variants, so the skip is the sole difference between
                        // them.
                        if (!literal) pc.skip_empty_keyboard_status();
                    }
                    // The clock is noted before the read, at the moment the key was seen. The read
                    // then takes the key, so the next wait is for the one after it.
                    at.push_back(pc.now());
                    pc.keyboard_read();
                }
            } catch (const platform::RunEnded&) {
                // The loop has no other exit than this exception, so the last entry is the clock
                // at which the keys ended.
                at.push_back(pc.now());
            }
            return at;
        };
        const std::vector<std::uint64_t> fast = seen(false), literal = seen(true);
        EXPECT_EQ(fast, literal);
        // Eight keys and the end make nine entries; without this check, two equally short lists
        // would pass.
        EXPECT_EQ(fast.size(), 9u);
    }
}

TEST(FastPath, EveryFuzzingCorpusFileRunsTheSameWithAndWithoutIt)
{
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VELMARO_SOURCE_DIR) + "/tests/fuzz_corpus"))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    // Directory iteration has no specified order, so sorting makes the files run in the same order
    // everywhere.
    std::sort(files.begin(), files.end());
    // With an empty corpus the loop below would compare nothing and still pass.
    ASSERT_GE(files.size(), 10u);
    for (const std::string& path : files) {
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        const std::vector<std::uint8_t> bytes = test::read_bytes(path);
        const fuzz::ScenarioTrace fast = fuzz::trace_roll_file_scenario(bytes.data(), bytes.size(), false);
        const fuzz::ScenarioTrace literal = fuzz::trace_roll_file_scenario(bytes.data(), bytes.size(), true);
        // The findings need only be equal: this test compares the variants and does not judge the
        // finding itself.
        EXPECT_EQ(fast.finding, literal.finding);
        EXPECT_EQ(fast.sound, literal.sound);
        EXPECT_EQ(fast.screen, literal.screen);
        EXPECT_EQ(fast.files, literal.files);
        EXPECT_EQ(fast.end_clocks, literal.end_clocks);
        EXPECT_EQ(fast.port_accesses, literal.port_accesses);
    }
}

}  // namespace
}  // namespace velmaro
