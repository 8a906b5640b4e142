// The whole program driven by random keys for a long time: the roll's links, the fixed cells of
// the screen and the settings are checked before every key, every save's bytes against the roll
// in memory, and every load of a file whose bytes are known against them. The typist saves over
// files that are there, into a full drive and a read-only one, and loads what it saved. A short
// run goes with every test run; VELMARO_SOAK_KEYS (and VELMARO_SOAK_SEED) make it as long as
// wanted (scripts/soak.sh).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/program.h"
#include "host/system/file_system.h"
#include "platform/scan_codes.h"
#include "roll/record.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

constexpr std::uint64_t MS = platform::TIMER_HZ / 1000;
constexpr std::uint8_t SCAN_F1 = platform::scan::F1;

std::uint64_t env_number(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// What the random typist may type, each kind with its weight. Phrases are typed key after key.
const std::vector<std::string> NAMES = {
    "SONG.ROL",  "song.rol",  "D:TUNE.ROL", "d:broken.rol", "D:HEADER.ROL", "C:NEW.ROL", "A:GONE.ROL", "B:", ".ROL",
    "123456789", "SONG.ROLL", "A.B.C",      "MY SONG",      "1:SONG",       "SONG*",     "#1.$$$",     "X",
};
const std::vector<std::string> KEY_SPECS = {
    "G",    "Bb", "F#", "C",  "Eb",  "A", "2", "-1", "+2C", "1Eb", "*",
    "*-1G", "*2", "+C", "C2", "G#b", "6", "H", "#",  "+",   "-5C",
};
const std::vector<std::string> TEXTS = {"BACH", "1985", "ABCDEFGHIJKLMNOP", "", "x y"};
// Names a save goes to on purpose: files that are there, a new one, the full drive E: and the
// read-only drive F:. Loads come back to the ones that can hold what was saved.
const std::vector<std::string> SAVE_NAMES = {"SONG.ROL",  "song.rol",   "D:TUNE.ROL", "C:NEW.ROL",   "C:NEW.ROL",
                                             "E:OLD.ROL", "E:FULL.ROL", "F:OLD.ROL",  "F:LOCKED.ROL"};
const std::vector<std::string> LOAD_NAMES = {"SONG.ROL", "D:TUNE.ROL", "C:NEW.ROL", "E:OLD.ROL", "F:OLD.ROL"};

// The host file system under the soak: drive E: is full (a save there runs out of room after
// the header), nothing can be created on drive F:, and every save and every load of a file
// whose bytes are known is checked against the roll in memory as it happens.
class SoakFiles : public host::PosixFileSystem {
public:
    std::string full_dir, read_only_dir;
    const ProgramState* state = nullptr;
    std::map<std::string, std::vector<std::uint8_t>> known;  // by path: what the file holds
    std::string finding;
    std::uint64_t saves = 0, loads_checked = 0;

    int create_temp(const std::string& path, std::string& temp_path, std::string& target_path) override
    {
        if (in(read_only_dir, path)) {
            errno = EROFS;
            return -1;
        }
        const int fd = host::PosixFileSystem::create_temp(path, temp_path, target_path);
        if (fd >= 0 && in(full_dir, path)) room_[fd] = 24;
        return fd;
    }
    long write(int fd, const void* buffer, std::size_t count) override
    {
        const auto full = room_.find(fd);
        if (full == room_.end()) return host::PosixFileSystem::write(fd, buffer, count);
        const std::size_t n = std::min(count, static_cast<std::size_t>(full->second));
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        full->second -= static_cast<long>(n);
        return host::PosixFileSystem::write(fd, buffer, n);
    }
    int open_read(const std::string& path) override
    {
        const int fd = host::PosixFileSystem::open_read(path);
        if (fd >= 0 && state->mode == Mode::Load) loads_[fd] = path;
        return fd;
    }
    bool close(int fd) override
    {
        room_.erase(fd);
        const auto load = loads_.find(fd);
        // A load that succeeded has named the roll by now; one that failed has no roll.
        if (load != loads_.end() && state->roll_name) {
            const auto bytes = known.find(load->second);
            if (bytes != known.end()) {
                ++loads_checked;
                if (test::roll_file_bytes(*state) != bytes->second && finding.empty())
                    finding = "loading " + load->second + " did not give the roll it holds";
            }
        }
        if (load != loads_.end()) loads_.erase(load);
        return host::PosixFileSystem::close(fd);
    }
    bool rename(const std::string& from, const std::string& to) override
    {
        if (!host::PosixFileSystem::rename(from, to)) return false;
        ++saves;
        known[to] = test::read_bytes(to);
        if (known[to] != test::roll_file_bytes(*state) && finding.empty())
            finding = "the save of " + to + " does not hold the roll";
        return true;
    }

private:
    static bool in(const std::string& dir, const std::string& path)
    {
        return !dir.empty() && path.rfind(dir + "/", 0) == 0;
    }
    std::map<int, long> room_;
    std::map<int, std::string> loads_;
};

// The keys of the keyboard picture's octaves, and every other key the program reads.
constexpr char NOTE_AND_REST[] = "\t1Q2WE4R5T6YU8I9OP-[=]\\\r ";
constexpr char CONTROLS[] = "ASDFGHZZZXXCVBKL;'`<>>>{}";
constexpr char OTHER_PRINTABLE[] = "3790JMN,./!\"$%^&*()_|~?abcdefqwyYnN";
const platform::KeyEvent EXTENDED[] = {{72, 0}, {80, 0}, {75, 0},  {77, 0},  {71, 0},  {79, 0},  {82, 0}, {83, 0},
                                       {84, 0}, {94, 0}, {104, 0}, {133, 0}, {0, 129}, {0, 200}, {0, 255}};

class RandomTypist : public test::KeyFeed {
public:
    RandomTypist(std::uint64_t seed, std::uint64_t keys) : rng_(seed), target_(keys) {}

    void watch(const Program& program, const std::vector<std::string>& dirs, const SoakFiles& files)
    {
        program_ = &program;
        start_screen_ = program.pc.video();
        dirs_ = dirs;
        files_ = &files;
    }

    Decision decide(std::uint64_t now, bool) override
    {
        if (!program_) {  // start-up: one key cuts the notice short (and is then taken away)
            if (keys_given() > 0) return later(now + MS);
            return KeyFeed::key(platform::KeyEvent{0, 'x'});
        }
        if (!finding_.empty() || typed_ >= target_) return end();
        // After the program was busy (a note, a beep), the typist mostly looks before typing on.
        const bool was_busy = now > last_asked_ + 2 * MS;
        last_asked_ = now;
        if (was_busy && uniform(5) != 0) next_at_ = std::max(next_at_, now + MS);
        if (now < next_at_) return later(next_at_);
        const auto chosen = next_key(now);
        if (!chosen) return later(now + 5 * MS);  // on purpose: waiting for the screen to ask
        check();
        if (!finding_.empty()) return end();
        const platform::KeyEvent key = *chosen;
        recent_.push_back(key);
        if (recent_.size() > 40) recent_.pop_front();
        next_at_ = now + gap();
        ++typed_;
        return KeyFeed::key(key);
    }

    const std::string& finding() const { return finding_; }
    std::uint64_t typed() const { return typed_; }
    std::string recent_keys() const
    {
        std::string out;
        for (const platform::KeyEvent& k : recent_)
            out += "{" + std::to_string(k.scan) + "," + std::to_string(k.ch) + "} ";
        return out;
    }
    std::map<int, std::uint64_t> modes_seen;
    std::map<std::string, std::uint64_t> messages_seen;
    std::size_t largest_roll = 0;

private:
    void check()
    {
        const Program& p = *program_;
        std::string problem = files_->finding;
        if (problem.empty()) problem = check_roll_links(p);
        if (problem.empty()) problem = test::check_program_bounds(p);
        if (problem.empty()) problem = test::check_fixed_cells(start_screen_, p.pc.video());
        if (problem.empty() && typed_ % 1000 == 0) problem = leftover_temporary_file();
        if (!problem.empty()) {
            finding_ = "before key " + std::to_string(typed_ + 1) + ": " + problem;
            return;
        }
        ++modes_seen[mode_number(p.state.mode)];
        std::string message;  // every message begins and ends with a blank
        for (int c = 0; c < 16; ++c) message += static_cast<char>(p.pc.video().cell(11, c).ch);
        message.erase(message.find_last_not_of(' ') + 1);
        if (!message.empty()) ++messages_seen[message + " "];
        largest_roll = std::max(largest_roll, p.events.in_use());
    }

    std::string leftover_temporary_file() const
    {
        // A temporary file may exist only while a save writes it, and no key is read then.
        for (const std::string& dir : dirs_) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
                if (entry.path().filename().string().rfind(".velmaro-save-", 0) == 0)
                    return "temporary file left: " + entry.path().string();
        }
        return {};
    }

    int uniform(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
    template <std::size_t N>
    std::uint8_t pick(const char (&chars)[N])
    {
        return static_cast<std::uint8_t>(chars[uniform(N - 1)]);
    }
    const std::string& pick(const std::vector<std::string>& list)
    {
        return list[static_cast<std::size_t>(uniform(static_cast<int>(list.size())))];
    }

    void type(const std::string& text, bool enter)
    {
        for (char c : text) phrase_.push_back(platform::KeyEvent{0, static_cast<std::uint8_t>(c)});
        if (enter) phrase_.push_back(platform::KeyEvent{0, KEY_ENTER});
    }

    std::optional<platform::KeyEvent> next_key(std::uint64_t now)
    {
        if (phrase_.empty()) choose(now);
        if (phrase_.empty()) return std::nullopt;
        const platform::KeyEvent key = phrase_.front();
        phrase_.pop_front();
        return key;
    }

    bool shows(int row, int column, const std::string& text) const
    {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (program_->pc.video().cell(row, column + static_cast<int>(i)).ch != static_cast<std::uint8_t>(text[i]))
                return false;
        return true;
    }

    // Like a user, the typist mostly answers what the screen asks; otherwise any key may come.
    bool answer_the_screen()
    {
        const platform::CursorInfo cursor = program_->pc.video().cursor(0);
        const Mode mode = program_->state.mode;
        const bool message = program_->pc.video().cell(11, 1).ch != ' ';
        if (shows(11, 0, " Discard Roll? ") || shows(11, 0, " Overwrite Old? ")) {
            type(uniform(3) ? "Y" : "n", false);
        } else if (message && !shows(11, 0, " Invalid Key ")) {
            phrase_.push_back(platform::KeyEvent{0, KEY_ESC});
        } else if (cursor.row == 12 && cursor.column <= 20 && (mode == Mode::Load || mode == Mode::Save)) {
            type(intended_.empty() ? pick(NAMES) : intended_, true);
            intended_.clear();
        } else if (cursor.row == 13 && cursor.column <= 20 && (mode == Mode::Record || mode == Mode::Playback)) {
            type(uniform(4) ? "" : pick(KEY_SPECS), true);
        } else if (cursor.row == 13 && mode == Mode::Save && (shows(13, 0, "Composer:") || shows(13, 0, "Date:"))) {
            type(uniform(2) ? "" : pick(TEXTS), true);
        } else if (mode == Mode::Idle && program_->state.first_event() && uniform(6) == 0) {
            phrase_.push_back(platform::KeyEvent{SCAN_F1 - 1 + 7, 0});  // saves the work
        } else if (mode == Mode::Edit && uniform(2) == 0) {
            static constexpr int EDIT_KEYS[] = {2, 4, 6, 8, 10};
            phrase_.push_back(platform::KeyEvent{static_cast<std::uint8_t>(SCAN_F1 - 1 + EDIT_KEYS[uniform(5)]), 0});
        } else {
            return false;
        }
        return true;
    }

    void choose(std::uint64_t now)
    {
        const Mode mode = program_->state.mode;
        // On the way to a save or a load of its choice the typist answers every question, and
        // types nothing else while the program has not asked yet.
        if (on_purpose_ && mode != Mode::Idle && now < purpose_until_) {
            // A load's name, typed while the window clears, cuts its pauses short and waits for
            // the prompt; a question or a message comes first.
            if (!answer_the_screen() && mode == Mode::Load && !intended_.empty() &&
                program_->pc.video().cell(11, 1).ch == ' ') {
                type(intended_, true);
                intended_.clear();
            }
            return;
        }
        on_purpose_ = false;
        if (uniform(4) != 0 && answer_the_screen()) return;
        const int r = uniform(1060);
        if (r < 250) {
            type(std::string(1, static_cast<char>(pick(NOTE_AND_REST))), false);
        } else if (r < 400) {
            type(std::string(1, static_cast<char>(pick(CONTROLS))), false);
        } else if (r < 560) {
            // The edit keys come more often than the others: editing has the most to go wrong.
            static constexpr int F_KEYS[] = {1, 2, 2, 3, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 10};
            phrase_.push_back(platform::KeyEvent{static_cast<std::uint8_t>(SCAN_F1 - 1 + F_KEYS[uniform(15)]), 0});
        } else if (r < 640) {
            static constexpr std::uint8_t EDITING[] = {KEY_ENTER, KEY_ENTER, KEY_ESC, KEY_ESC, KEY_BACKSPACE};
            phrase_.push_back(platform::KeyEvent{0, EDITING[uniform(5)]});
        } else if (r < 700) {
            type(std::string(1, static_cast<char>(pick(OTHER_PRINTABLE))), false);
        } else if (r < 730) {
            phrase_.push_back(EXTENDED[uniform(static_cast<int>(std::size(EXTENDED)))]);
        } else if (r < 740) {
            // Ctrl-C is always declined: the key after it is never Y.
            phrase_.push_back(platform::KeyEvent{0, KEY_CTRL_C});
            static constexpr std::uint8_t DECLINE[] = {'n', 'N', KEY_ESC, KEY_ENTER, 'Q'};
            phrase_.push_back(platform::KeyEvent{0, DECLINE[uniform(5)]});
        } else if (r < 820) {
            type(pick(NAMES), uniform(8) != 0);
        } else if (r < 880) {
            type(pick(KEY_SPECS), uniform(8) != 0);
        } else if (r < 910) {
            type(pick(TEXTS), true);
        } else if (r < 940) {
            type("?", false);
        } else if (r >= 1000 && r < 1050 && mode == Mode::Idle && (r >= 1035 || program_->state.first_event())) {
            // A save of the roll, or a load, on purpose: the name comes when the prompt asks.
            const bool save = r < 1035;
            phrase_.push_back(platform::KeyEvent{static_cast<std::uint8_t>(SCAN_F1 - 1 + (save ? 7 : 9)), 0});
            intended_ = pick(save ? SAVE_NAMES : LOAD_NAMES);
            on_purpose_ = true;
            purpose_until_ = now + 5 * platform::TIMER_HZ;
        } else if (r >= 1000) {
            type(std::string(1, static_cast<char>(pick(NOTE_AND_REST))), false);
        } else {
            // A melody in one go, as recording would take it.
            static constexpr char TUNE[] = "QWERTYU ZXCV";
            const int n = 2 + uniform(10);
            for (int i = 0; i < n; ++i) type(std::string(1, TUNE[uniform(12)]), false);
        }
    }

    // Mostly quick typing; now and then a pause that lets playback, a scan or a blink run on.
    std::uint64_t gap()
    {
        const int r = uniform(100);
        if (r < 85) return static_cast<std::uint64_t>(uniform(2 * static_cast<int>(MS)));
        if (r < 99) return 5 * MS + static_cast<std::uint64_t>(uniform(95)) * MS;
        return 200 * MS + static_cast<std::uint64_t>(uniform(1300)) * MS;
    }

    std::mt19937_64 rng_;
    std::uint64_t target_;
    std::uint64_t next_at_ = 0;
    std::uint64_t typed_ = 0;
    std::uint64_t last_asked_ = 0;
    std::deque<platform::KeyEvent> phrase_ = {};
    std::deque<platform::KeyEvent> recent_ = {};
    const Program* program_ = nullptr;
    platform::TextVideo start_screen_ = {};
    std::vector<std::string> dirs_ = {};
    const SoakFiles* files_ = nullptr;
    std::string intended_ = {};
    bool on_purpose_ = false;
    std::uint64_t purpose_until_ = 0;
    std::string finding_ = {};
};

// Roll files for the typist's names to find: a good one on each drive, and damaged ones. The
// good ones' bytes are known, and so are what a load of them must give.
void seed_drives(const test::TempDir& c, const test::TempDir& d, const std::vector<std::string>& more, SoakFiles& files)
{
    std::vector<std::uint8_t> good(24, 0);
    good[0] = 'J';
    good[20] = 400 % 256;
    good[21] = 400 / 256;
    for (const char* e : {" ;CF", "Q;CF", "W'XG", "\r`BH", "\tKZA", "]LVS"}) good.insert(good.end(), e, e + 4);
    good.insert(good.end(), {0, 0, 0, 26});
    test::write_bytes(c.file("SONG.ROL"), good);
    test::write_bytes(d.file("TUNE.ROL"), good);
    std::vector<std::uint8_t> broken = good;
    broken.resize(good.size() - 6);  // ends inside an event record
    broken[20] = 0xFF;               // and a tempo far out of range
    broken[21] = 0xFF;
    test::write_bytes(d.file("BROKEN.ROL"), broken);
    test::write_bytes(d.file("HEADER.ROL"), std::vector<std::uint8_t>(good.begin(), good.begin() + 22));
    files.known[c.file("SONG.ROL")] = good;
    files.known[d.file("TUNE.ROL")] = good;
    for (const std::string& dir : more) {
        test::write_bytes(dir + "/OLD.ROL", good);
        files.known[dir + "/OLD.ROL"] = good;
    }
}

TEST(Soak, RandomKeysKeepTheRollTheScreenAndTheSettingsSound)
{
    const std::uint64_t keys = env_number("VELMARO_SOAK_KEYS", 20000);
    const std::uint64_t seed = env_number("VELMARO_SOAK_SEED", 1);
    RandomTypist typist(seed, keys);
    SoakFiles files;
    test::FedMachine m(typist, 120, &files);  // a small store, so that " No Space! " and a failed load come up
    test::TempDir drive_d, drive_e, drive_f;
    m.drives.map('D', drive_d.path());
    m.drives.map('E', drive_e.path());
    m.drives.map('F', drive_f.path());
    files.full_dir = drive_e.path();
    files.read_only_dir = drive_f.path();
    files.state = &m.program->state;
    seed_drives(m.drive_c, drive_d, {drive_e.path(), drive_f.path()}, files);
    const std::vector<std::uint8_t> old_file = files.known[drive_e.path() + "/OLD.ROL"];

    m.start();
    typist.watch(*m.program, {m.drive_c.path(), drive_d.path(), drive_e.path(), drive_f.path()}, files);
    const auto why = m.run_commands();

    EXPECT_EQ(typist.finding(), "") << "seed " << seed << "; the last keys: " << typist.recent_keys();
    EXPECT_EQ(why, platform::RunEnded::Why::NoMoreKeys);
    EXPECT_EQ(typist.typed(), keys);
    // A soak that never leaves one corner of the program proves little: it must reach the resting
    // modes and both file commands.
    for (Mode mode : {Mode::Idle, Mode::Playback, Mode::Record, Mode::Edit, Mode::Save, Mode::Load, Mode::Insert})
        EXPECT_GT(typist.modes_seen[mode_number(mode)], 0u) << "mode " << mode_number(mode) << " never seen";
    // Nor one that never saves over a file, never fails a save and never loads what it saved.
    for (const char* message : {" Overwrite Old? ", " Save Error! "})
        EXPECT_GT(typist.messages_seen[message], 0u) << message << "never seen";
    EXPECT_GT(files.saves, 0u);
    EXPECT_GT(files.loads_checked, 0u);
    // The failed saves left the old files of the full and the read-only drive as they were.
    for (const test::TempDir* dir : {&drive_e, &drive_f}) {
        EXPECT_EQ(test::dir_entries(dir->path()), std::vector<std::string>{"OLD.ROL"});
        EXPECT_EQ(test::read_bytes(dir->file("OLD.ROL")), old_file);
    }

    std::string modes, messages;
    for (const auto& [mode, n] : typist.modes_seen) modes += " " + std::to_string(mode) + ":" + std::to_string(n);
    for (const auto& [text, n] : typist.messages_seen) messages += " [" + text + "]:" + std::to_string(n);
    std::printf("soak: seed %llu, %llu keys, %.0f virtual seconds, %llu speaker changes, largest roll %zu, "
                "%llu saves, %llu loads checked\n  modes at a key:%s\n  messages at a key:%s\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(typist.typed()),
                static_cast<double>(m.pc->now()) / platform::TIMER_HZ, static_cast<unsigned long long>(m.sound.changes),
                typist.largest_roll, static_cast<unsigned long long>(files.saves),
                static_cast<unsigned long long>(files.loads_checked), modes.c_str(), messages.c_str());
}

// The same random typist with the polling loops' fast path and with the literal loops: the
// same sound, screens and files, to the clock.
TEST(Soak, RandomKeysDoTheSameWithAndWithoutTheFastPath)
{
    struct Outcome {
        std::string finding;
        std::uint64_t typed = 0, sound = 0, screen = 0, frames = 0, files = 0, end_clocks = 0, port_accesses = 0;
        bool operator==(const Outcome&) const = default;
    };
    auto soak = [](bool literal) {
        RandomTypist typist(7, 1500);
        SoakFiles checked_files;
        test::FedMachine m(typist, 120, &checked_files, literal);
        test::TempDir drive_d;
        m.drives.map('D', drive_d.path());
        checked_files.state = &m.program->state;
        seed_drives(m.drive_c, drive_d, {}, checked_files);
        m.start();
        typist.watch(*m.program, {m.drive_c.path(), drive_d.path()}, checked_files);
        m.run_commands();
        test::Digest files;
        for (const std::string& dir : {m.drive_c.path(), drive_d.path()}) {
            for (const std::string& name : test::dir_entries(dir)) {
                for (char c : name) files.add(static_cast<unsigned char>(c));
                if (std::filesystem::is_regular_file(dir + "/" + name))
                    for (std::uint8_t b : test::read_bytes(dir + "/" + name)) files.add(b);
            }
        }
        return Outcome{typist.finding(), typist.typed(), m.sound.digest.value, m.screen.digest.value,
                       m.screen.frames,  files.value,    m.pc->now(),          m.pc->port_accesses()};
    };
    const Outcome fast = soak(false), literal = soak(true);
    EXPECT_EQ(fast.finding, "");
    EXPECT_EQ(fast.typed, 1500u);
    EXPECT_EQ(fast.finding, literal.finding);
    EXPECT_EQ(fast.sound, literal.sound);
    EXPECT_EQ(fast.screen, literal.screen);
    EXPECT_EQ(fast.frames, literal.frames);
    EXPECT_EQ(fast.files, literal.files);
    EXPECT_EQ(fast.end_clocks, literal.end_clocks);
    EXPECT_EQ(fast.port_accesses, literal.port_accesses);
}

}  // namespace
}  // namespace velmaro
