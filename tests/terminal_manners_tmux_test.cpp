// The real executable in terminals of every size and with the keys the terminal answers itself:
// 80x24 leaves out the title row, a larger terminal centres the screen, a smaller one shows a
// notice that takes no key but Ctrl-C then Y; Ctrl-L redraws, F12 shows the key card, Ctrl-Z
// suspends; a terminal that cannot place the cursor is refused. The program never sees these keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/common/cp437.h"
#include "host/common/renderer.h"
#include "screen/main_screen.h"
#include "tests/harness.h"
#include "tests/tmux_harness.h"

namespace velmaro::test {
namespace {

// A roll of 40 quarter notes (six seconds at tempo 400).
std::string forty_note_roll()
{
    std::string roll = std::string("composer\0\0\0date\0\0\0\0\0", 20) + "\x90\x01" + std::string("\0\0", 2);
    for (int i = 0; i < 10; ++i) roll += "Q;CFW;CFE;CFR;CF";
    return roll + std::string("\0\0\0\x1a", 4);
}

const ScreenPicture& startup_picture()
{
    static const ScreenPicture picture =
        read_screen_picture(std::string(VELMARO_SOURCE_DIR) + "/tests/startup_screen.txt");
    return picture;
}

// Row `row` of the start-up picture as the terminal shows it, trailing blanks dropped.
std::string picture_row(int row)
{
    std::string text;
    for (int column = 0; column < 80; ++column)
        text += encode_utf8(host::cp437_to_unicode(startup_picture().cell(row, column).ch));
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string line_at(const std::vector<std::string>& lines, int row)
{
    return row >= 0 && row < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row)] : std::string();
}

bool silent(const std::vector<float>& samples)
{
    for (const float s : samples)
        if (std::fabs(s) > 0.05f) return false;
    return true;
}

// Where the last loud sample stands, in seconds from the start of the sound.
double last_loud_seconds(const std::vector<float>& samples)
{
    for (std::size_t i = samples.size(); i-- > 0;)
        if (std::fabs(samples[i]) > 0.05f) return static_cast<double>(i) / host::SAMPLE_RATE_HZ;
    return 0.0;
}

// Seconds of sound the running program has written to the session's sound file so far.
double seconds_written(const TmuxSession& s, const char* name)
{
    return static_cast<double>(read_wav((s.directory() / name).string()).size()) / host::SAMPLE_RATE_HZ;
}

void load_and_repeat(const TmuxSession& s)
{
    {
        std::ofstream roll(s.directory() / "SONG.ROL", std::ios::binary);
        roll << forty_note_roll();
    }
    s.send_keys({"F9"});
    ASSERT_TRUE(s.wait_for_text("(? for directory)")) << s.screen();
    s.send_text("song.rol");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("Composer: composer")) << s.screen();
    s.send_keys({"F1"});
    ASSERT_TRUE(s.wait_for_text("(* for repeating)")) << s.screen();
    s.send_text("*");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("ANY:Stop Play")) << s.screen();
}

// The pane as text with attributes, and the cursor: what must come back exactly.
struct Shown {
    std::string cells;
    int cursor_row = 0, cursor_column = 0;
    bool cursor_visible = false;
    bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& s, std::ostream* out)
{
    *out << "cursor " << s.cursor_row << "," << s.cursor_column << (s.cursor_visible ? " shown" : " hidden") << "\n"
         << s.cells;
}

// At rest in the command loop: start-up is over (the notice's last line is in) and the loop has
// placed the cursor by the keyboard, away from where start-up left it. Nothing changes until a key.
bool wait_for_rest(const TmuxSession& s)
{
    const ScreenPicture& start = startup_picture();
    return s.wait_for_text(NOTICE[NOTICE_LINES - 1]) && s.wait_until([&](const std::string&) {
        const TmuxCursor cursor = s.cursor();
        return cursor.row != start.cursor_row || cursor.column != start.cursor_column;
    });
}
Shown shown(const TmuxSession& s)
{
    const TmuxCursor cursor = s.cursor();
    return {s.screen_with_attributes(), cursor.row, cursor.column, cursor.visible};
}
// Until the pane shows `want` again; a failure if it still does not after the harness's long wait.
::testing::AssertionResult shows_again(const TmuxSession& s, const Shown& want)
{
    if (s.wait_until([&](const std::string&) { return shown(s) == want; })) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << "the pane should show\n";
    PrintTo(want, &out);
    out << "\nbut shows\n";
    PrintTo(shown(s), &out);
    return ::testing::AssertionFailure() << out.str();
}
// The pane once it has stopped changing: the same in two looks more than a frame apart.
Shown settled(const TmuxSession& s)
{
    Shown last = shown(s);
    for (const auto give_up = std::chrono::steady_clock::now() + TMUX_WAIT_TIMEOUT;
         std::chrono::steady_clock::now() < give_up;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Shown now = shown(s);
        if (now == last) break;
        last = std::move(now);
    }
    return last;
}
// Writes `text` on the pane's terminal behind the program's back, where a whole repaint must
// paint over it, and waits until the pane shows it.
bool scribble(const TmuxSession& s, const std::string& text)
{
    std::ofstream tty(s.query("#{pane_tty}"));
    tty << "\0337\033[5;5H" << text << "\0338" << std::flush;
    return tty && s.wait_for_text(text);
}

class VelmaroTerminal : public testing::Test {
protected:
    void SetUp() override
    {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(VelmaroTerminal, EverySizeShowsTheScreenInPlaceOrTheNoticeWhileARollPlays)
{
    TmuxSession session({VELMARO_EXECUTABLE, "--audio", "wav:sizes.wav"});
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    load_and_repeat(session);

    const struct {
        int columns, rows;
    } sizes[] = {{80, 24}, {60, 20}, {100, 30}, {80, 25}, {79, 25}, {80, 23}, {81, 24}, {120, 40}, {80, 25}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        session.resize(size.columns, size.rows);
        const bool fits = size.columns >= 80 && size.rows >= 24;
        if (!fits) {
            const std::string have =
                "this terminal is " + std::to_string(size.columns) + "×" + std::to_string(size.rows);
            ASSERT_TRUE(session.wait_for_text(have)) << session.screen();
            EXPECT_EQ(session.screen().find("Stop Play"), std::string::npos);
            continue;
        }
        // The frame's top edge (row 1) and the title (row 0, left out at 24 rows) where they belong.
        const int top = size.rows >= 25 ? (size.rows - 25) / 2 : -1;
        const std::string margin(static_cast<std::size_t>((size.columns - 80) / 2), ' ');
        ASSERT_TRUE(session.wait_until([&](const std::string&) {
            return line_at(session.screen_lines(), top + 1) == margin + picture_row(1);
        })) << session.screen();
        const auto lines = session.screen_lines();
        if (top >= 0) {
            EXPECT_EQ(line_at(lines, top), margin + picture_row(0));
        } else {
            EXPECT_EQ(session.screen().find("V E L M A R O"), std::string::npos);
        }
        EXPECT_NE(session.screen().find(margin + " MAIN MENU"), std::string::npos) << session.screen();
    }

    // Twice at 24 rows, one hint in the log.
    const std::string log = session.file("state/velmaro/velmaro.log");
    const auto hint = log.find("the title row is left out");
    EXPECT_NE(hint, std::string::npos) << log;
    EXPECT_EQ(log.find("the title row is left out", hint + 1), std::string::npos) << log;

    // Stopped, at rest: what the resizes left on the screen is what a whole repaint shows, and
    // the repaint paints over what was written behind the program's back.
    session.send_text("x");
    ASSERT_TRUE(session.wait_for_text_gone("ANY:Stop Play")) << session.screen();
    const Shown before = settled(session);
    const double stopped_at = seconds_written(session, "sizes.wav");
    ASSERT_TRUE(scribble(session, "@@@@@@@@")) << session.screen();
    session.send_keys({"C-l"});
    EXPECT_TRUE(shows_again(session, before));
    EXPECT_EQ(line_at(session.screen_lines(), 0), picture_row(0));
    EXPECT_EQ(session.screen().find("Invalid Key"), std::string::npos) << "Ctrl-L reached the program";
    ASSERT_EQ(session.leave_with_ctrl_c_then_y(), 0) << session.screen();
    // The program would have beeped for half a second at a key it does not know; the last
    // notes of the roll may wait unwritten in the file's last batch (85 ms) when the stop is seen.
    EXPECT_LT(last_loud_seconds(read_wav((session.directory() / "sizes.wav").string())), stopped_at + 0.1)
        << "Ctrl-L reached the program";
}

TEST_F(VelmaroTerminal, TooSmallTheNoticeTakesNoKeyButCtrlCThenYLeaves)
{
    TmuxOptions options;
    options.columns = 60;
    options.rows = 20;
    TmuxSession session(velmaro_in_shell("--audio wav:keys.wav"), options);
    ASSERT_TRUE(session.wait_for_text("Ctrl-C then Y leaves.")) << session.screen();
    EXPECT_TRUE(session.wait_for_text("this terminal is 60×20")) << session.screen();
    EXPECT_TRUE(session.wait_for_text("Enlarge the window")) << session.screen();
    // A note key, a key that would beep, Ctrl-C then another key: none reaches the program.
    session.send_text("qm");
    session.send_keys({"C-c"});
    ASSERT_TRUE(session.wait_for_text("Y leaves, any other key stays.")) << session.screen();
    session.send_text("n");
    ASSERT_TRUE(session.wait_for_text("Ctrl-C then Y leaves.")) << session.screen();
    session.send_keys({"C-c"});
    ASSERT_TRUE(session.wait_for_text("Y leaves, any other key stays.")) << session.screen();
    session.send_text("y");
    const auto status = session.wait_for_exit();
    ASSERT_TRUE(status) << session.screen();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(session.file("stty.before"), session.file("stty.after"));
    const auto sound = read_wav((session.directory() / "keys.wav").string());
    EXPECT_FALSE(sound.empty());
    EXPECT_TRUE(silent(sound)) << "a key reached the program";
}

// F12 again closes the card and does nothing else; any other key closes it and does what it
// always does: a note sounds.
TEST_F(VelmaroTerminal, F12ShowsTheKeyCardAndTheKeyThatClosesItDoesWhatItAlwaysDoes)
{
    TmuxSession session({VELMARO_EXECUTABLE, "--audio", "wav:card.wav"});
    ASSERT_TRUE(wait_for_rest(session)) << session.screen();
    const Shown before = shown(session);
    const std::string card_top = "any key closes this card, and does what it always does";
    session.send_keys({"F12"});
    ASSERT_TRUE(session.wait_for_text(card_top)) << session.screen();
    EXPECT_TRUE(session.wait_for_text("Ctrl-C, then Y   leaves"));
    session.send_keys({"F12"});
    ASSERT_TRUE(session.wait_for_text_gone(card_top)) << session.screen();
    EXPECT_TRUE(shows_again(session, before));

    session.send_keys({"F12"});
    ASSERT_TRUE(session.wait_for_text(card_top)) << session.screen();
    session.send_text("q");
    ASSERT_TRUE(session.wait_for_text_gone(card_top)) << session.screen();
    // The program has taken the key once its note is in the roll window; a Ctrl-C before that
    // would throw the typed-ahead key away.
    ASSERT_TRUE(session.wait_for_text("D\u258C")) << session.screen();
    ASSERT_EQ(session.leave_with_ctrl_c_then_y(), 0) << session.screen();
    EXPECT_FALSE(silent(read_wav((session.directory() / "card.wav").string())))
        << "the note that closed the card was not heard";
}

TEST_F(VelmaroTerminal, CtrlZSuspendsAndFgBringsTheScreenBack)
{
    TmuxOptions options;
    options.environment = {{"PS1", "$ "}, {"HISTFILE", "/dev/null"}};
    TmuxSession session({"bash", "--norc", "--noprofile", "-i"}, options);
    ASSERT_TRUE(session.wait_for_text("$")) << session.screen();
    session.send_text("stty -g > stty.before; " + std::string(VELMARO_EXECUTABLE) + " --audio none");
    session.send_keys({"Enter"});
    ASSERT_TRUE(wait_for_rest(session)) << session.screen();
    const Shown before = shown(session);

    session.send_keys({"C-z"});
    ASSERT_TRUE(session.wait_for_text("Stopped")) << session.screen();
    EXPECT_EQ(session.query("#{alternate_on}"), "0");
    session.send_text("stty -g > stty.during; fg");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Exit: CNTL-C")) << session.screen();
    EXPECT_TRUE(shows_again(session, before));
    EXPECT_EQ(session.file("stty.before"), session.file("stty.during"));

    // The program goes on as before: F-keys too (the keypad mode came back with the screen).
    session.send_keys({"F1"});
    ASSERT_TRUE(session.wait_for_text("No Roll")) << session.screen();
    session.send_keys({"Escape"});  // ends the error and answers " Press ESC "
    ASSERT_TRUE(session.wait_for_text_gone("No Roll")) << session.screen();
    session.send_keys({"C-c"});
    ASSERT_TRUE(session.wait_for_text("Confirm: (Y)")) << session.screen();
    session.send_text("y");
    // The shell's line is typed only once the program has gone: what it had not read when it
    // gave the terminal back is not the shell's.
    EXPECT_TRUE(session.wait_until([&](const std::string&) {
        return session.query("#{pane_current_command}") == "bash";
    })) << session.screen();
    session.send_text("echo \"status $?\"");
    session.send_keys({"Enter"});
    EXPECT_TRUE(session.wait_for_text("status 0")) << session.screen();
}

TEST_F(VelmaroTerminal, TerminalsThatCannotPlaceTheCursorAreRefusedInOneLine)
{
    const struct {
        const char* term;
        const char* command;  // after velmaro's path
        const char* error;
        // clang-format off
    } cases[] = {
        {"dumb", " --audio auto", "velmaro: cannot drive this terminal (TERM=dumb); try TERM=xterm-256color\n"},
        {"nosuchterminal", " --audio auto",
         "velmaro: cannot drive this terminal (TERM=nosuchterminal); try TERM=xterm-256color\n"},
        // Errors come before notices: no word of the audio device before this.
        {"tmux-256color", " --audio auto < /dev/null", "velmaro: standard input and output must be a terminal\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        TmuxOptions options;
        options.term = c.term;
        TmuxSession session({"sh", "-c", std::string(VELMARO_EXECUTABLE) + c.command + " 2> err"}, options);
        const auto status = session.wait_for_exit();
        ASSERT_TRUE(status) << session.screen();
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(session.file("err"), c.error);
    }
}

}  // namespace
}  // namespace velmaro::test
