// The terminal adapter: how attributes look, where standard error goes, and the real thing in
// tmux, driven by this test binary itself (TerminalDriver below, run inside the session).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/common/key_card.h"
#include "host/system/log.h"
#include "host/system/signals.h"
#include "host/system/stop.h"
#include "host/terminal/layout.h"
#include "host/terminal/style.h"
#include "host/terminal/terminal.h"
#include "tests/tmux_harness.h"

namespace {

using velmaro::test::TmuxOptions;
using velmaro::test::TmuxSession;

// ---------------------------------------------------------------- attributes

TEST(CellStyle, PcAttributesOnTerminalsWithAndWithoutColours)
{
    // The low four bits are the PC's foreground, the next three its background and the top bit
    // blink; PC and terminal number blue and red the other way round. Traced: 0x34 is background 3
    // (cyan) and foreground 4 (red), which become 6 and 1, and the row expects them swapped with
    // reverse set. 0x1E is 14 on 1, which becomes 11 on 4 without reverse.
    const struct {
        const char* name;
        int attr;
        int colours;
        host::CellStyle expected;
        // clang-format off
    } cases[] = {
        // coloured, fg, bg, reverse, bold, blink, invisible
        {"7 light grey on black", 0x07, 256, {true, 7, 0, false, false, false, false}},
        {"112 black on grey: attribute 7's pair reversed", 0x70, 256, {true, 7, 0, true, false, false, false}},
        {"15 bright white with 16 colours", 0x0F, 16, {true, 15, 0, false, false, false, false}},
        {"15 bright white with 8 colours is bold", 0x0F, 8, {true, 7, 0, false, true, false, false}},
        {"yellow on blue", 0x1E, 256, {true, 11, 4, false, false, false, false}},
        {"red on cyan", 0x34, 256, {true, 6, 1, true, false, false, false}},
        {"dark grey is visible on black", 0x08, 16, {true, 8, 0, false, false, false, false}},
        {"blink bit", 0x87, 256, {true, 7, 0, false, false, true, false}},
        {"black on black shows nothing", 0x00, 256, {true, 0, 0, false, false, false, true}},
        {"grey on grey shows nothing", 0x77, 256, {true, 7, 7, true, false, false, true}},
        {"monochrome 7", 0x07, 0, {false, 7, 0, false, false, false, false}},
        {"monochrome 112 is reverse", 0x70, 0, {false, 7, 0, true, false, false, false}},
        {"monochrome 15 is bold", 0x0F, 0, {false, 7, 0, false, true, false, false}},
    };
    // clang-format on
    for (const auto& c : cases) {
        const host::CellStyle got = host::cell_style(static_cast<std::uint8_t>(c.attr), c.colours);
        const host::CellStyle& want = c.expected;
        EXPECT_EQ(got.coloured, want.coloured) << c.name;
        // On a monochrome terminal the colour numbers have no meaning to check, so the 7 and 0 in
        // those rows just fill the table.
        if (want.coloured) {
            EXPECT_EQ(got.foreground, want.foreground) << c.name;
            EXPECT_EQ(got.background, want.background) << c.name;
        }
        EXPECT_EQ(got.reverse, want.reverse) << c.name;
        EXPECT_EQ(got.bold, want.bold) << c.name;
        EXPECT_EQ(got.blink, want.blink) << c.name;
        EXPECT_EQ(got.invisible, want.invisible) << c.name;
    }
}

// ---------------------------------------------------------------- the screen's place

TEST(ScreenPlace, CentredInALargerTerminalTheTitleRowLeftOutAt24RowsNoneWhenSmaller)
{
    // The spare space is halved and rounded down: 100x31 gives (31 - 25) / 2 = 3 and (100 - 80) /
    // 2 = 10, while the odd cell of 81x26 gives 0. With 24 rows, top is -1 and the first row 1, so
    // screen row 1 lands on terminal row 0.
    const struct {
        int columns, rows;
        host::ScreenPlace expected;  // fits, top, left, first row
        // clang-format off
    } cases[] = {
        {80, 25, {true, 0, 0, 0}},   {81, 26, {true, 0, 0, 0}},  {100, 31, {true, 3, 10, 0}},
        {80, 24, {true, -1, 0, 1}},  {120, 24, {true, -1, 20, 1}}, {79, 25, {false, 0, 0, 0}},
        {80, 23, {false, 0, 0, 0}},  {0, 0, {false, 0, 0, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        const host::ScreenPlace got = host::place_screen(c.columns, c.rows);
        const std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        EXPECT_EQ(got.fits, c.expected.fits) << size;
        // Where the screen doesn't fit, the place has no meaning; the zeros in those rows are not
        // compared.
        if (!c.expected.fits) continue;
        EXPECT_EQ(got.top, c.expected.top) << size;
        EXPECT_EQ(got.left, c.expected.left) << size;
        EXPECT_EQ(got.first_row, c.expected.first_row) << size;
    }
}

TEST(SizeNotice, SaysWhatIsNeededHowToEnlargeAndHowToLeaveInLinesThatFit)
{
    // 20 rows are too few at any width, and these widths are below 80 too, down to 24, where the
    // sentences have to be broken over several lines.
    for (const int columns : {79, 60, 40, 24}) {
        for (const bool leaving : {false, true}) {
            const auto lines = host::size_notice(columns, 20, leaving, L"x");
            std::wstring all;
            for (const auto& line : lines) {
                EXPECT_LE(static_cast<int>(line.size()), columns) << columns << ": " << line.size();
                // Joining the lines with a blank lets the searches below find a phrase even if it
                // was wrapped between two of its words.
                all += line + L" ";
            }
            EXPECT_NE(all.find(L"needs 80x24"), std::wstring::npos);
            EXPECT_NE(all.find(L"this terminal is " + std::to_wstring(columns) + L"x20."), std::wstring::npos);
            EXPECT_NE(all.find(L"Enlarge the window"), std::wstring::npos);
            EXPECT_NE(all.find(leaving ? L"Y leaves, any other key stays" : L"Ctrl-C then Y leaves"),
                      std::wstring::npos);
        }
    }
}

TEST(KeyCard, FitsTheScreenInABoxAndTellsTheFrontEndsOwnKeys)
{
    for (const host::FrontEndKind front_end :
         {host::FrontEndKind::terminal, host::FrontEndKind::window, host::FrontEndKind::web}) {
        const auto& card = host::key_card(front_end);
        // The two extra rows are the top and bottom edges of the box.
        EXPECT_LE(card.size() + 2, static_cast<std::size_t>(host::MIN_TERMINAL_ROWS));
        std::string all;
        for (const std::string& line : card) {
            // The four extra columns are the box's sides and the space inside them. size() counts
            // bytes, so a character outside ASCII would count as more than one column.
            EXPECT_LE(line.size() + 4, 80u) << line;
            all += line + "\n";
        }
        EXPECT_NE(all.find("Ctrl-L"), std::string::npos);
        // A window or a page has no shell to suspend to: there Ctrl-Z is the program's like any key.
        EXPECT_EQ(all.find("Ctrl-Z") != std::string::npos, front_end == host::FrontEndKind::terminal) << all;
        // The page's touch screen plays too.
        EXPECT_EQ(all.find("Touch") != std::string::npos, front_end == host::FrontEndKind::web) << all;
    }
}

// ---------------------------------------------------------------- the log

TEST(LogFilePath, XdgStateHomeThenHomeThenNothing)
{
    // A null pointer stands for an unset variable. A relative path is passed over like an unset
    // one: with "relative/state" the log goes below /home/u, not below the working directory.
    const struct {
        const char* xdg;
        const char* home;
        const char* expected;
        // clang-format off
    } cases[] = {
        {"/x/state", "/home/u", "/x/state/velmaro/velmaro.log"},
        {nullptr, "/home/u", "/home/u/.local/state/velmaro/velmaro.log"},
        {"", "/home/u", "/home/u/.local/state/velmaro/velmaro.log"},
        {"relative/state", "/home/u", "/home/u/.local/state/velmaro/velmaro.log"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(host::log_file_path(c.xdg, c.home).string(), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << ", " << (c.home ? c.home : "(unset)");
}

// ---------------------------------------------------------------- the driver

// What the driver shows: a line of each attribute, the glyphs that matter, the corners.
constexpr int KEY_ROW = 6;
// Code i is drawn in column i of row 3 and must look like character i of GLYPHS_UTF8; the ASCII
// row expected in the C locale follows the same order. A code added or moved here has to change in
// all three.
constexpr std::array<int, 16> GLYPH_CODES = {14,  16,  17,  171, 172, 176, 177, 219,
                                             221, 222, 186, 187, 188, 200, 201, 205};
const char* const GLYPHS_UTF8 = "♫►◄½¼░▒█▌▐║╗╝╚╔═";

// The PC screen as the driver program holds it: the cells and the view that the terminal draws
// from. The view points into this object's own array, so a copy would still show the original's
// cells; keep one object in place for the whole run.
class DriverScreen {
public:
    DriverScreen()
    {
        put(0, 0, "TERMINAL DRIVER", 0x07);
        put(1, 0, "REVERSE", 0x70);
        put(2, 0, "BRIGHT", 0x0F);
        for (std::size_t i = 0; i < GLYPH_CODES.size(); ++i)
            cells_[3 * platform::SCREEN_COLUMNS + i] = {static_cast<std::uint8_t>(GLYPH_CODES[i]), 0x07};
        // The letters are in the cells, but black on black has to be read back from tmux as an
        // empty line.
        put(4, 0, "HIDDEN", 0x00);
        // The two bottom corners. The last cell is the delicate one, because writing it can make a
        // terminal scroll.
        put(24, 0, "B", 0x07);
        put(24, 79, "Z", 0x07);
        view_.cells = cells_.data();
        view_.cursor_row = 10;
        view_.cursor_column = 20;
        // Marks rows 0 to 24 by setting the low 25 bits, so that the first present also covers the
        // rows nothing was put into.
        view_.dirty_rows = (1u << platform::SCREEN_ROWS) - 1;
    }

    // Writes one cell per byte, so the text is in PC codes and not UTF-8. Nothing is clipped and
    // just the given row is marked dirty, so callers must keep the text within that row.
    void put(int row, int column, std::string_view text, std::uint8_t attr)
    {
        for (const char c : text)
            // clang-format off
            cells_[static_cast<std::size_t>(row * platform::SCREEN_COLUMNS + column++)] = {
                static_cast<std::uint8_t>(c), attr};
        view_.dirty_rows |= 1u << row;
    }
    void show_key(int count, platform::KeyEvent key) {
        // Blanks the row first, or a shorter line would keep the end of a longer one: "key 3: 59
        // 0" over "key 2: 47 118" would read "key 3: 59 018".
        put(KEY_ROW, 0, std::string(platform::SCREEN_COLUMNS, ' '), 0x07);
        put(KEY_ROW, 0, "key " + std::to_string(count) + ": " + std::to_string(key.scan) + " " +
                            std::to_string(key.ch), 0x07);
    }
    platform::ScreenView& view() { return view_; }
    // Clears the dirty rows once they are handed over, so a present with no change in between
    // passes none. Switching the video or moving the cursor marks no row; the terminal has to
    // notice those from the view itself.
    void present(host::Terminal& terminal) {
        terminal.present(view_);
        view_.dirty_rows = 0;
    }

private:
    std::array<platform::Cell, platform::SCREEN_ROWS * platform::SCREEN_COLUMNS> cells_ = {};
    platform::ScreenView view_ = {};
};

void crash() {
    // The crash is deliberate, so it should not leave a core file behind.
    const rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    std::raise(SIGSEGV);
}

// Runs inside the tmux sessions of the tests below: shows DriverScreen and the last key; keys
// q (quit), v (video on/off), c (cursor on/off), m (move the cursor), k (crash).
// VELMARO_TERMINAL_DRIVER=poll reads with poll() and presents a thousand times a second, as the
// program does; =wait blocks in wait().
TEST(TerminalDriver, RunsTheScreenForTheTmuxTests) {
    // The variable is also the switch: in an ordinary run of the test binary it is unset and the
    // driver is skipped. A value other than "poll" means waiting.
    const char* mode = std::getenv("VELMARO_TERMINAL_DRIVER");
    if (mode == nullptr) GTEST_SKIP() << "the tmux tests run this in a terminal of their own";
    const bool polling = std::string_view(mode) == "poll";
    // Installed before the terminal is opened, because the tests send their signals as soon as the
    // title shows.
    host::install_signal_handlers();
    DriverScreen screen;
    {
        // The inner block ends the terminal's life before the closing lines are printed; the tests
        // expect those on the ordinary screen.
        host::Terminal terminal;
        // Written before the first present, so if it reached the terminal it would already be
        // there when a test sees the title.
        std::fprintf(stderr, "driver: stderr while the screen is up\n");
        screen.present(terminal);
        // The number goes up with each key, so a test can tell a second equal key from the first
        // one still on the screen.
        for (int count = 1;; ++count) {
            std::optional<platform::KeyEvent> key;
            if (polling) {
                // Leaves the loop with a key, or without one once a stop is requested. An empty
                // key then ends the outer loop, just as an empty result of wait() does.
                while (!key && !host::stop_requested()) {
                    key = terminal.poll(0);
                    screen.present(terminal);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            } else if (const auto timed = terminal.wait(0)) {
                key = timed->key;
            }
            // clang-format on
            if (!key) break;
            // Put into the cells before the key is acted on, so the line is there even when the
            // key turns the video off; it is seen at the next present with the video on.
            screen.show_key(count, *key);
            platform::ScreenView& view = screen.view();
            if (key->ch == 'q') break;
            if (key->ch == 'v') view.video_enabled = !view.video_enabled;
            if (key->ch == 'c') view.cursor_visible = !view.cursor_visible;
            if (key->ch == 'm') {
                view.cursor_row = 11;
                view.cursor_column = 30;
            }
            // Raised with the terminal object still alive, so its destructor gets no chance to
            // run: the terminal has to be restored on the way of the signal.
            if (key->ch == 'k') crash();
            screen.present(terminal);
        }
    }
    std::printf("driver: screen closed, stop signal %d\n", host::stop_signal());
    // Standard error is unbuffered; the flush keeps this line ahead of the one that follows.
    std::fflush(stdout);
    std::fprintf(stderr, "driver: stderr after the screen\n");
}

// ---------------------------------------------------------------- in tmux

std::vector<std::string> driver_command(const char* prefix_shell = nullptr)
{
    // The path of the running binary itself, so the session finds it whatever the working
    // directory or the name it was started by.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Has to match the suite and test name of the driver above; if they differ, no test runs in
    // the session and the title never shows.
    const std::string filter = "--gtest_filter=TerminalDriver.RunsTheScreenForTheTmuxTests";
    if (prefix_shell == nullptr) return {self, filter, "--gtest_brief=1"};
    // After `sh -c script`, the further arguments become $0 and $1: a script runs the driver as
    // "$0" "$1" and can do things before and after it.
    return {"sh", "-c", prefix_shell, self, filter};
}

TmuxOptions driver_options(const char* mode = "wait")
{
    TmuxOptions options;
    options.environment.emplace_back("VELMARO_TERMINAL_DRIVER", mode);
    return options;
}

std::string line_of(const TmuxSession& session, int row)
{
    const auto lines = session.screen_lines();
    // A capture with too few lines gives an empty string, so a condition that is polled just
    // doesn't hold yet.
    return row < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row)] : std::string();
}

// The line of the pane captured with its attributes that holds `text`.
std::string attributed_line(const TmuxSession& session, std::string_view text)
{
    std::istringstream in(session.screen_with_attributes());
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) return line;
    // An empty line holds no parameters, so a text that isn't found fails the check of its
    // attributes.
    return {};
}

// The number in "key N: ..." (or `otherwise`).
int shown_count(const std::string& line, int otherwise)
{
    if (!line.starts_with("key ")) return otherwise;
    // Skips "key " and lets atoi stop at the colon: "key 12: 30 97" gives 12.
    return std::atoi(line.c_str() + 4);
}

// Every parameter of the "ESC [ ... m" sequences in `line`.
std::set<int> sgr_parameters(const std::string& line)
{
    std::set<int> parameters;
    for (auto at = line.find("\x1b["); at != std::string::npos; at = line.find("\x1b[", at + 1)) {
        // Finds where the parameters stop. "ESC[1;97m" stops at the m and gives 1 and 97;
        // "ESC[?25h" stops at the question mark and is passed over.
        const auto end = line.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || line[end] != 'm') continue;
        std::istringstream in(line.substr(at + 2, end - at - 2));
        for (std::string number; std::getline(in, number, ';');)
            parameters.insert(number.empty() ? 0 : std::stoi(number));
    }
    return parameters;
}

class TerminalInTmux : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test's body from running. The driver is a plain TEST outside
        // this fixture, as it runs inside a session instead of starting one.
        if (!velmaro::test::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(TerminalInTmux, ShowsTheScreenAtTheTopLeftWithItsGlyphsAndCursor)
{
    TmuxSession session(driver_command(), driver_options());
    ASSERT_TRUE(session.wait_for_text("TERMINAL DRIVER")) << session.screen();
    const auto lines = session.screen_lines();
    // Asserted, not just expected, because the lines are indexed up to 24 below.
    ASSERT_EQ(lines.size(), 25u) << session.screen();
    EXPECT_EQ(lines[0], "TERMINAL DRIVER");
    EXPECT_EQ(lines[3], GLYPHS_UTF8);
    EXPECT_EQ(lines[4], "") << "black on black shows nothing";
    EXPECT_EQ(lines[24], "B" + std::string(78, ' ') + "Z") << "the last cell is drawn too";
    const auto cursor = session.cursor();
    EXPECT_EQ(cursor.row, 10);
    EXPECT_EQ(cursor.column, 20);
    EXPECT_TRUE(cursor.visible);
    // The alternate screen is in use, so what the shell had shown is kept for afterwards.
    EXPECT_EQ(session.query("#{alternate_on}"), "1");
}

TEST_F(TerminalInTmux, AttributesAsColoursOrBold)
{
    const struct {
        const char* term;
        const char* text;
        int parameter;  // of the SGR sequences before the text
        // clang-format off
    } cases[] = {
        {"tmux-256color", "REVERSE", 7},
        {"tmux-256color", "BRIGHT", 97},  // colour 15
        {"xterm", "REVERSE", 7},
        {"xterm", "BRIGHT", 1},           // 8 colours: bold
    };
    // clang-format on
    for (const auto& c : cases) {
        TmuxOptions options = driver_options();
        options.term = c.term;
        // A new session for each case, since the driver gets its TERM when it starts.
        TmuxSession session(driver_command(), options);
        ASSERT_TRUE(session.wait_for_text("TERMINAL DRIVER")) << c.term;
        const std::string line = attributed_line(session, c.text);
        // Looks for one parameter among others: the line also carries those of the colours. 97 is
        // 90 + 7, the bright form of colour 7.
        EXPECT_TRUE(sgr_parameters(line).contains(c.parameter))
            << c.term << " " << c.text << ": " << testing::PrintToString(line);
    }
}

TEST_F(TerminalInTmux, KeysArriveAsPcKeys)
{
    struct KeyCase {
        // The keys of one case together must give a single key event, because the count below goes
        // up by one per case.
        std::vector<std::string> tmux_keys;  // by tmux's names, or literal text when `literal`
        bool literal;
        const char* expected;  // scan and character; "*" for a scan that depends on the terminal
    };
    // clang-format off
    const KeyCase cases[] = {
        {{"F1"}, false, "59 0"},      {{"F10"}, false, "68 0"},     {{"F11"}, false, "133 0"},
        {{"S-F1"}, false, "84 0"},    {{"Up"}, false, "72 0"},      {{"Down"}, false, "80 0"},
        {{"Left"}, false, "75 0"},    {{"Right"}, false, "77 0"},   {{"Home"}, false, "71 0"},
        {{"End"}, false, "79 0"},     {{"PPage"}, false, "73 0"},   {{"NPage"}, false, "81 0"},
        {{"IC"}, false, "82 0"},      {{"DC"}, false, "83 0"},      {{"C-Left"}, false, "115 0"},
        {{"Enter"}, false, "28 13"},  {{"Tab"}, false, "15 9"},     {{"BSpace"}, false, "14 8"},
        {{"C-h"}, false, "14 8"},     {{"Escape"}, false, "1 27"},  {{"C-c"}, false, "46 3"},
        {{"M-1"}, false, "59 0"},     {{"M-0"}, false, "68 0"},     {{"a"}, true, "30 97"},
        // The keypad types as on a PC with NumLock on, in application keypad mode or not.
        {{"KP1"}, false, "* 49"},     {{"KP0"}, false, "* 48"},     {{"KP5"}, false, "* 53"},
        {{"KP9"}, false, "* 57"},     {{"KPEnter"}, false, "28 13"}, {{"KP."}, false, "* 46"},
        {{"KP+"}, false, "* 43"},     {{"KP-"}, false, "* 45"},     {{"KP*"}, false, "* 42"},
        {{"KP/"}, false, "* 47"},
        // Alt with a letter is a key without a character, never the letter.
        {{"M-q"}, false, "16 0"},     {{"M-j"}, false, "36 0"},     {{"M-O"}, false, "24 0"},
        {{"M-["}, false, "26 0"},
        // A character outside ASCII is a key without a character, never a code of 128 or more.
        {{"ü"}, true, "0 0"},         {{"é"}, true, "0 0"},         {{"€"}, true, "0 0"},
        // An escape sequence no key sends is dropped whole: the x after it is the next key.
        {{"\x1b[99~x"}, true, "45 120"}, {{"\x1bO~x"}, true, "45 120"},
    };
    // clang-format on
    // Every TERM of the terminal matrix must give the same keys, whatever its description holds.
    const struct {
        const char* mode;
        const char* term;
    } runs[] = {{"wait", "tmux-256color"},
                {"poll", "tmux-256color"},
                {"wait", "xterm-256color"},
                {"wait", "screen-256color"},
                {"wait", "linux"}};
    for (const auto& [mode, term] : runs) {
        TmuxOptions options = driver_options(mode);
        options.term = term;
        TmuxSession session(driver_command(), options);
        ASSERT_TRUE(session.wait_for_text("TERMINAL DRIVER")) << session.screen();
        // Each run starts a new driver, which counts from 1 again.
        int count = 0;
        for (const KeyCase& c : cases) {
            for (const auto& key : c.tmux_keys) {
                if (c.literal)
                    session.send_text(key);
                else
                    session.send_keys({key});
            }
            // The number is part of what is waited for: BSpace and C-h both give "14 8", and
            // without it the second would match the line of the first.
            const std::string prefix = "key " + std::to_string(++count) + ": ";
            const std::string_view expected = c.expected;
            const auto matches = [&](const std::string& line) {
                if (!expected.starts_with("* ")) return line == prefix + std::string(expected);
                // For "* 49" the text from the last blank on, " 49", is compared, and the scan
                // before it may be anything. KP1 is the 25th case, so its line has to begin with
                // "key 25: ".
                const auto blank = line.rfind(' ');
                return line.starts_with(prefix) && blank != std::string::npos &&
                       line.substr(blank) == expected.substr(1);
            };
            EXPECT_TRUE(session.wait_until([&](const std::string&) { return matches(line_of(session, KEY_ROW)); }))
                << mode << ", " << term << ": " << c.tmux_keys[0] << " gave \"" << line_of(session, KEY_ROW)
                << "\", not \"" << prefix << expected << "\"";
            // Example: if case 12 gives two keys, the row shows 13 and the next case expects 14;
            // without this, one surplus or lost key would fail the cases after it.
            count = shown_count(line_of(session, KEY_ROW), count);  // stay in step after a failure
        }
    }
}

TEST_F(TerminalInTmux, SmallTerminalShowsANoticeUntilItIsLargeEnough)
{
    const struct {
        const char* locale;
        const char* notice;
        const char* glyphs;
    } cases[] = {
        {"C.UTF-8", "VELMARO needs 80×24 or more; this terminal is 80×23.", GLYPHS_UTF8},
        {"C", "VELMARO needs 80x24 or more; this terminal is 80x23.", "d><24.:#|||++++="},
    };
    for (const auto& c : cases) {
        TmuxOptions options = driver_options();
        options.locale = c.locale;
        // One row short of the 24 that are enough when the title row is left out.
        options.rows = 23;
        TmuxSession session(driver_command(), options);
        ASSERT_TRUE(session.wait_for_text(c.notice)) << c.locale << "\n" << session.screen();
        EXPECT_TRUE(session.wait_for_text("Enlarge the window, or make its font smaller."));
        EXPECT_TRUE(session.wait_for_text("Ctrl-C then Y leaves."));
        EXPECT_EQ(session.screen().find("TERMINAL DRIVER"), std::string::npos);
        const std::string notice_line = line_of(session, 10);
        // The ASCII wording is measured because × takes two bytes in UTF-8. It has 52 characters,
        // so the notice starts at column (80 - 52) / 2 = 14 in both locales.
        EXPECT_EQ(notice_line.find_first_not_of(' '),
                  (80 - std::string_view("VELMARO needs 80x24 or more; this terminal is 80x23.").size()) / 2)
            << "centred: \"" << notice_line << "\"";

        session.resize(80, 25);
        ASSERT_TRUE(session.wait_for_text("TERMINAL DRIVER")) << c.locale << "\n" << session.screen();
        EXPECT_TRUE(session.wait_for_text_gone("VELMARO needs"));
        EXPECT_EQ(line_of(session, 3), c.glyphs) << c.locale;

        // Larger: centred. 24 rows: the first row left out, the rest one row up.
        session.resize(100, 31);
        EXPECT_TRUE(session.wait_until([&](const std::string&) {
            return line_of(session, 3) == std::string(10, ' ') + "TERMINAL DRIVER";
        })) << session.screen();
        // The last row moves down with the rest: 24 + 3 = 27.
        EXPECT_EQ(line_of(session, 27), std::string(10, ' ') + "B" + std::string(78, ' ') + "Z");
        session.resize(80, 24);
        EXPECT_TRUE(session.wait_until([&](const std::string&) { return line_of(session, 0) == "REVERSE"; }))
            << session.screen();
        EXPECT_EQ(line_of(session, 23), "B" + std::string(78, ' ') + "Z");

        session.resize(40, 25);  // too narrow for the notice's first line
        // The notice's first sentence has 52 characters and is broken at 40 columns, so pieces of
        // it are looked for.
        ASSERT_TRUE(session.wait_for_text("terminal is 40")) << session.screen();
        EXPECT_TRUE(session.wait_for_text("VELMARO needs 80"));
    }
}

TEST_F(TerminalInTmux, VideoOffShowsNothingAndOnAgainShowsAll)
{
    TmuxSession session(driver_command(), driver_options());
    ASSERT_TRUE(session.wait_for_text("TERMINAL DRIVER"));
    session.send_text("v");
    // The pane may hold nothing but line ends, which means the key row that was just written is
    // dark too.
    ASSERT_TRUE(session.wait_until([](const std::string& s) { return s.find_first_not_of('\n') == std::string::npos; }))
        << session.screen();
    EXPECT_FALSE(session.cursor().visible);
    session.send_text("v");
    ASSERT_TRUE(session.wait_for_text("TERMINAL DRIVER")) << session.screen();
    // Only the key row was changed since the video went off, so seeing the glyphs shows that the
    // terminal redraws the unchanged rows by itself.
    EXPECT_EQ(line_of(session, 3), GLYPHS_UTF8);
    EXPECT_EQ(line_of(session, KEY_ROW), "key 2: 47 118");
    EXPECT_TRUE(session.cursor().visible);
}

TEST_F(TerminalInTmux, CursorHidesAndMoves)
{
    TmuxSession session(driver_command(), driver_options());
    ASSERT_TRUE(session.wait_for_text("TERMINAL DRIVER"));
    session.send_text("c");
    ASSERT_TRUE(session.wait_until([&](const std::string&) { return !session.cursor().visible; }));
    session.send_text("c");
    session.send_text("m");
    // Waits for both keys' effects together: between them the cursor is already visible but still
    // at row 10, column 20.
    ASSERT_TRUE(session.wait_until([&](const std::string&) {
        const auto cursor = session.cursor();
        return cursor.visible && cursor.row == 11 && cursor.column == 30;
    })) << session.query("#{cursor_x} #{cursor_y} #{cursor_flag}");
}

TEST_F(TerminalInTmux, StandardErrorGoesToTheLogWhileTheScreenIsUp)
{
    // $s keeps the driver's exit status, which the second stty would overwrite. "exit" is printed
    // last, so once it shows, both files are written.
    TmuxSession session(driver_command("stty -g > before; \"$0\" \"$1\"; s=$?; stty -g > after; echo \"exit $s\""),
                        driver_options());
    ASSERT_TRUE(session.wait_for_text("TERMINAL DRIVER"));
    EXPECT_EQ(session.screen().find("driver: stderr"), std::string::npos) << session.screen();
    session.send_text("q");
    ASSERT_TRUE(session.wait_for_text("exit 0")) << session.screen();

    const std::string screen = session.screen();
    EXPECT_NE(screen.find("driver: stderr after the screen"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("driver: stderr while"), std::string::npos) << screen;
    EXPECT_EQ(session.query("#{alternate_on}"), "0");
    EXPECT_TRUE(session.cursor().visible);
    const std::string log = session.file("state/velmaro/velmaro.log");
    EXPECT_NE(log.find("driver: stderr while the screen is up"), std::string::npos) << log;
    EXPECT_EQ(log.find("after the screen"), std::string::npos) << log;
    EXPECT_EQ(session.file("before"), session.file("after")) << "the tty's settings are back as they were";
}

TEST_F(TerminalInTmux, TermAndHupEndTheWaitAndRestoreTheTerminal)
{
    for (const int signal_number : {SIGTERM, SIGHUP}) {
        TmuxSession session(driver_command(), driver_options());
        ASSERT_TRUE(session.wait_for_text("TERMINAL DRIVER"));
        ASSERT_TRUE(session.signal(signal_number));
        // Status 0 means the signal ended the driver's loop and the program finished normally,
        // rather than being killed by it.
        EXPECT_EQ(session.wait_for_exit(), 0) << session.screen();
        EXPECT_TRUE(session.wait_for_text("driver: screen closed, stop signal " + std::to_string(signal_number)))
            << session.screen();
        EXPECT_EQ(session.query("#{alternate_on}"), "0");
        EXPECT_TRUE(session.cursor().visible);
    }
}

TEST_F(TerminalInTmux, ACrashRestoresTheTerminalAndDiesOfItsSignal)
{
    TmuxSession session(driver_command("stty -g > before; \"$0\" \"$1\"; s=$?; stty -g > after; echo \"exit $s\""),
                        driver_options());
    ASSERT_TRUE(session.wait_for_text("TERMINAL DRIVER"));
    session.send_text("k");
    // The shell reports a death by signal as 128 plus its number: 139 for SIGSEGV. So the signal
    // must still kill the process after the terminal is restored.
    ASSERT_TRUE(session.wait_for_text("exit " + std::to_string(128 + SIGSEGV))) << session.screen();
    EXPECT_EQ(session.query("#{alternate_on}"), "0");
    EXPECT_TRUE(session.cursor().visible);
    EXPECT_EQ(session.screen().find("TERMINAL DRIVER"), std::string::npos);
    EXPECT_EQ(session.file("before"), session.file("after")) << "the tty's settings are back as they were";
}

}  // namespace
