// velmaro ROLL in a real terminal: the roll at any path is loaded by the program's own load,
// plays, and a save through its drive replaces that very file.
#include <gtest/gtest.h>

#include "tests/harness.h"
#include "tests/tmux_harness.h"

namespace velmaro::test {
namespace {

const std::string MELODY = VELMARO_SOURCE_DIR "/tests/fixtures/melody.rol";

TEST(VelmaroInTmux, ARollGivenOnTheCommandLineIsLoadedFromAnyPath)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    // A directory and a name with blanks, mixed case and no 8.3 form, not on any drive.
    const std::string script = "mkdir 'My Songs' && cp " + MELODY + " 'My Songs/Summer Tune.Rol' && " +
                               std::string(VELMARO_EXECUTABLE) + " --audio none 'My Songs/Summer Tune.Rol'";
    TmuxSession session({"sh", "-c", script});
    ASSERT_TRUE(session.wait_for_text("Roll: D:SUMMER~1.ROL")) << session.screen();
    ASSERT_TRUE(session.wait_for_text("Velmaro")) << session.screen();  // the composer, in the roll's title
    const auto original = read_bytes((session.directory() / "My Songs" / "Summer Tune.Rol").string());

    // The save offers the name, keeps composer and date, asks to overwrite: the file is replaced.
    session.send_keys({"<"});  // tempo 230: a change to save
    session.send_keys({"F7"});
    ASSERT_TRUE(session.wait_for_text("Roll: D:SUMMER~1.ROL")) << session.screen();
    // The prompts stand at the start of row 13 (the roll's title shows the same texts further in).
    const auto prompt = [&](const std::string& text) {
        return session.wait_until(
            [&](const std::string& screen) { return screen.find("\n" + text) != std::string::npos; });
    };
    session.send_keys({"Enter"});
    ASSERT_TRUE(prompt("Composer: Velmaro")) << session.screen();
    session.send_keys({"Enter"});
    ASSERT_TRUE(prompt("Date: 12-20-26")) << session.screen();
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Overwrite Old?")) << session.screen();
    session.send_text("y");
    ASSERT_TRUE(session.wait_for_text_gone("Overwrite Old?")) << session.screen();
    session.send_keys({"C-c"});
    ASSERT_TRUE(session.wait_for_text("Confirm: (Y)")) << session.screen();
    session.send_text("y");
    ASSERT_EQ(session.wait_for_exit(), 0);

    EXPECT_EQ(dir_entries((session.directory() / "My Songs").string()), std::vector<std::string>{"Summer Tune.Rol"});
    auto saved = read_bytes((session.directory() / "My Songs" / "Summer Tune.Rol").string());
    ASSERT_EQ(saved.size(), original.size());
    EXPECT_EQ(saved[20], 230);
    saved[20] = original[20];
    EXPECT_EQ(saved, original);
}

}  // namespace
}  // namespace velmaro::test
