#include "host/system/signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/system/stop.h"

namespace host {
namespace {

constexpr std::array<int, 3> STOP_SIGNALS = {SIGTERM, SIGHUP, SIGINT};
// The other signals whose default action ends the process stop it the same way, unless the
// process started with them ignored or handled (a profiler's SIGPROF, say). The real-time
// signals, which end it too, are added at run time.
constexpr std::array<int, 11> MORE_STOP_SIGNALS = {SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,  SIGVTALRM,
                                                   SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr std::array<int, 7> CRASH_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// Temporary files that a crash removes: a slot is claimed (state 1) by one thread, its path
// set, then shown to the handler (state 2), which only reads. Lock-free atomics are safe in a
// signal handler.
struct GuardedFile {
    std::atomic<int> state{0};
    std::array<char, 4096> path = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int FREE = 0, CLAIMED = 1, GUARDED = 2;
std::array<GuardedFile, 64> g_temp_files;

// Written before arming and only read by the handler.
struct CrashRestore {
    int fd = -1;
    termios mode = {};
    std::array<char, 256> leave = {};
    std::size_t leave_size = 0;
};
CrashRestore g_restore;
volatile sig_atomic_t g_armed = 0;

// The crash handler runs here, so that a stack overflow can still restore the terminal.
alignas(16) std::array<char, 64 * 1024> g_crash_stack;

void write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

extern "C" void on_stop(int signal_number) { request_stop(signal_number); }

void remove_guarded_files()
{
    for (GuardedFile& file : g_temp_files)
        if (file.state.load(std::memory_order_acquire) == GUARDED) ::unlink(file.path.data());
}

// A command has no loop that looks at the stop flag: it ends here, as the instrument would
// after the signal. Async-signal-safe calls only: unlink, _exit.
extern "C" void on_command_stop(int signal_number)
{
    remove_guarded_files();
    ::_exit(128 + signal_number);
}

// Async-signal-safe calls only: write, tcsetattr, unlink, raise. SA_RESETHAND has already put the
// default action back, so the raise ends the process (with a core dump where they are kept).
extern "C" void on_crash(int signal_number)
{
    const int saved_errno = errno;
    if (g_armed) {
        g_armed = 0;
        std::atomic_signal_fence(std::memory_order_acquire);
        write_all(g_restore.fd, g_restore.leave.data(), g_restore.leave_size);
        ::tcsetattr(g_restore.fd, TCSANOW, &g_restore.mode);
    }
    remove_guarded_files();
    ::raise(signal_number);
    errno = saved_errno;
}

void handle(int signal_number, void (*handler)(int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

bool ignored(int signal_number)
{
    struct sigaction now = {};
    return ::sigaction(signal_number, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}

// `for_command`: the stop signals that the process started with ignored (nohup, a job started
// in the background by a script) stay ignored, and a reader of standard output that goes away
// makes the write fail (EPIPE) instead of ending the process.
void install_handlers(void (*stop_handler)(int), bool for_command)
{
    stack_t stack = {};
    stack.ss_sp = g_crash_stack.data();
    stack.ss_size = g_crash_stack.size();
    const bool have_stack = ::sigaltstack(&stack, nullptr) == 0;

    for (const int s : STOP_SIGNALS)
        if (!for_command || !ignored(s)) handle(s, stop_handler, SA_RESTART);
    if (for_command) ::signal(SIGPIPE, SIG_IGN);
    const auto handle_if_default = [stop_handler](int s) {
        struct sigaction now = {};
        if (::sigaction(s, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL)
            handle(s, stop_handler, SA_RESTART);
    };
    for (const int s : MORE_STOP_SIGNALS) handle_if_default(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) handle_if_default(s);
    // A file that would grow past the size limit fails to be written (EFBIG), as a full disk does.
    ::signal(SIGXFSZ, SIG_IGN);
    for (const int s : CRASH_SIGNALS)
        handle(s, on_crash, static_cast<int>(SA_RESETHAND | (have_stack ? SA_ONSTACK : 0)));
}

}  // namespace

void install_signal_handlers() { install_handlers(on_stop, false); }

void install_command_signal_handlers() { install_handlers(on_command_stop, true); }

void arm_crash_restore(int tty_fd, const termios& mode, std::string_view leave_screen)
{
    g_armed = 0;
    g_restore.fd = tty_fd;
    g_restore.mode = mode;
    g_restore.leave_size = std::min(leave_screen.size(), g_restore.leave.size());
    std::memcpy(g_restore.leave.data(), leave_screen.data(), g_restore.leave_size);
    std::atomic_signal_fence(std::memory_order_release);  // all of it in place before the flag
    g_armed = 1;
}

void disarm_crash_restore() { g_armed = 0; }

void guard_temp_file(const std::string& path)
{
    if (path.size() >= g_temp_files[0].path.size()) return;
    for (GuardedFile& file : g_temp_files) {
        int expected = FREE;
        if (!file.state.compare_exchange_strong(expected, CLAIMED, std::memory_order_acquire)) continue;
        std::memcpy(file.path.data(), path.c_str(), path.size() + 1);
        file.state.store(GUARDED, std::memory_order_release);
        return;
    }
}

void forget_temp_file(const std::string& path)
{
    for (GuardedFile& file : g_temp_files) {
        if (file.state.load(std::memory_order_acquire) == GUARDED && path == file.path.data())
            file.state.store(FREE, std::memory_order_release);
    }
}

}  // namespace host
