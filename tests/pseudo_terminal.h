#pragma once
// A pseudo-terminal of 80x25 as the process's standard input and output for the object's
// lifetime, with a thread reading everything drawn on it, as a terminal emulator does: for
// driving the terminal adapter in-process. Keys are typed with type().
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace velmaro::test {

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) throw std::runtime_error("no pseudo-terminal");
        winsize size = {};
        size.ws_row = 25;
        size.ws_col = 80;
        ::ioctl(slave, TIOCSWINSZ, &size);
        saved_in_ = ::dup(STDIN_FILENO);
        saved_out_ = ::dup(STDOUT_FILENO);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::close(slave);
        reader_ = std::thread([this] {
            char buffer[65536];
            pollfd fd = {master_, POLLIN, 0};
            while (!stop_) {
                if (::poll(&fd, 1, 20) > 0) {
                    const ssize_t n = ::read(master_, buffer, sizeof buffer);
                    if (n > 0) drawn += static_cast<std::uint64_t>(n);
                }
            }
        });
    }
    ~PseudoTerminal()
    {
        stop_ = true;
        reader_.join();
        ::dup2(saved_in_, STDIN_FILENO);
        ::dup2(saved_out_, STDOUT_FILENO);
        ::close(saved_in_);
        ::close(saved_out_);
        ::close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    void type(char key) const { type(std::string_view(&key, 1)); }
    void type(std::string_view keys) const
    {
        if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("cannot type");
    }
    // Bytes typed that the terminal's reader has not read yet.
    static int waiting_input()
    {
        int count = 0;
        return ::ioctl(STDIN_FILENO, FIONREAD, &count) == 0 ? count : 0;
    }
    std::atomic<std::uint64_t> drawn{0};  // bytes of screen output

private:
    int master_ = -1, saved_in_ = -1, saved_out_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace velmaro::test
