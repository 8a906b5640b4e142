#pragma once
// A JACK server of a test's own, on JACK's dummy backend (no sound card), started by the test and
// ended with it; and the test's MIDI clients on it (tests/live_midi_client.py, through RtMidi as
// VELMARO's ports are). The tests' servers take turns (JackTurn), so they share one name of the
// user's (JACK_DEFAULT_SERVER): JACK's registry holds eight servers, and it frees the place of one
// that ended without a word (killed, a round cut short) only when a server of its name starts again.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmaro::test {

inline constexpr std::chrono::seconds JACK_WAIT{30};

// A child process with `env` added to ours, its output into `log`; ended (TERM, then KILL) with
// the object, and by the system should the test die first.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log)
    {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> environment(env);
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        std::vector<char*> envp;
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only what is safe between fork and exec.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(in, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(in);
        if (pid_ < 0) throw std::runtime_error("cannot start " + args[0]);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Ends it and waits; its exit status (128 + N after signal N), or -1 when gone already.
    int stop()
    {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        return wait_for_end(std::chrono::seconds(10));
    }
    // Waits at most `bound` for it to end by itself, then kills it; its exit status.
    int wait_for_end(std::chrono::milliseconds bound)
    {
        if (pid_ <= 0) return -1;
        const auto give_up = std::chrono::steady_clock::now() + bound;
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            if (std::chrono::steady_clock::now() > give_up) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

inline std::string read_text_file(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for `done`, at most `bound`.
template <typename Done>
bool wait_for(Done done, std::chrono::milliseconds bound = JACK_WAIT)
{
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline bool jack_available()
{
    return std::system("command -v jackd >/dev/null 2>&1 && /usr/bin/python3 -c 'import rtmidi' 2>/dev/null") == 0;
}

// JACK names a client's socket by the client's name and the user alone, whatever the server: two
// test runs on one machine (two builds' rounds at once) would meet there. A test's JACK server and
// its clients take turns with every other's, through a lock of the user's; it waits at most
// TURN_WAIT for the others to finish.
class JackTurn {
public:
    static constexpr std::chrono::seconds TURN_WAIT{240};
    JackTurn()
        : fd_(::open(("/tmp/velmaro-jack-tests-" + std::to_string(::getuid()) + ".lock").c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ < 0) throw std::runtime_error("cannot open the JACK tests' lock");
        const auto give_up = std::chrono::steady_clock::now() + TURN_WAIT;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > give_up) {
                ::close(fd_);
                throw std::runtime_error("another run's JACK tests held their lock too long");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~JackTurn() { ::close(fd_); }
    JackTurn(const JackTurn&) = delete;
    JackTurn& operator=(const JackTurn&) = delete;

private:
    int fd_;
};

class JackServer {
public:
    // `dir` holds its log. Realtime where the system allows it (root, the audio group's rtprio),
    // so that its cycles keep time on a busy machine; elsewhere without. Synchronous: the server
    // waits for every client's part of a cycle, so a client held up on a busy machine makes the
    // cycle late rather than lose the messages in it. A period of 64 frames at 48 kHz: a MIDI
    // message waits at most 1.3 ms for its cycle.
    explicit JackServer(const std::filesystem::path& dir)
        : turn_(), name_("velmaro-test-" + std::to_string(::getuid())),
          log_((dir / "jackd.log").string()), server_({"jackd", realtime_allowed() ? "--realtime" : "--no-realtime",
                                                       "--sync", "-d", "dummy", "-r", "48000", "-p", "64"},
                                                      environment(), log_)
    {
        const std::string wait = "JACK_DEFAULT_SERVER=" + name_ + " jack_wait -w -t 20 >/dev/null 2>&1";
        if (std::system(wait.c_str()) != 0) throw std::runtime_error("the JACK server did not start: " + log());
    }

    // JACK_DEFAULT_SERVER=NAME, for every process that is to see this server.
    std::vector<std::string> environment() const { return {"JACK_DEFAULT_SERVER=" + name_}; }
    const std::string& name() const { return name_; }
    std::string log() const { return read_text_file(log_); }
    // Whether JACK's cycles run with real-time scheduling (the bound a test may hold the timing to).
    bool realtime() const
    {
        std::error_code error;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(server_.pid()) + "/task", error)) {
            const std::string stat = read_text_file(task.path() / "stat");
            const auto end_of_name = stat.rfind(')');
            if (end_of_name == std::string::npos) continue;
            std::istringstream fields(stat.substr(end_of_name + 2));
            std::string field;
            // After the name, field 41 (the scheduling policy) is the 39th: 1 FIFO, 2 RR.
            for (int i = 3; i <= 41 && fields >> field; ++i) {}
            if (field == "1" || field == "2") return true;
        }
        return false;
    }

    // Whether this process may ask for real-time scheduling (root, the audio group's rtprio); a
    // server that asks where it is refused still runs, but its clients each complain.
    static bool realtime_allowed()
    {
        bool allowed = false;
        std::thread([&] {
            sched_param priority = {};
            priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
            allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
        }).join();
        return allowed;
    }

private:
    JackTurn turn_;  // first made, last ended: the clients of the test end before it
    std::string name_;
    std::string log_;
    Child server_;
};

// The test's MIDI client (tests/live_midi_client.py) on `server`.
inline std::vector<std::string> midi_client(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"/usr/bin/python3",
                                        std::string(VELMARO_SOURCE_DIR) + "/tests/live_midi_client.py"};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// What a listening client got: each message with its time on the steady clock.
struct Heard {
    double at_s = 0;
    std::vector<int> bytes;
};
inline std::vector<Heard> heard(const std::filesystem::path& log)
{
    std::vector<Heard> messages;
    std::istringstream lines(read_text_file(log));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        long long ns = 0;
        if (!(words >> ns)) continue;
        Heard h;
        h.at_s = static_cast<double>(ns) / 1e9;
        for (std::string byte; words >> byte;) h.bytes.push_back(std::stoi(byte, nullptr, 16));
        messages.push_back(h);
    }
    return messages;
}

}  // namespace velmaro::test
