#pragma once
// Port: where the emulated keyboard's keys come from (the real terminal or a script).
#include <cstdint>
#include <optional>

namespace platform {

// One key as the PC keyboard BIOS stores it: scan code and character byte.
struct KeyEvent {
    std::uint8_t scan = 0;
    std::uint8_t ch = 0;
};

// A key and the virtual time (in timer input clocks) at which it arrived.
struct TimedKey {
    KeyEvent key = {};
    std::uint64_t at_clocks = 0;
};

class KeySource {
public:
    virtual ~KeySource() = default;
    // A key that has arrived by virtual time `now_clocks`, if any; never blocks. Asked for by
    // the keyboard calls while the BIOS buffer has room.
    virtual std::optional<KeyEvent> poll(std::uint64_t now_clocks) = 0;
    // A key that was typed by `now_clocks` whether or not the program looks for keys: the
    // keyboard takes these as they come, also while a note sounds, and drops those that find no
    // room, as a PC's does. A source whose keys come only when asked for has none.
    virtual std::optional<KeyEvent> typed(std::uint64_t now_clocks)
    {
        (void)now_clocks;
        return std::nullopt;
    }
    // Blocks until the next key arrives. Its time is never before `now_clocks`
    // (a terminal reports `now_clocks`; the pacer then catches up with real time).
    // nullopt: no key will ever come (a script has ended, or the host asked us to stop).
    virtual std::optional<TimedKey> wait(std::uint64_t now_clocks) = 0;
    // True when no key will ever come and the program has polled for one long enough: a
    // script has ended. A terminal is never exhausted.
    virtual bool exhausted(std::uint64_t now_clocks) const
    {
        (void)now_clocks;
        return false;
    }
    // True when no key will ever come and a run should end as soon as the program has nothing
    // to do but wait for one (a script that ends the run when the program blocks for a key).
    virtual bool ends_when_program_waits() const { return false; }
    // The program has nothing to do until a key comes: it releases its time slice (the DOS idle
    // call) and no key is buffered. A loop that only polls may skip its later idle calls up to
    // quiet_until(), as it skips its polls: told once, the source knows the program waits.
    virtual void program_idle(std::uint64_t now_clocks) { (void)now_clocks; }
    // The program reads text from now on (a name, a field of the roll, the key to play in, the
    // answer to a question), or keys of the instrument again: told at each change. A source that
    // knows keys by their place hands over the characters of the user's layout while it reads text.
    virtual void program_reads_text(bool reading) { (void)reading; }
    // Before this virtual time poll() gives nothing and changes nothing, and exhausted() stays
    // false, whatever is asked meanwhile: a loop that only polls may skip ahead to it. A source
    // that cannot tell (a terminal) answers `now_clocks`.
    virtual std::uint64_t quiet_until(std::uint64_t now_clocks) const { return now_clocks; }
};

}  // namespace platform
