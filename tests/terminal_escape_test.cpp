// The terminal adapter on a pseudo-terminal of its own: the bytes that may follow an ESC are
// never waited for inside a look for keys, which the PC makes from its services while a note
// sounds; the sequence goes on at the next looks, and a lone ESC is a key once the delay passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "host/terminal/terminal.h"
#include "tests/harness.h"
#include "tests/pseudo_terminal.h"

namespace velmaro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr platform::KeyEvent UP{72, 0}, DOWN{80, 0}, ESC{1, 27};

// Looks for a key as the PC's services do, about every millisecond, for up to 30 seconds.
std::optional<platform::KeyEvent> next_key(host::Terminal& terminal)
{
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < give_up) {
        if (const auto key = terminal.typed(0)) return key;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// Until the terminal has the bytes typed, to read.
bool input_arrived(int count)
{
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (test::PseudoTerminal::waiting_input() < count)
        if (Clock::now() > give_up) return false;
    return true;
}

bool same(std::optional<platform::KeyEvent> key, platform::KeyEvent expected)
{
    return key && key->scan == expected.scan && key->ch == expected.ch;
}

TEST(TerminalEscape, TheBytesAfterAnEscAreNeverWaitedForInALook)
{
    test::TempDir state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    ::setenv("TERM", "xterm-256color", 1);
    // What the terminal saw; asserted once standard output is the test's own again.
    bool lone_esc_arrived = false, split_esc_arrived = false;
    std::optional<platform::KeyEvent> at_lone_esc, at_split_esc, split, whole, lone;
    {
        test::PseudoTerminal pty;
        {
            ::setenv("ESCDELAY", "10000", 1);  // long enough for the rest to come, however loaded
            host::Terminal terminal;
            pty.type("\x1b");
            split_esc_arrived = input_arrived(1);
            at_split_esc = terminal.typed(0);  // no key yet, and no waiting for one
            pty.type("[A");
            split = next_key(terminal);
            pty.type("\x1b[B");
            whole = next_key(terminal);
        }
        {
            ::setenv("ESCDELAY", "30", 1);
            host::Terminal terminal;
            pty.type("\x1b");
            lone_esc_arrived = input_arrived(1);
            at_lone_esc = terminal.typed(0);
            lone = next_key(terminal);
        }
    }
    ::unsetenv("ESCDELAY");
    ASSERT_TRUE(split_esc_arrived && lone_esc_arrived);
    EXPECT_FALSE(at_split_esc) << "the look that read the ESC gave a key";
    EXPECT_TRUE(same(split, UP)) << "the sequence that came in two parts";
    EXPECT_TRUE(same(whole, DOWN)) << "the sequence that came whole";
    EXPECT_FALSE(at_lone_esc) << "the look that read the ESC gave a key";
    EXPECT_TRUE(same(lone, ESC)) << "a lone ESC";
}

}  // namespace
}  // namespace velmaro
