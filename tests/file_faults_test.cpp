// Roll files on a real file system that fails: a full disk (a small tmpfs), a read-only
// directory, a drive directory that goes away while the program runs, and a name that is a
// directory. Each time the program says so clearly, the old file stays byte for byte, nothing is
// left beside it, and the program runs on. Where the machine cannot make the fault (no mount, no
// permissions that bind root), the same fault is injected into the host file system instead.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/command_loop.h"
#include "host/system/file_system.h"
#include "host/system/signals.h"
#include "platform/dos.h"
#include "roll/record.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::SECOND;

// A roll file of `events` notes, tempo 400, in C, composed by "Ann" on "1-2-86".
Bytes roll_file(int events, char note = 'Q')
{
    Bytes b(24, 0);
    std::memcpy(b.data(), "Ann", 3);
    std::memcpy(b.data() + 11, "1-2-86", 6);
    b[20] = 400 % 256;
    b[21] = 400 / 256;
    for (int i = 0; i < events; ++i) b.insert(b.end(), {static_cast<std::uint8_t>(note), ';', 'C', 'F'});
    b.insert(b.end(), {0, 0, 0, 26});
    return b;
}

bool temporary_left(const std::string& dir)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().filename().string().rfind(".velmaro-save-", 0) == 0) return true;
    return false;
}

// A tmpfs of 64 KB mounted on a temporary directory, for as long as the object lives.
class SmallDisk {
public:
    SmallDisk() { mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k") == 0; }
    ~SmallDisk()
    {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& path() const { return dir_.path(); }
    // Fills the disk with a file of its own, then gives back `free_pages` pages of 4 KB.
    void fill(int free_pages)
    {
        const std::string filler = dir_.file("filler");
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'x');
        off_t size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n <= 0) break;
            size += n;
        }
        ASSERT_EQ(::ftruncate(fd, size - static_cast<off_t>(free_pages) * 4096), 0);
        ::close(fd);
    }

private:
    test::TempDir dir_;
    bool mounted_ = false;
};

// A directory in which nothing can be created: by its permissions, or, for root, whom
// permissions do not bind, through a read-only bind mount of it.
class ReadOnlyDir {
public:
    ReadOnlyDir()
    {
        if (::geteuid() != 0) {
            way_ = "permissions 0555";
            return;
        }
        if (::mount(source_.path().c_str(), view_.path().c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        bound_ = true;
        if (::mount(nullptr, view_.path().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0)
            way_ = "a read-only bind mount";
    }
    ~ReadOnlyDir()
    {
        ::chmod(source_.path().c_str(), 0755);
        if (bound_) ::umount2(view_.path().c_str(), MNT_DETACH);
    }
    ReadOnlyDir(const ReadOnlyDir&) = delete;
    ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;
    // Where the files go in before the directory is made read-only.
    const std::string& source() const { return source_.path(); }
    // The read-only directory, or "" when the machine cannot make one.
    std::string make_read_only()
    {
        if (way_ == "permissions 0555") {
            ::chmod(source_.path().c_str(), 0555);
            return source_.path();
        }
        return way_.empty() ? std::string() : view_.path();
    }
    const std::string& way() const { return way_; }

private:
    test::TempDir source_;
    test::TempDir view_;
    bool bound_ = false;
    std::string way_ = {};
};

// The program with drive C: for the roll to come from and drive E: for the faulty directory.
struct Rig {
    explicit Rig(platform::FileSystem* files = nullptr) : m(EventPool::DEFAULT_LIMIT, files) { m.start_quickly(); }
    test::Machine m;
    ProgramState& s = m.program->state;

    void run() { m.run_command_loop(); }
    // A key that arrives once whatever was typed before it has shown its message.
    void press_later(std::uint8_t key, std::uint64_t after = 20 * SECOND) { m.keys.add_char(key, m.pc->now() + after); }
    bool blinked(const char* message) const { return m.screen.count(message, ATTR_REVERSE, 11, 0) > 0; }
    // Loads C:SRC.ROL, then saves it as `name` (answering Y to " Overwrite Old? " when a file of
    // that name is there to ask about); the error, if any, is ended with ESC.
    void load_then_save(const std::string& name, bool overwrite)
    {
        m.press_f(9);
        m.press("SRC.ROL\r");
        m.press_f(7);
        m.press(name + "\r\r\r");  // the composer and date on offer are kept
        if (overwrite) m.press("y");
        press_later(KEY_ESC);
    }
    // Afterwards the program runs on: the same roll saves to C:, whole.
    void save_again_to_c()
    {
        m.press_f(7);
        m.press("C:AGAIN.ROL\r\r\r");
    }
};

// A save into a directory that cannot take it: " Save Error! ", the old file as it was, nothing
// beside it, and the next save elsewhere is whole.
TEST(FileFaults, ASaveThatTheDiskRefusesKeepsTheOldFileAndTheProgramGoesOn)
{
    struct Case {
        const char* fault;
        int events;                                                                           // in the roll being saved
        std::function<std::string(test::FaultyFiles& injected, const Bytes& old_file)> make;  // E:'s directory
    };
    const Bytes old_file = roll_file(3, 'W');
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<ReadOnlyDir> read_only;
    // clang-format off
    const std::vector<Case> cases = {
        {"full disk", 5,
         [&](test::FaultyFiles& injected, const Bytes& old) {
             disk = std::make_unique<SmallDisk>();
             if (!disk->mounted()) {
                 injected.write_budget = 0;
                 return disk->path();
             }
             test::write_bytes(disk->path() + "/OLD.ROL", old);
             disk->fill(0);
             return disk->path();
         }},
        {"disk full halfway through the roll", 2500,
         [&](test::FaultyFiles& injected, const Bytes& old) {
             disk = std::make_unique<SmallDisk>();
             if (!disk->mounted()) {
                 injected.write_budget = 4096;
                 return disk->path();
             }
             test::write_bytes(disk->path() + "/OLD.ROL", old);
             disk->fill(1);
             return disk->path();
         }},
        {"read-only directory", 5,
         [&](test::FaultyFiles& injected, const Bytes& old) {
             read_only = std::make_unique<ReadOnlyDir>();
             test::write_bytes(read_only->source() + "/OLD.ROL", old);
             const std::string dir = read_only->make_read_only();
             if (!dir.empty()) return dir;
             injected.fail_create = true;
             return read_only->source();
         }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        test::FaultyFiles injected;
        const std::string dir = c.make(injected, old_file);
        if (!std::filesystem::exists(dir + "/OLD.ROL")) test::write_bytes(dir + "/OLD.ROL", old_file);
        const bool real = injected.write_budget < 0 && !injected.fail_create;
        Rig r(real ? nullptr : &injected);
        r.m.drives.map('E', dir);
        test::write_bytes(r.m.drive_c.file("SRC.ROL"), roll_file(c.events));
        r.load_then_save("E:OLD.ROL", true);
        r.run();
        injected = test::FaultyFiles{};  // an injected fault lasts for the one save
        r.save_again_to_c();
        r.run();

        std::printf("%s: %s\n", c.fault, real ? "on the real file system" : "injected");
        EXPECT_TRUE(r.blinked(" Save Error! "));
        EXPECT_EQ(test::read_bytes(dir + "/OLD.ROL"), old_file);
        EXPECT_FALSE(temporary_left(dir));
        EXPECT_EQ(roll_length(r.s), c.events);
        EXPECT_EQ(test::read_bytes(r.m.drive_c.file("AGAIN.ROL")), roll_file(c.events));
        EXPECT_EQ(r.s.mode, Mode::Idle);
        EXPECT_EQ(r.m.pc->dos().open_files(), 0);
        EXPECT_EQ(check_roll_links(*r.m.program), "");
        disk.reset();
        read_only.reset();
    }
}

// E:'s directory goes away between two commands: the listing has no files, the load finds
// nothing, the save cannot be made, and the keyboard still plays.
TEST(FileFaults, ADriveWhoseDirectoryWentAwayIsEmptyAndTheProgramGoesOn)
{
    Rig r;
    test::TempDir gone;
    r.m.drives.map('E', gone.path());
    test::write_bytes(gone.file("SONG.ROL"), roll_file(4));
    r.m.press_f(9);
    r.m.press("E:SONG.ROL\r");
    r.run();
    ASSERT_EQ(roll_length(r.s), 4);

    std::filesystem::remove_all(gone.path());
    r.m.press_f(7);
    r.m.press("\r\r\r");  // the same name, composer and date
    r.press_later(KEY_ESC);
    r.m.press_f(9);
    r.m.press("y?e");  // discard the roll, then list drive E:
    r.m.press("E:SONG.ROL\r");
    r.press_later(KEY_ESC, 40 * SECOND);
    r.run();
    EXPECT_TRUE(r.blinked(" Save Error! "));
    EXPECT_GT(r.m.screen.count("(No files.)", ATTR_NORMAL, 9, 36), 0);  // the closing line came in below it
    EXPECT_TRUE(r.blinked(" Not Found! "));
    EXPECT_EQ(r.s.first_event(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(gone.path()));

    const std::size_t before = r.m.sound.changes.size();
    r.m.press("Q");
    r.run();
    ASSERT_EQ(r.m.notes(before).size(), 1u);
    EXPECT_EQ(r.m.notes(before)[0].period, r.s.ToneTable[3][2]);
}

// Types its keys one at a time, then lets the last command run to its end; a key may wait until
// the message line shows a text, and something may happen to the host just before the key goes in.
class WatchfulTyping : public test::KeyFeed {
public:
    struct Key {
        platform::KeyEvent key;
        const char* waits_for = nullptr;  // on the message line
        std::function<void()> before = {};
    };
    std::deque<Key> keys;
    const Program* program = nullptr;
    std::vector<std::string> awaited_in_vain;

    Decision decide(std::uint64_t now, bool) override
    {
        if (!program) return keys_given() ? later(now + 1000) : key(platform::KeyEvent{0, 'x'});
        if (keys.empty()) return resting() ? end() : later(now + 1000);  // the last command runs to its end
        if (program->pc.keys_buffered() > 0) return later(now + 100);
        Key& next = keys.front();
        if (next.waits_for && !shows(next.waits_for)) {
            if (!since_) since_ = now;
            if (now - *since_ < 30 * SECOND) return later(now + 1000);
            awaited_in_vain.push_back(next.waits_for);
        }
        since_.reset();
        if (next.before) next.before();
        const platform::KeyEvent k = next.key;
        keys.pop_front();
        return key(k);
    }

private:
    bool shows(const std::string& text) const
    {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (program->pc.video().cell(11, static_cast<int>(i)).ch != static_cast<std::uint8_t>(text[i]))
                return false;
        return true;
    }
    std::optional<std::uint64_t> since_ = {};
};

// The drive's directory goes away while " Overwrite Old? " waits for its answer: the save that
// follows the Y cannot be made and says so, and the program runs on.
TEST(FileFaults, ADirectoryRemovedDuringTheOverwriteQuestionIsASaveError)
{
    WatchfulTyping typing;
    test::FedMachine m(typing);
    test::TempDir e;
    m.drives.map('E', e.path());
    test::write_bytes(e.file("SONG.ROL"), roll_file(2, 'W'));
    test::write_bytes(m.drive_c.file("SRC.ROL"), roll_file(3));
    m.start();
    typing.program = m.program;
    const auto type = [&](const std::string& text) {
        for (char c : text) typing.keys.push_back({platform::KeyEvent{0, static_cast<std::uint8_t>(c)}});
    };
    typing.keys.push_back({platform::KeyEvent{67, 0}});  // F9
    type("SRC.ROL\r");
    typing.keys.push_back({platform::KeyEvent{65, 0}});  // F7
    type("E:SONG.ROL\r\r\r");
    typing.keys.push_back(
        {platform::KeyEvent{0, 'y'}, " Overwrite Old? ", [&] { std::filesystem::remove_all(e.path()); }});
    typing.keys.push_back({platform::KeyEvent{0, KEY_ESC}, " Save Error! "});
    typing.keys.push_back({platform::KeyEvent{65, 0}});  // and a save elsewhere goes through
    type("C:AGAIN.ROL\r\r\r");
    m.run_commands();

    EXPECT_EQ(typing.awaited_in_vain, std::vector<std::string>{});
    EXPECT_EQ(typing.keys.size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(e.path()));
    ASSERT_TRUE(std::filesystem::exists(m.drive_c.file("AGAIN.ROL")));
    EXPECT_EQ(test::read_bytes(m.drive_c.file("AGAIN.ROL")), roll_file(3));
    EXPECT_FALSE(temporary_left(m.drive_c.path()));
    EXPECT_EQ(m.program->state.mode, Mode::Idle);
    EXPECT_EQ(m.pc->dos().open_files(), 0);
}

// A directory named like the file: it is not a roll to load, a save cannot replace it, and a
// drive that holds nothing else lists no files.
TEST(FileFaults, ANameThatIsADirectoryIsNotAFile)
{
    Rig r;
    test::TempDir e;
    r.m.drives.map('E', e.path());
    std::filesystem::create_directory(e.file("SONG.ROL"));
    test::write_bytes(e.file("SONG.ROL") + "/INSIDE.ROL", roll_file(1));
    test::write_bytes(r.m.drive_c.file("SRC.ROL"), roll_file(2));
    r.load_then_save("E:SONG.ROL", false);
    r.m.press_f(9);
    r.m.press("y?e");
    r.m.press("E:SONG.ROL\r");
    r.press_later(KEY_ESC, 40 * SECOND);
    r.run();

    EXPECT_TRUE(r.blinked(" Save Error! "));
    EXPECT_GT(r.m.screen.count("(No files.)", ATTR_NORMAL, 9, 36), 0);
    EXPECT_TRUE(r.blinked(" Not Found! "));
    EXPECT_TRUE(std::filesystem::is_directory(e.file("SONG.ROL")));
    EXPECT_EQ(test::read_bytes(e.file("SONG.ROL") + "/INSIDE.ROL"), roll_file(1));
    EXPECT_EQ(test::dir_entries(e.path()), std::vector<std::string>{"SONG.ROL"});
    EXPECT_EQ(r.s.first_event(), nullptr);
    EXPECT_EQ(r.m.pc->dos().open_files(), 0);

    const std::size_t before = r.m.sound.changes.size();
    r.m.press("Q");  // and the keyboard plays again
    r.run();
    EXPECT_EQ(r.m.notes(before).size(), 1u);
}

// A saved file is what a new file of the user's would be (0666 less the umask), or it keeps the
// mode, owner and group of the file it replaces: a private roll does not become readable by all.
TEST(FileFaults, ASavedFileHasANewFilesModeOrKeepsThatOfTheFileItReplaces)
{
    struct Case {
        const char* name;
        mode_t umask;
        int old_mode;  // -1: no old file
        bool other_owner;
        mode_t expected;
    };
    // clang-format off
    const Case cases[] = {
        {"a new file, umask 022", 022, -1, false, 0644},
        {"a new file, umask 077", 077, -1, false, 0600},
        {"a new file, umask 002", 002, -1, false, 0664},
        {"a private file stays private", 022, 0600, false, 0600},
        {"a read-only file stays read-only", 022, 0444, false, 0444},
        {"a shared file stays shared", 077, 0664, false, 0664},
        {"another user's file keeps its owner and group", 022, 0640, true, 0640},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other_owner && ::geteuid() != 0) {
            std::printf("%s: skipped, only root may give a file away\n", c.name);
            continue;
        }
        Rig r;
        test::TempDir e;
        r.m.drives.map('E', e.path());
        test::write_bytes(r.m.drive_c.file("SRC.ROL"), roll_file(2));
        const std::string old = e.file("OLD.ROL");
        if (c.old_mode >= 0) {
            test::write_bytes(old, roll_file(5));
            ASSERT_EQ(::chmod(old.c_str(), static_cast<mode_t>(c.old_mode)), 0);
            if (c.other_owner) {
                ASSERT_EQ(::chown(old.c_str(), 12345, 23456), 0);
            }
        }
        const mode_t umask_before = ::umask(c.umask);
        r.load_then_save("E:OLD.ROL", c.old_mode >= 0);
        r.run();
        ::umask(umask_before);

        EXPECT_FALSE(r.blinked(" Save Error! "));
        EXPECT_EQ(test::read_bytes(old), roll_file(2));
        struct stat st = {};
        ASSERT_EQ(::stat(old.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
        if (c.other_owner) {
            EXPECT_EQ(st.st_uid, 12345u);
            EXPECT_EQ(st.st_gid, 23456u);
        } else {
            EXPECT_EQ(st.st_uid, ::geteuid());
        }
        EXPECT_FALSE(temporary_left(e.path()));
    }
}

// Under a roll's name there may be a link or something that is not a file at all. A link to a
// file in a drive's folder (F: here) is saved through, after the question: the link stays, and
// the file it leads to is replaced in its own directory. A link to a file outside every drive's
// folder is read, asked about, and then a save error; anything else is a save error too, and
// stays exactly as it was, and so does what it leads to.
TEST(FileFaults, ALinkToAFileOfTheDrivesIsSavedThroughAndWhatIsNoneIsLeftAlone)
{
    struct Case {
        const char* name;
        const char* entry;  // the name in E:
        std::function<void(const std::string& e, const std::string& elsewhere)> make;
        bool saved_through;
        bool outside = false;  // a link to a file, but not in a drive's folder: `elsewhere` is not mapped
    };
    const auto link = [](const std::string& target, const std::string& at) {
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
    };
    // clang-format off
    const Case cases[] = {
        {"a link to a file in another directory", "SONG.ROL",
         [&](const std::string& e, const std::string& elsewhere) {
             test::write_bytes(elsewhere + "/REAL.ROL", roll_file(7));
             link(elsewhere + "/REAL.ROL", e + "/SONG.ROL");
         },
         true},
        {"a relative link, its name in lower case", "song.rol",
         [&](const std::string& e, const std::string& elsewhere) {
             test::write_bytes(elsewhere + "/REAL.ROL", roll_file(7));
             link(std::filesystem::relative(elsewhere + "/REAL.ROL", e).string(), e + "/song.rol");
         },
         true},
        {"a link to a file outside every drive's folder", "SONG.ROL",
         [&](const std::string& e, const std::string& elsewhere) {
             test::write_bytes(elsewhere + "/REAL.ROL", roll_file(7));
             link(elsewhere + "/REAL.ROL", e + "/SONG.ROL");
         },
         false, true},
        {"a relative link that climbs out of the drives, its name in lower case", "song.rol",
         [&](const std::string& e, const std::string& elsewhere) {
             test::write_bytes(elsewhere + "/REAL.ROL", roll_file(7));
             link(std::filesystem::relative(elsewhere + "/REAL.ROL", e).string(), e + "/song.rol");
         },
         false, true},
        {"a link to nothing", "SONG.ROL",
         [&](const std::string& e, const std::string& elsewhere) { link(elsewhere + "/NONE.ROL", e + "/SONG.ROL"); }, false},
        {"a link to a directory", "SONG.ROL",
         [&](const std::string& e, const std::string& elsewhere) { link(elsewhere, e + "/SONG.ROL"); }, false},
        {"a link to /dev/null", "SONG.ROL",
         [&](const std::string& e, const std::string&) { link("/dev/null", e + "/SONG.ROL"); }, false},
        {"a named pipe, its name in lower case", "song.rol",
         [&](const std::string& e, const std::string&) { ASSERT_EQ(::mkfifo((e + "/song.rol").c_str(), 0644), 0); },
         false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        test::TempDir e, elsewhere;
        r.m.drives.map('E', e.path());
        if (!c.outside) r.m.drives.map('F', elsewhere.path());
        test::write_bytes(r.m.drive_c.file("SRC.ROL"), roll_file(2));
        c.make(e.path(), elsewhere.path());
        const std::string entry = e.file(c.entry);
        struct stat before = {};
        ASSERT_EQ(::lstat(entry.c_str(), &before), 0);
        const auto link_target = [&] {
            std::error_code not_a_link;
            return std::filesystem::read_symlink(entry, not_a_link).string();
        };
        const std::string target_before = link_target();
        const auto e_before = test::dir_entries(e.path());
        const auto elsewhere_before = test::dir_entries(elsewhere.path());

        const bool asked = c.saved_through || c.outside;
        if (asked) {
            r.m.press_f(9);
            r.m.press(c.outside ? "E:SONG.ROL\r" : "SRC.ROL\r");  // a link out of the drives is read
            r.m.press_f(7);
            r.m.press("E:SONG.ROL\r\r\r");
            r.press_later('y');  // once the question has blinked
            if (c.outside) r.press_later(KEY_ESC, 40 * SECOND);
        } else {
            r.load_then_save("E:SONG.ROL", false);
        }
        r.run();

        EXPECT_EQ(r.blinked(" Overwrite Old? "), asked);
        if (c.outside) {
            EXPECT_EQ(test::roll_file_bytes(r.s), roll_file(7)) << "loaded through the link";
        }
        EXPECT_EQ(r.blinked(" Save Error! "), !c.saved_through);
        struct stat after = {};
        ASSERT_EQ(::lstat(entry.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "the entry is still what it was";
        EXPECT_EQ(link_target(), target_before);
        EXPECT_EQ(test::dir_entries(e.path()), e_before);
        EXPECT_EQ(test::dir_entries(elsewhere.path()), elsewhere_before);
        if (c.saved_through) {
            EXPECT_EQ(test::read_bytes(elsewhere.file("REAL.ROL")), roll_file(2));
        } else if (elsewhere_before == std::vector<std::string>{"REAL.ROL"}) {
            EXPECT_EQ(test::read_bytes(elsewhere.file("REAL.ROL")), roll_file(7));
        }
        EXPECT_EQ(r.s.mode, Mode::Idle);
        EXPECT_EQ(r.m.pc->dos().open_files(), 0);
    }
}

// A save that never finished (the process killed, a crash, a power cut) leaves its temporary
// file. Start-up and every save into a directory remove those that no process holds locked
// (whatever process id their name holds: gone, ours, a live one's, a zombie's), and nothing
// else: not a live save's (it holds its file locked, even from another process namespace), not
// another user's, not a link, not a name that is not a save's.
TEST(FileFaults, TemporaryFilesThatNoProcessHoldsLockedAreRemoved)
{
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = ".velmaro-save-" + std::to_string(gone) + "-";
    const std::string ours = ".velmaro-save-" + std::to_string(::getpid()) + "-99";  // an earlier process of our id
    const std::string live = ".velmaro-save-" + std::to_string(::getppid()) + "-0";  // not written by it
    const bool root = ::geteuid() == 0;

    struct Dir {
        test::TempDir dir;
        int locked_fd = -1;
        pid_t zombie = -1;
        ~Dir()
        {
            if (locked_fd >= 0) ::close(locked_fd);
            if (zombie > 0) ::waitpid(zombie, nullptr, 0);
        }
    };
    const auto fill = [&](Dir& d) {
        // A save whose process has ended but is not reaped yet: a zombie, which a process id
        // check takes for alive; its lock ended with it.
        d.zombie = ::fork();
        if (d.zombie == 0) {
            host::PosixFileSystem files;
            std::string temp, target;
            ::_exit(files.create_temp(d.dir.file("Z.ROL"), temp, target) >= 0 ? 0 : 1);
        }
        ASSERT_GT(d.zombie, 0);
        siginfo_t ended = {};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(d.zombie), &ended, WEXITED | WNOWAIT), 0);
        ASSERT_EQ(ended.si_status, 0);
        ASSERT_EQ(test::dir_entries(d.dir.path()).size(), 1u) << "the zombie's temporary file";
        test::write_bytes(d.dir.file(dead + "0"), Bytes(1000, 'x'));
        test::write_bytes(d.dir.file(ours), Bytes(10, 'x'));
        test::write_bytes(d.dir.file(dead + "1"), Bytes(10, 'x'));
        d.locked_fd = ::open(d.dir.file(dead + "1").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(d.locked_fd, LOCK_EX), 0);
        test::write_bytes(d.dir.file(live), Bytes(10, 'x'));
        test::write_bytes(d.dir.file(dead + "2"), Bytes(10, 'x'));
        if (root) {
            ASSERT_EQ(::chown(d.dir.file(dead + "2").c_str(), 12345, 12345), 0);
        }
        ASSERT_EQ(::symlink("NOTES.TXT", d.dir.file(dead + "3").c_str()), 0);
        test::write_bytes(d.dir.file(".velmaro-save-Ab3dEf"), Bytes(10, 'x'));
        test::write_bytes(d.dir.file("NOTES.TXT"), Bytes(10, 'x'));
    };
    std::vector<std::string> kept = {dead + "1", dead + "3", ".velmaro-save-Ab3dEf", "NOTES.TXT"};
    if (root) kept.push_back(dead + "2");  // another user's (without root, the test's own: stale)
    std::sort(kept.begin(), kept.end());

    {
        SCOPED_TRACE("at start-up");
        Dir e;
        fill(e);
        platform::Drives drives;
        drives.map('E', e.dir.path());
        host::PosixFileSystem files;
        const platform::Dos dos(drives, files, 4);
        EXPECT_EQ(test::dir_entries(e.dir.path()), kept);
    }
    {
        SCOPED_TRACE("before a save into the directory");
        Rig r;
        Dir e;
        r.m.drives.map('E', e.dir.path());
        fill(e);
        test::write_bytes(r.m.drive_c.file("SRC.ROL"), roll_file(2));
        r.load_then_save("E:NEW.ROL", false);
        r.run();
        std::vector<std::string> with_new = kept;
        with_new.push_back("NEW.ROL");
        std::sort(with_new.begin(), with_new.end());
        EXPECT_EQ(test::dir_entries(e.dir.path()), with_new);
        EXPECT_EQ(test::read_bytes(e.dir.file("NEW.ROL")), roll_file(2));
    }
}

// The instrument killed with SIGKILL during a save, at each fixed point of the save's temporary
// file (made, whole, renamed): the old roll stays whole until the rename, and the next save
// into that folder leaves nothing beside the roll.
TEST(FileFaults, ASaveKilledAtAnyStepKeepsTheOldFileAndTheNextSaveLeavesNothingBehind)
{
    const Bytes old_file = roll_file(3, 'W'), new_file = roll_file(5);
    for (const std::string point : {"temp-created", "temp-whole", "renamed"}) {
        SCOPED_TRACE(point);
        test::TempDir e, tmp;
        test::write_bytes(e.file("OLD.ROL"), old_file);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("TMPDIR", tmp.path().c_str(), 1);  // the child's own drive C: goes with `tmp`
            ::setenv("VELMARO_TEST_STOP_AT", point.c_str(), 1);
            Rig r;
            r.m.drives.map('E', e.path());
            test::write_bytes(r.m.drive_c.file("SRC.ROL"), new_file);
            r.load_then_save("E:OLD.ROL", true);
            r.run();
            ::_exit(3);  // it should have stopped
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status)) << "it did not stop there: status " << status;
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool renamed = point == "renamed";
        EXPECT_EQ(test::read_bytes(e.file("OLD.ROL")), renamed ? new_file : old_file);
        EXPECT_EQ(temporary_left(e.path()), !renamed);

        Rig r;
        r.m.drives.map('E', e.path());
        test::write_bytes(r.m.drive_c.file("SRC.ROL"), roll_file(2));
        r.load_then_save("E:OLD.ROL", true);
        r.run();
        EXPECT_FALSE(r.blinked(" Save Error! "));
        EXPECT_EQ(test::dir_entries(e.path()), std::vector<std::string>{"OLD.ROL"});
        EXPECT_EQ(test::read_bytes(e.file("OLD.ROL")), roll_file(2));
    }
}

// A crash while a save's file is being written removes it as it restores the terminal.
TEST(FileFaults, ACrashDuringASaveRemovesItsTemporaryFile)
{
    test::TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        host::install_signal_handlers();
        host::PosixFileSystem files;
        std::string temp, target;
        const int fd = files.create_temp(dir.file("NEW.ROL"), temp, target);
        if (fd < 0 || files.write(fd, "roll", 4) != 4 || !std::filesystem::exists(temp)) ::_exit(2);
        const rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::raise(SIGSEGV);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status;
    EXPECT_EQ(test::dir_entries(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmaro
