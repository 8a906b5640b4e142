// A roll at any host path reaches the emulated DOS: its directory as a drive, its name or a
// short alias that the DOS lists and opens.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/roll_drive.h"
#include "host/system/file_system.h"
#include "platform/dos.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

TEST(RollDrive, NamesAndDrivesForAnyPath)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("songs"));
    for (const char* name : {"tune.rol", "My Song.rol", "CASE.ROL", "case.rol", "mysong~1.rol"})
        test::write_bytes(dir.file(std::string("songs/") + name), {'x'});
    struct Case {
        std::string file;
        std::string typed;
    };
    platform::Drives drives;
    drives.map('C', dir.path());
    for (const Case& c : std::vector<Case>{
             // clang-format off
             {"tune.rol", "D:TUNE.ROL"},          // an 8.3 name is typed as it is, on the first free drive
             {"My Song.rol", "D:MYSONG~2.ROL"},  // no 8.3 name: an alias that no file of the directory has
             {"case.rol", "D:CASE~1.ROL"},        // another file has its name but for the case
             // clang-format on
         }) {
        std::string error;
        const auto typed = engine::place_roll(drives, dir.file("songs/" + c.file), error);
        ASSERT_TRUE(typed) << error;
        EXPECT_EQ(*typed, c.typed) << c.file;
    }
    // The DOS opens each under the name typed, and lists the aliases.
    host::PosixFileSystem files;
    platform::Dos dos(drives, files, 2);
    for (const char* name : {"D:TUNE.ROL", "D:MYSONG~2.ROL", "D:CASE~1.ROL", "d:mysong~2.rol"}) {
        const int handle = dos.open(name, 0);
        EXPECT_GE(handle, 0) << name;
        if (handle >= 0) dos.close(handle);
    }
    std::vector<std::string> listed;
    for (const auto& e : dos.directory(3)) listed.push_back(e.host_name);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "My Song.rol"), listed.end());
    // A file in a directory that a drive already maps is found on that drive.
    std::string error;
    test::write_bytes(dir.file("top.rol"), {'x'});
    EXPECT_EQ(engine::place_roll(drives, dir.file("top.rol"), error), "C:TOP.ROL");
    EXPECT_FALSE(engine::place_roll(drives, dir.file("no/such/dir/x.rol"), error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velmaro
