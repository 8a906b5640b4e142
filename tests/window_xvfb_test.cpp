// The real executable in a real window: an X server of its own (Xvfb), keys typed with xdotool,
// the window's picture taken with ImageMagick's import and compared with what the program's screen
// should look like. Waits poll with a generous timeout; they never assert on speed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/command_loop.h"
#include "host/common/key_card.h"
#include "host/common/renderer.h"
#include "host/common/vga_picture.h"
#include "tests/harness.h"
#include "tests/window_picture.h"

extern char** environ;

namespace velmaro {
namespace {

using namespace std::chrono_literals;
constexpr auto WAIT_TIMEOUT = 30s;

bool on_path(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process; killed (if still running) when this goes.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, int out_fd = -1,
          int keep_fd = -1, int err_fd = -1)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
        if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
        if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);
        // The extra variables replace those of the same names (the offscreen tests set SDL's driver).
        std::vector<std::string> env = extra_env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string var = *e;
            const std::string name = var.substr(0, var.find('=') + 1);
            bool replaced = false;
            for (const std::string& extra : extra_env) replaced = replaced || extra.rfind(name, 0) == 0;
            if (!replaced) env.push_back(var);
        }
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (pid_ <= 0 || exited()) return;
        ::kill(pid_, SIGTERM);  // an X server takes its lock and socket away
        if (wait_exit(std::chrono::seconds(5))) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status once the process has ended within `timeout`; nullopt if it has not.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!exited()) {
            if (std::chrono::steady_clock::now() > until) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

private:
    bool exited()
    {
        if (done_) return true;
        done_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
        return done_;
    }
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
};

// An X server on a display number of its own choosing.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        server_ =
            std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                                             "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                    std::vector<std::string>{}, -1, fds[1]);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    const std::string& display() const { return display_; }

    // Runs a shell command against this display; its standard output.
    std::string run(const std::string& command) const
    {
        std::string out;
        FILE* pipe = ::popen(("DISPLAY=" + display_ + " " + command + " 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) return out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
        return out;
    }

private:
    std::unique_ptr<Child> server_;
    std::string display_;
};

// A picture taken of a window: 0xRRGGBB pixels, row-major.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

std::optional<Shot> take_shot(const XServer& x, const std::string& window, const std::string& path)
{
    x.run("import -window " + window + " -depth 8 ppm:" + path);
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Shot shot;
    int max = 0;
    if (!(in >> magic >> shot.width >> shot.height >> max) || magic != "P6" || max != 255) return std::nullopt;
    in.get();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(shot.width * shot.height * 3));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return std::nullopt;
    for (std::size_t i = 0; i < bytes.size(); i += 3)
        shot.pixels.push_back(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
    return shot;
}

// The screen `cells` with the cursor in either phase of its blink.
struct Expected {
    std::vector<std::uint32_t> cursor_on;
    std::vector<std::uint32_t> cursor_off;
};

Expected expected_for(const std::vector<platform::Cell>& cells, int cursor_row, int cursor_column)
{
    return {test::expected_picture(cells, cursor_row, cursor_column, true),
            test::expected_picture(cells, cursor_row, cursor_column, false)};
}

// Waits until the window shows `want`; "" then, or what still differed.
// `timeout` 0: one picture taken now.
std::string wait_for_picture(const XServer& x, const std::string& window, const std::string& path, const Expected& want,
                             std::chrono::milliseconds timeout = WAIT_TIMEOUT)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string last = "no picture could be taken";
    for (bool first = true; first || std::chrono::steady_clock::now() < until; first = false) {
        if (const auto shot = take_shot(x, window, path)) {
            if (shot->width != 720 || shot->height != 400) {
                last = "the window is " + std::to_string(shot->width) + "x" + std::to_string(shot->height);
            } else {
                last = test::picture_differences(want.cursor_on, shot->pixels);
                if (last.empty() || test::picture_differences(want.cursor_off, shot->pixels).empty()) return "";
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    return last;
}

// Whether the cells from (row, column) on show `text` in the normal attribute.
bool shows_text(const Shot& shot, int row, int column, const std::string& text)
{
    using namespace host::window;
    if (shot.width != PICTURE_WIDTH || shot.height != PICTURE_HEIGHT) return false;
    VgaPicture picture;
    const int columns = static_cast<int>(text.size());
    for (int i = 0; i < columns; ++i)
        picture.draw_cell(row, column + i, platform::Cell{static_cast<std::uint8_t>(text[i]), 7});
    for (int y = row * CELL_HEIGHT; y < (row + 1) * CELL_HEIGHT; ++y)
        for (int x = column * CELL_WIDTH; x < (column + columns) * CELL_WIDTH; ++x)
            if ((picture.at(x, y) & 0xFFFFFFu) != shot.pixels[static_cast<std::size_t>(y * PICTURE_WIDTH + x)])
                return false;
    return true;
}

// Waits until the window shows `text` at (row, column); false if it never does.
bool wait_for_text(const XServer& x, const std::string& window, const std::string& path, int row, int column,
                   const std::string& text)
{
    const auto until = std::chrono::steady_clock::now() + WAIT_TIMEOUT;
    while (std::chrono::steady_clock::now() < until) {
        if (const auto shot = take_shot(x, window, path); shot && shows_text(*shot, row, column, text)) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The running executable in a window of an X server of its own, with its drive C:, its log and
// what it writes to standard error (errors.txt) in a directory of the test's.
struct WindowRun {
    explicit WindowRun(const XServer& x, const std::vector<std::string>& environment = {})
        : errors(::open(home.file("errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)),
          velmaro(
              {VELMARO_EXECUTABLE, "--window", "--audio", "none", "--drive", "C=" + home.path()},
              [&] {
                  std::vector<std::string> env = {"DISPLAY=" + x.display(), "XDG_STATE_HOME=" + home.path()};
                  env.insert(env.end(), environment.begin(), environment.end());
                  return env;
              }(),
              -1, -1, errors)
    {
        const std::string id = x.run("timeout 30 xdotool search --sync --name '^VELMARO$' | head -1");
        window = id.substr(0, id.find('\n'));
        shot_path = home.file("shot.ppm");
    }
    ~WindowRun() { ::close(errors); }
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;
    std::string file(const std::string& name) const
    {
        std::ifstream in(home.file(name));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test::TempDir home;
    int errors = -1;
    Child velmaro;
    std::string window;
    std::string shot_path;
};

TEST(VelmaroWindow, ShowsTheScreenTakesKeysAndLeavesOnCtrlCThenY)
{
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages.txt)";
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    test::TempDir home;
    const std::string sound = home.file("window.wav");
    Child velmaro({VELMARO_EXECUTABLE, "--window", "--audio", "wav:" + sound, "--drive", "C=" + home.path()},
                  {"DISPLAY=" + x.display(), "SDL_VIDEODRIVER=x11", "XDG_STATE_HOME=" + home.path()});
    ASSERT_TRUE(velmaro.started());
    const std::string id = x.run("timeout 30 xdotool search --sync --name '^VELMARO$' | head -1");
    ASSERT_FALSE(id.empty()) << "no window came up";
    const std::string window = id.substr(0, id.find('\n'));
    const std::string shot_path = home.file("shot.ppm");

    // The window's icon for the desktop: its width, its height, then its pixels as ARGB.
    if (on_path("xprop")) {
        std::istringstream icon(x.run("xprop -id " + window + " -notype 32c _NET_WM_ICON"));
        std::string name, equals;
        icon >> name >> equals;
        std::vector<std::uint32_t> numbers;
        for (std::string number; std::getline(icon >> std::ws, number, ',');)
            numbers.push_back(static_cast<std::uint32_t>(std::stoul(number)));
        std::vector<std::uint32_t> want = {host::window::ICON_SIZE, host::window::ICON_SIZE};
        const std::vector<std::uint32_t> pixels = host::window::icon_pixels();
        want.insert(want.end(), pixels.begin(), pixels.end());
        EXPECT_EQ(numbers, want) << "the window's icon";
    }

    // The start-up screen, once the notice has scrolled in.
    const test::ScreenPicture startup =
        test::read_screen_picture(std::string(VELMARO_SOURCE_DIR) + "/tests/startup_screen.txt");
    EXPECT_EQ(
        wait_for_picture(x, window, shot_path, expected_for(startup.cells, startup.cursor_row, startup.cursor_column)),
        "");

    // Keys through the X keyboard: an octave, tempo up (Shift+.), volume up (Shift+]), a note value
    // and a note; the program on the emulated PC, given the same keys, says what the screen becomes.
    x.run("xdotool windowfocus --sync " + window + " key --delay 60 h shift+period shift+bracketright x q");
    test::Machine m;
    m.start_quickly();
    m.press("h>}xq");
    m.run([](Program& p) { command_loop(p); });
    const auto cursor = m.pc->video().cursor(0);
    const Expected screen = expected_for(test::video_cells(*m.pc), cursor.row, cursor.column);
    EXPECT_EQ(wait_for_picture(x, window, shot_path, screen), "");
    // The note is over: what the program has written of its sound by now.
    const double note_over_at = static_cast<double>(test::read_wav(sound).size()) / host::SAMPLE_RATE_HZ;

    // F12: the key card over the screen, without the cursor. The next key closes it and does what
    // it always does (z sets the sixteenth note). Ctrl-L only paints afresh: the program would beep
    // for half a second at it, then show " Invalid Key " until a key reached it.
    std::vector<platform::Cell> with_card = test::video_cells(*m.pc);
    host::window::put_card(with_card, host::key_card(host::FrontEndKind::window));
    const std::vector<std::uint32_t> card = test::expected_picture(with_card, 0, 0, false);
    x.run("xdotool key F12");
    EXPECT_EQ(wait_for_picture(x, window, shot_path, {card, card}), "");
    x.run("xdotool key --delay 60 z ctrl+l");
    m.press("z");
    m.run_command_loop();
    const auto after_z = m.pc->video().cursor(0);
    EXPECT_EQ(
        wait_for_picture(x, window, shot_path, expected_for(test::video_cells(*m.pc), after_z.row, after_z.column)),
        "");

    x.run("xdotool key --delay 60 ctrl+c y");
    EXPECT_EQ(velmaro.wait_exit(WAIT_TIMEOUT), std::optional<int>(0));
    // The log tells of the run as of a run in the terminal.
    std::ifstream log_file(home.file("velmaro/velmaro.log"));
    const std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("velmaro " VELMARO_VERSION ": audio wav:" + sound + ": "), std::string::npos) << log;
    EXPECT_NE(log.find("velmaro: ended: confirmed exit (Ctrl-C, Y), status 0\n"), std::string::npos) << log;
    // Nothing sounded after the note: the closing key sets a note value, and Ctrl-L never reached
    // the program (the note's end may have waited unwritten in the file's last batch, 85 ms).
    const std::vector<float> heard = test::read_wav(sound);
    std::size_t last_loud = 0;
    for (std::size_t i = 0; i < heard.size(); ++i)
        if (std::fabs(heard[i]) > 0.05f) last_loud = i;
    ASSERT_GT(last_loud, 0u) << "the note was not heard";
    EXPECT_LT(static_cast<double>(last_loud) / host::SAMPLE_RATE_HZ, note_over_at + 0.1)
        << "a key the window answers itself reached the program";
}

// At the prompts the keys type what the user's layout puts on them: on a French keyboard the keys
// that type "azerty13" give a file of that name (by their places on a US keyboard they would be
// "qwerty!3", which is no name), and "m" at the composer is "m", not the dynamics key ";" at its
// place. The note and setting keys keep their places meanwhile (a at Q's place plays Q).
TEST(VelmaroWindow, OnAFrenchLayoutThePromptsTakeTheLayoutsCharacters)
{
    for (const char* tool : {"Xvfb", "xdotool", "import", "setxkbmap"})
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages-test.txt)";
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    x.run("setxkbmap fr");
    ASSERT_NE(x.run("setxkbmap -query").find("fr"), std::string::npos) << "the French layout could not be set";
    WindowRun run(x);  // SDL chooses its own video driver
    ASSERT_FALSE(run.window.empty()) << "no window came up";
    const auto key = [&](const std::string& keys) {
        x.run("xdotool windowfocus --sync " + run.window + " key --delay 60 " + keys);
    };
    const auto type = [&](const std::string& text) { x.run("xdotool type --delay 60 '" + text + "'"); };
    const auto shows = [&](int row, int column, const std::string& text) {
        return wait_for_text(x, run.window, run.shot_path, row, column, text);
    };
    const test::ScreenPicture startup =
        test::read_screen_picture(std::string(VELMARO_SOURCE_DIR) + "/tests/startup_screen.txt");
    ASSERT_EQ(wait_for_picture(x, run.window, run.shot_path,
                               expected_for(startup.cells, startup.cursor_row, startup.cursor_column)),
              "");
    key("F3");
    ASSERT_TRUE(shows(13, 0, "In Key of:"));
    type("c");
    key("Return");
    ASSERT_TRUE(shows(13, 0, "          ")) << "the recording did not start";
    key("a F7");  // a note recorded (a at Q's place), then the save
    ASSERT_TRUE(shows(13, 0, "(? for directory)"));
    type("azerty13");
    key("Return");
    ASSERT_TRUE(shows(13, 0, "Composer:"));
    // The keypad as NumLock has it: with NumLock off its 8 is the cursor key Up, which types
    // nothing; with NumLock on its 5 types 5.
    type("m");
    key("KP_Up Num_Lock KP_Begin Num_Lock Return");
    ASSERT_TRUE(shows(13, 0, "Date:"));
    key("Return");
    const std::string saved = run.home.file("AZERTY13");
    const auto until = std::chrono::steady_clock::now() + WAIT_TIMEOUT;
    while (!std::filesystem::exists(saved) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    const std::vector<std::uint8_t> roll = test::read_bytes(saved);
    ASSERT_EQ(roll.size(), 24u + 3 * 4) << "no roll AZERTY13 with its start event, the note and the end record";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(roll.data())), "m5") << "the composer";
    EXPECT_EQ(roll[24 + 4], 'Q') << "the note a played at Q's place";
    key("ctrl+c y");
    EXPECT_EQ(run.velmaro.wait_exit(WAIT_TIMEOUT), std::optional<int>(0)) << run.file("errors.txt");
}

// A window killed from outside (xkill, xdotool windowkill) takes its X connection with it: no
// question can be asked then, and no other window opened. The run stops as at a second close of
// the window (a hang-up, status 129), the log says why, and no X error reaches the terminal.
TEST(VelmaroWindow, KilledFromOutsideItStopsAsAtAHangUpWithoutAnXError)
{
    for (const char* tool : {"Xvfb", "xdotool"})
        if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages-test.txt)";
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // What SDL holds for a window on a display that is gone is left to the process's end on
    // purpose (host/window/window.cpp): the leak checker of the sanitizers' build is told so.
    WindowRun run(x, {"LSAN_OPTIONS=detect_leaks=0"});
    ASSERT_FALSE(run.window.empty()) << "no window came up";
    x.run("xdotool windowkill " + run.window);
    EXPECT_EQ(run.velmaro.wait_exit(WAIT_TIMEOUT), std::optional<int>(129));
    EXPECT_EQ(run.file("errors.txt"), "");
    const std::string log = run.file("velmaro/velmaro.log");
    EXPECT_NE(log.find("velmaro: ended: signal 1 (Hangup), status 129\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("X connection to"), std::string::npos) << log;
}

// Where no window can be seen: SDL, left to choose, falls back on a driver whose windows nobody
// sees; only a driver named by the user may be one of those.
struct NoDisplay {
    const char* what;
    std::string environment;  // for env(1): what it unsets, then what it sets
};
std::vector<NoDisplay> no_displays()
{
    int free_number = 4093;  // a display number that no server holds
    while (::access(("/tmp/.X11-unix/X" + std::to_string(free_number)).c_str(), F_OK) == 0) ++free_number;
    return {
        {"no DISPLAY", "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER"},
        {"a DISPLAY with no server", "-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:" + std::to_string(free_number)},
        {"no DISPLAY, the x11 driver named", "-u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11"},
    };
}

// The lines a run of the executable wrote to standard output and error, and its exit status; a
// run that would go on (with no window to take a key) is stopped after 20 s. Under the sanitizers
// the leak checker keeps its list of the leaks it was told to pass over to itself.
std::vector<std::string> run_lines(const std::string& environment, const std::string& arguments, int& status)
{
    test::TempDir dir;
    const std::string command = "cd " + dir.path() + " && timeout 20 env " + environment +
                                " LSAN_OPTIONS=\"$LSAN_OPTIONS:print_suppressions=0\" XDG_STATE_HOME=" + dir.path() +
                                " " + VELMARO_EXECUTABLE + " " + arguments + " 2>&1 </dev/null";
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) lines.emplace_back(buffer);
    status = WEXITSTATUS(::pclose(pipe));
    return lines;
}

TEST(VelmaroWindow, AskedForWithNoDisplayIsAClearError)
{
    for (const NoDisplay& c : no_displays()) {
        int status = -1;
        const std::vector<std::string> lines = run_lines(c.environment, "--window --audio none", status);
        EXPECT_EQ(status, 1) << c.what;
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(lines[0].rfind("velmaro: cannot open a window: ", 0), 0u) << c.what << ": " << lines[0];
    }
}

// VELMARO_WINDOW=1 with no display: the terminal stands in after a short notice of our own;
// the video library's reason, often long, is for the log. Here there is no terminal either, so
// its error follows, one line too.
TEST(VelmaroWindow, ByDefaultWithNoDisplayEveryNoticeIsOneShortLine)
{
    for (const NoDisplay& c : no_displays()) {
        int status = -1;
        const std::vector<std::string> lines = run_lines(c.environment + " VELMARO_WINDOW=1", "--audio none", status);
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines[0], "velmaro: VELMARO_WINDOW=1 but no window could open: playing in the terminal\n") << c.what;
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind("velmaro: ", 0), 0u) << c.what << ": " << line;
            EXPECT_LT(line.size() - 1, 80u) << c.what << ": " << line;
        }
    }
}

}  // namespace
}  // namespace velmaro
