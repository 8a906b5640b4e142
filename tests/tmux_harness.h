#pragma once
// End-to-end tests in a real terminal: a detached tmux session of a given size runs a command
// with a chosen TERM and locale; a test types at it, reads the pane back and the exit status.
// Each session has a server of its own (a private socket in a temporary directory), so tests can
// run in parallel. Waits poll with a generous timeout and report whether the screen got there:
// they are never assertions about speed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace velmaro::test {

inline constexpr std::chrono::milliseconds TMUX_WAIT_TIMEOUT{30000};

struct TmuxOptions {
    int columns = 80;
    int rows = 25;
    std::string term = "tmux-256color";  // what tmux itself emulates
    std::string locale = "C.UTF-8";
    // More variables for the command. XDG_STATE_HOME is the session's state/ folder unless set here.
    std::vector<std::pair<std::string, std::string>> environment = {};
    // Empty: the session's own temporary directory.
    std::filesystem::path working_directory = {};
};

struct TmuxCursor {
    int column = 0;
    int row = 0;
    bool visible = false;
};

namespace tmux_detail {

struct Result {
    int status = -1;
    std::string out;
};

// Runs a program (searched on PATH) without a shell; returns its exit status and standard output.
inline Result run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::filesystem::path& error_file)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    Result result;
    if (spawned != 0) {
        ::close(out[0]);
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            result.out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True while process `pid` exists and is not a zombie (which nobody may reap in a container).
inline bool running(pid_t pid)
{
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto end_of_name = stat.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < stat.size() && stat[end_of_name + 2] != 'Z';
}

// Runs the command, records its process id for signals, then its exit status; then keeps the
// pane alive so that a test can still read what the command left on the screen. Should the test
// die without cleaning up, a watchdog ends the session once the test's process is gone.
inline constexpr const char* WRAPPER = R"(dir=$1; owner=$2; shift 2
(while kill -0 "$owner"; do sleep 1; done; tmux -S "$dir/tmux.sock" kill-server; rm -rf "$dir") </dev/null >/dev/null 2>&1 &
sh -c 'echo $$ > "$0/pid.new" && mv "$0/pid.new" "$0/pid" && exec "$@"' "$dir" "$@"
echo $? > "$dir/status.new" && mv "$dir/status.new" "$dir/status"
exec sleep 100000
)";

inline constexpr const char* CONFIG = "set -g status off\n"
                                      "set -g history-limit 1000\n";

}  // namespace tmux_detail

inline bool tmux_available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// velmaro with `options` under a shell that notes the terminal's settings before and after it,
// in the files stty.before and stty.after of the session's directory.
inline std::vector<std::string> velmaro_in_shell(const std::string& options)
{
    return {"sh", "-c",
            "stty -g > stty.before; " + std::string(VELMARO_EXECUTABLE) + " " + options +
                "; s=$?; stty -g > stty.after; exit $s"};
}

class TmuxSession {
public:
    explicit TmuxSession(std::vector<std::string> command, TmuxOptions options = {})
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmaro-tmux-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        std::filesystem::create_directories(dir_ / "state");
        write(dir_ / "tmux.conf", tmux_detail::CONFIG);
        write(dir_ / "wrapper.sh", tmux_detail::WRAPPER);

        // The tmux client and server: our own configuration, UTF-8, not nested in another tmux.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry = *e;
            if (entry.starts_with("TMUX=") || entry.starts_with("TMUX_PANE=") || entry.starts_with("LC_ALL=") ||
                entry.starts_with("LANG="))
                continue;
            tmux_env_.emplace_back(entry);
        }
        tmux_env_.emplace_back("LC_ALL=C.UTF-8");
        tmux_env_.emplace_back("LANG=C.UTF-8");

        // clang-format off
        std::vector<std::string> args = {
            "new-session", "-d", "-P", "-F", "#{pane_id}", "-x", std::to_string(options.columns),
            "-y", std::to_string(options.rows), "-c",
            (options.working_directory.empty() ? dir_ : options.working_directory).string(),
            "env", "-u", "TMUX", "-u", "TMUX_PANE", "TERM=" + options.term, "LANG=" + options.locale,
            "LC_ALL=" + options.locale, "XDG_STATE_HOME=" + (dir_ / "state").string()};
        for (const auto& [name, value] : options.environment) args.push_back(name + "=" + value);
        args.insert(args.end(), {"sh", (dir_ / "wrapper.sh").string(), dir_.string(), std::to_string(::getpid())});
        args.insert(args.end(), command.begin(), command.end());
        const auto started = tmux(args);
        pane_ = started.out.substr(0, started.out.find('\n'));
        if (started.status != 0 || pane_.empty()) {
            const std::string error = tmux_detail::read_text(dir_ / "tmux.err");
            cleanup();
            throw std::runtime_error("tmux new-session failed: " + error);
        }
        // clang-format on
    }

    ~TmuxSession() { cleanup(); }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Types `text` as it is, UTF-8 included.
    void send_text(std::string_view text) const { tmux({"send-keys", "-t", pane_, "-l", std::string(text)}); }
    // Presses keys by tmux's names: "F1", "Enter", "C-c", "M-1", "Tab", "BSpace", "Escape", "Up"...
    void send_keys(std::initializer_list<std::string_view> keys) const
    {
        std::vector<std::string> args = {"send-keys", "-t", pane_};
        for (const auto key : keys) args.emplace_back(key);
        tmux(args);
    }

    // The visible screen as text, one line per row, trailing blanks dropped.
    std::string screen() const { return tmux({"capture-pane", "-p", "-t", pane_}).out; }
    // The same with the escape sequences of colours and attributes.
    std::string screen_with_attributes() const { return tmux({"capture-pane", "-p", "-e", "-t", pane_}).out; }
    std::vector<std::string> screen_lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(screen());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // A tmux format about the pane, e.g. "#{alternate_on}".
    std::string query(std::string_view format) const
    {
        std::string out = tmux({"display-message", "-p", "-t", pane_, std::string(format)}).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    TmuxCursor cursor() const
    {
        std::istringstream in(query("#{cursor_x} #{cursor_y} #{cursor_flag}"));
        TmuxCursor cursor;
        int visible = 0;
        in >> cursor.column >> cursor.row >> visible;
        cursor.visible = visible != 0;
        return cursor;
    }

    // True once `done(screen)` holds; false if it still does not after `timeout`.
    bool wait_until(const std::function<bool(const std::string&)>& done,
                    std::chrono::milliseconds timeout = TMUX_WAIT_TIMEOUT) const
    {
        const auto give_up = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (done(screen())) return true;
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = TMUX_WAIT_TIMEOUT) const
    {
        return wait_until([&](const std::string& s) { return s.find(text) != std::string::npos; }, timeout);
    }
    bool wait_for_text_gone(std::string_view text, std::chrono::milliseconds timeout = TMUX_WAIT_TIMEOUT) const
    {
        return wait_until([&](const std::string& s) { return s.find(text) == std::string::npos; }, timeout);
    }

    // The command's exit status as a shell reports it (128 + n after signal n); nullopt while it runs.
    std::optional<int> exit_status() const
    {
        if (!std::filesystem::exists(dir_ / "status")) return std::nullopt;
        return std::atoi(tmux_detail::read_text(dir_ / "status").c_str());
    }
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = TMUX_WAIT_TIMEOUT) const
    {
        const auto give_up = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto status = exit_status()) return status;
            if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Saves the roll with F7 under `name` by `composer`, the date left as it is, each answer once
    // its prompt shows: false when one does not come.
    bool save_roll_as(std::string_view name, std::string_view composer) const
    {
        send_keys({"F7"});
        if (!wait_for_text("(? for directory)")) return false;
        send_text(name);
        send_keys({"Enter"});
        if (!wait_for_text("Composer:")) return false;
        send_text(composer);
        send_keys({"Enter"});
        if (!wait_for_text("Date:")) return false;
        send_keys({"Enter"});
        return true;
    }

    // Leaves velmaro as its user does, Ctrl-C then Y at "Confirm: (Y)": its exit status, or nullopt
    // when the question or the end does not come.
    std::optional<int> leave_with_ctrl_c_then_y() const
    {
        send_keys({"C-c"});
        if (!wait_for_text("Confirm: (Y)")) return std::nullopt;
        send_text("y");
        return wait_for_exit();
    }

    // Sends `signal_number` to the command. Send it once the command shows that it runs (a
    // wait_for_text): a moment before, the signal may still find the shell that starts it.
    bool signal(int signal_number) const
    {
        const auto give_up = std::chrono::steady_clock::now() + TMUX_WAIT_TIMEOUT;
        while (!std::filesystem::exists(dir_ / "pid")) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const pid_t pid = std::atoi(tmux_detail::read_text(dir_ / "pid").c_str());
        return pid > 0 && ::kill(pid, signal_number) == 0;
    }

    void resize(int columns, int rows) const
    {
        tmux({"resize-window", "-t", pane_, "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }

    // The session's temporary directory (removed with it): the command's working directory
    // unless chosen otherwise; state/ is its XDG_STATE_HOME.
    const std::filesystem::path& directory() const { return dir_; }
    // The text of a file in that directory, or "" when there is none.
    std::string file(const std::filesystem::path& relative) const { return tmux_detail::read_text(dir_ / relative); }

private:
    tmux_detail::Result tmux(std::vector<std::string> args) const
    {
        args.insert(args.begin(),
                    {"tmux", "-u", "-S", (dir_ / "tmux.sock").string(), "-f", (dir_ / "tmux.conf").string()});
        return tmux_detail::run(args, tmux_env_, dir_ / "tmux.err");
    }

    static void write(const std::filesystem::path& path, std::string_view text)
    {
        std::ofstream out(path);
        out << text;
    }

    void cleanup()
    {
        if (dir_.empty()) return;
        const pid_t pid = std::atoi(file("pid").c_str());
        tmux({"kill-server"});  // hangs up on the command
        // No process may outlive its test: wait for the command to go, then insist.
        if (pid > 0) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (tmux_detail::running(pid) && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (tmux_detail::running(pid)) ::kill(pid, SIGKILL);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        dir_.clear();
    }

    std::filesystem::path dir_ = {};
    std::vector<std::string> tmux_env_ = {};
    std::string pane_ = {};
};

}  // namespace velmaro::test
