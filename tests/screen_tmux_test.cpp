// The start-up screen of the real executable, as a terminal shows it.
#include <gtest/gtest.h>

#include "host/common/cp437.h"
#include "screen/main_screen.h"
#include "tests/harness.h"
#include "tests/tmux_harness.h"

namespace velmaro::test {
namespace {

// Row `row` of the picture as the terminal shows it: each code as its glyph, trailing blanks
// dropped (as tmux drops them).
std::string terminal_row(const ScreenPicture& picture, int row)
{
    std::string text;
    for (int column = 0; column < 80; ++column)
        text += encode_utf8(host::cp437_to_unicode(picture.cell(row, column).ch));
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// For each column of a line captured with its escape sequences: whether it is in reverse video.
std::vector<bool> reverse_columns(const std::string& line)
{
    std::vector<bool> reverse;
    bool on = false;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
            if (end == std::string::npos) break;
            if (line[end] == 'm') {
                std::string params = line.substr(i + 2, end - i - 2);
                if (params.empty()) params = "0";
                std::size_t from = 0;
                for (;;) {
                    const std::size_t semicolon = params.find(';', from);
                    const std::string p = params.substr(from, semicolon - from);
                    if (p == "0" || p.empty()) on = false;
                    if (p == "7") on = true;
                    if (p == "27") on = false;
                    if (semicolon == std::string::npos) break;
                    from = semicolon + 1;
                }
            }
            i = end + 1;
            continue;
        }
        const auto b = static_cast<unsigned char>(line[i]);
        i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        reverse.push_back(on);
    }
    return reverse;
}

TEST(ScreenInTmux, TheStartUpScreenIsThePictureWithTheTitleInReverseVideo)
{
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    const ScreenPicture picture = read_screen_picture(std::string(VELMARO_SOURCE_DIR) + "/tests/startup_screen.txt");
    TmuxSession session({VELMARO_EXECUTABLE, "--audio", "none"});  // in the session's own temporary directory
    // The notice ends start-up: its last line is on row 10 once everything is drawn.
    ASSERT_TRUE(session.wait_for_text(NOTICE[NOTICE_LINES - 1])) << session.screen();

    const std::vector<std::string> lines = session.screen_lines();
    ASSERT_GE(lines.size(), 25u) << session.screen();
    for (int row = 0; row < 25; ++row)
        EXPECT_EQ(lines[static_cast<std::size_t>(row)], terminal_row(picture, row)) << "row " << row;

    std::istringstream with_attributes(session.screen_with_attributes());
    std::string title;
    std::getline(with_attributes, title);
    const std::vector<bool> reverse = reverse_columns(title);
    ASSERT_GE(reverse.size(), 64u) << title;
    for (int column = 0; column < static_cast<int>(reverse.size()); ++column)
        EXPECT_EQ(reverse[static_cast<std::size_t>(column)], column >= 16 && column <= 63) << "column " << column;

    const TmuxCursor cursor = session.cursor();
    EXPECT_EQ(cursor.row, picture.cursor_row);
    EXPECT_EQ(cursor.column, picture.cursor_column);
    EXPECT_TRUE(cursor.visible);
}

}  // namespace
}  // namespace velmaro::test
