// The emulated DOS over host directories: 8.3 names, drives, listings and the safe replacement
// of a file that is written anew.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/dos.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Drive C: is a folder inside a scratch folder, so that a name escaping it would land beside it;
// drive B: is an empty folder; no other drive is there.
struct DosFiles : ::testing::Test {
    // Members are built from the top down and destroyed from the bottom up: root must come before
    // c_dir and b_dir, whose initialisers use it, and dos goes away before fs, the file layer that
    // it was given.
    test::TempDir root;
    std::string c_dir = root.file("c");
    std::string b_dir = root.file("b");
    platform::Drives drives;
    test::FaultyFiles fs;
    std::unique_ptr<platform::Dos> dos;

    void SetUp() override
    {
        std::filesystem::create_directory(c_dir);
        std::filesystem::create_directory(b_dir);
        drives.map('C', c_dir);
        drives.map('b', b_dir);
        // Drives count from 0 here, so 2 makes C: the default drive; a name without a drive letter
        // therefore lands in c_dir.
        dos = std::make_unique<platform::Dos>(drives, fs, 2);
    }

    // The whole file read through DOS, or nullopt when it cannot be opened.
    std::optional<std::string> read_all(const char* name)
    {
        const int h = dos->open(name, 0);
        if (h < 0) return std::nullopt;
        std::string text;
        // Contents longer than 64 bytes take several reads. The loop ends on 0 at the end of the
        // file but also on a negative error, and the check after it tells the two apart.
        char buffer[64];
        int n;
        while ((n = dos->read(h, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(n, 0) << name;
        EXPECT_EQ(dos->close(h), 0) << name;
        return text;
    }

    // Creates `name`, writes `text`, closes it; the result of the close.
    int write_all(const char* name, const std::string& text)
    {
        const int h = dos->create(name, 0);
        if (h < 0) return -1;
        // The result is ignored because a write that fell short makes the close fail too. The
        // count is 16 bits wide, so a text over 65535 bytes would be cut: 65537 would write one
        // byte.
        dos->write(h, text.data(), static_cast<std::uint16_t>(text.size()));
        return dos->close(h);
    }

    // Drive numbers in a search start at 1 for A:, so B: is 2 and C: is 3, while 0 asks for the
    // default drive.
    std::vector<std::string> listed(std::uint8_t drive_number)
    {
        // The first byte holds the drive and the next eleven the name and extension, without a
        // point. A question mark matches any character, so eleven of them match every name.
        std::uint8_t fcb[37] = {drive_number};
        std::memset(fcb + 1, '?', 11);
        const platform::Dos::TransferArea& area = dos->transfer_area();
        std::vector<std::string> names;
        // A result of 0 means a match. Each match overwrites the transfer area, so the name is
        // copied out before search_next, which continues with the same block.
        for (std::uint8_t r = dos->search_first(fcb); r == 0; r = dos->search_next(fcb)) {
            // The default drive counts from 0 and this byte from 1: with C: as default, 2 + 1
            // gives 3.
            EXPECT_EQ(area[0], drive_number == 0 ? dos->get_default_drive() + 1 : drive_number);
            // The field has no terminator, so the length must be given: eight characters of name
            // and three of extension.
            names.emplace_back(reinterpret_cast<const char*>(area.data() + 1), 11);
        }
        return names;
    }
};

TEST_F(DosFiles, OpeningFindsAFileWhateverTheCaseOfEitherName)
{
    test::write_bytes(c_dir + "/Song.Rol", bytes_of("tune"));
    for (const char* name : {"SONG.ROL", "song.rol", "sOnG.rOl", "C:SONG.ROL", "c:song.rol"})
        EXPECT_EQ(read_all(name), "tune") << name;
}

TEST_F(DosFiles, ANewFileIsNamedInUpperCaseAndAnOldOneKeepsItsSpelling)
{
    ASSERT_EQ(write_all("new.rol", "one"), 0);
    ASSERT_EQ(write_all("b:Other", "two"), 0);
    test::write_bytes(c_dir + "/old.Rol", bytes_of("old"));
    // The existing old.Rol must be matched without regard to case; otherwise a second file,
    // OLD.ROL, would appear beside it on a host that tells the cases apart.
    ASSERT_EQ(write_all("OLD.ROL", "three"), 0);

    EXPECT_EQ(test::dir_entries(c_dir), (std::vector<std::string>{"NEW.ROL", "old.Rol"}));
    EXPECT_EQ(test::dir_entries(b_dir), (std::vector<std::string>{"OTHER"}));
    EXPECT_EQ(test::read_bytes(c_dir + "/old.Rol"), bytes_of("three"));
}

TEST_F(DosFiles, ANameEndingInAPointIsTheNameWithoutExtension)
{
    test::write_bytes(c_dir + "/SONG", bytes_of("plain"));
    EXPECT_EQ(read_all("SONG."), "plain");
    ASSERT_EQ(write_all("b:tune.", "x"), 0);
    EXPECT_EQ(test::dir_entries(b_dir), (std::vector<std::string>{"TUNE"}));
}

TEST_F(DosFiles, NoNameReachesOutsideItsDrivesFolderOrAMissingDrive)
{
    // Files a wrong mapping could find: beside drive C's folder and in it under the odd name.
    test::write_bytes(root.file("OUT.ROL"), bytes_of("outside"));
    // A mapping that merely dropped the odd part, taking "/OUT.ROL" for "OUT.ROL", would open this
    // file and fail the test.
    test::write_bytes(c_dir + "/OUT.ROL", bytes_of("inside"));
    // clang-format off
    const char* names[] = {
        "../OUT.ROL", "..\\OUT.ROL", "C:../OUT.ROL", "/OUT.ROL", "c/OUT.ROL", "C:\\OUT.ROL", "..",
        "D:OUT.ROL",    // not mapped
        "1:OUT.ROL",    // not a drive letter
        "C:", ".ROL",   // nothing left to name a file
        "TOOLONGNAME.ROL", "OUT.ROLL", "OUT.R.L", "OUT ROL", "OUT*.ROL", "",
    };
    // clang-format on
    for (const char* name : names) {
        EXPECT_EQ(dos->open(name, 0), -1) << name;
        EXPECT_EQ(dos->create(name, 0), -1) << name;
    }
    // A refused name must not use up a handle.
    EXPECT_EQ(dos->open_files(), 0);
    EXPECT_EQ(test::dir_entries(root.path()), (std::vector<std::string>{"OUT.ROL", "b", "c"}));
    EXPECT_EQ(test::dir_entries(c_dir), (std::vector<std::string>{"OUT.ROL"}));
    EXPECT_TRUE(test::dir_entries(b_dir).empty());
}

TEST_F(DosFiles, NamesWithoutADriveMeanTheDefaultDrive)
{
    test::write_bytes(b_dir + "/ON_B.TXT", bytes_of("b"));
    EXPECT_EQ(dos->open("ON_B.TXT", 0), -1);
    // This call counts from 0, so 1 is B:, which a search would call 2.
    dos->select_default_drive(1);
    EXPECT_EQ(dos->get_default_drive(), 1);
    EXPECT_EQ(read_all("ON_B.TXT"), "b");
}

TEST_F(DosFiles, TheListingShowsThe8Dot3FilesInNameOrderBlankPadded)
{
    for (const char* name : {"zed.rol", "A.B", "SONG", "a!.rol", "#1.$$$", "LONGERNAME.ROL", "two.dots.x", ".hidden",
                             "bad name.rol", "TAIL.", "ext.long"})
        test::write_bytes(c_dir + "/" + name, bytes_of("x"));
    // DIR.ROL would be a valid 8.3 name, so just its being a directory keeps it out of the list.
    std::filesystem::create_directory(c_dir + "/SUBDIR");
    std::filesystem::create_directory(c_dir + "/DIR.ROL");

    // The order is that of the padded names: in "A       B  " the second character is a blank,
    // which sorts before the exclamation mark of "A!". Comparing "A.B" with "A!.ROL" would reverse
    // the two, as a point sorts after that mark.
    const std::vector<std::string> want = {"#1      $$$", "A       B  ", "A!      ROL", "SONG       ", "ZED     ROL"};
    EXPECT_EQ(listed(3), want);
    EXPECT_EQ(listed(0), want);  // drive 0 of a search is the default drive
}

TEST_F(DosFiles, AnEmptyOrMissingDriveListsNothing)
{
    EXPECT_TRUE(listed(2).empty());   // B: is empty
    EXPECT_TRUE(listed(4).empty());   // D: is not there
    EXPECT_TRUE(listed(26).empty());  // Z:
}

TEST_F(DosFiles, AFileBeingWrittenIsInvisibleUntilClosedAndThenReplacesTheOld)
{
    test::write_bytes(c_dir + "/SONG.ROL", bytes_of("old"));
    const int h = dos->create("SONG.ROL", 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos->write(h, "new!", 4), 4);
    // The old file is opened and read while the writer's handle is still open.
    EXPECT_EQ(read_all("SONG.ROL"), "old");
    EXPECT_EQ(listed(3), std::vector<std::string>{"SONG    ROL"});
    ASSERT_EQ(dos->close(h), 0);
    EXPECT_EQ(read_all("SONG.ROL"), "new!");
    EXPECT_EQ(test::dir_entries(c_dir), std::vector<std::string>{"SONG.ROL"});
}

TEST_F(DosFiles, AFailedWriteSyncOrRenameLeavesTheOldFileAndNoTrace)
{
    struct Fault {
        const char* what;
        // The number of bytes the disk still accepts; -1 sets no limit.
        long write_budget;
        bool fail_sync, fail_rename;
        int want_write;
    };
    // clang-format off
    const Fault faults[] = {
        {"disk full before the first byte", 0, false, false, -1},
        {"disk full inside the write", 3, false, false, 3},
        {"flush fails", -1, true, false, 10},
        {"rename fails", -1, false, true, 10},
    };
    // clang-format on
    for (const Fault& f : faults) {
        test::write_bytes(c_dir + "/SONG.ROL", bytes_of("old"));
        // The fault settings persist in fs, so each round sets all three and nothing carries over
        // from the round before.
        fs.write_budget = f.write_budget;
        fs.fail_sync = f.fail_sync;
        fs.fail_rename = f.fail_rename;
        const int h = dos->create("song.rol", 0);
        ASSERT_GE(h, 0) << f.what;
        // With room for 3 of the 10 bytes the write reports 3, not an error. Flush and rename
        // faults strike at the close, so there the write still reports 10.
        EXPECT_EQ(dos->write(h, "0123456789", 10), f.want_write) << f.what;
        EXPECT_EQ(dos->close(h), -1) << f.what;
        EXPECT_EQ(test::read_bytes(c_dir + "/SONG.ROL"), bytes_of("old")) << f.what;
        EXPECT_EQ(test::dir_entries(c_dir), std::vector<std::string>{"SONG.ROL"}) << f.what;
        // The handle is released even though the close failed.
        EXPECT_EQ(dos->open_files(), 0) << f.what;
    }
}

TEST_F(DosFiles, AWriteAfterAFailedOneFailsAndNothingIsKept)
{
    fs.write_budget = 2;
    const int h = dos->create("NEW.ROL", 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos->write(h, "abcd", 4), 2);
    fs.write_budget = -1;  // the disk has room again, but the file is already incomplete
    // If this write were accepted, the file would hold "abef", with a gap where "cd" was lost.
    EXPECT_EQ(dos->write(h, "ef", 2), -1);
    EXPECT_EQ(dos->close(h), -1);
    EXPECT_TRUE(test::dir_entries(c_dir).empty());
}

TEST_F(DosFiles, AFileLeftOpenIsDiscardedWhenDosGoesAway)
{
    // The handle is dropped on purpose, leaving the destructor as the one to clean up.
    ASSERT_GE(dos->create("NEW.ROL", 0), 0);
    EXPECT_EQ(test::dir_entries(c_dir).size(), 1u);  // the file being written
    dos.reset();
    EXPECT_TRUE(test::dir_entries(c_dir).empty());
}

TEST_F(DosFiles, HandlesAreCheckedForTheirUse)
{
    test::write_bytes(c_dir + "/SONG.ROL", bytes_of("abc"));
    const int r = dos->open("SONG.ROL", 0);
    const int w = dos->create("NEW.ROL", 0);
    char buffer[4];
    EXPECT_EQ(dos->write(r, "x", 1), -1);
    EXPECT_EQ(dos->read(w, buffer, 1), -1);
    EXPECT_EQ(dos->read(99, buffer, 1), -1);
    EXPECT_EQ(dos->close(r), 0);
    // Nothing was opened since the first close, so the number cannot belong to a new file.
    EXPECT_EQ(dos->close(r), -1);  // already closed
    EXPECT_EQ(dos->close(w), 0);
    EXPECT_EQ(dos->device_information(1), 0x80);  // standard output is the console
    EXPECT_EQ(dos->device_information(w), -1);
}

}  // namespace
}  // namespace velmaro
