#pragma once
// Keys from a script, each with the virtual time at which it arrives: for tests and soaks.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/clock.h"
#include "platform/key_source.h"
#include "platform/scan_codes.h"

namespace host {

class ScriptedKeys : public platform::KeySource {
public:
    // Queues a key typed at virtual time `at_clocks`: it arrives then, whether or not the program
    // looks for keys, and is lost if the keyboard has no room for it. A key at time 0 (the default)
    // is typed when the program asks for a key and the keyboard has room: it is never lost, and
    // never counts as typed ahead.
    void add(platform::KeyEvent key, std::uint64_t at_clocks = 0)
    {
        keys_.push_back(platform::TimedKey{key, at_clocks});
    }
    void add_char(std::uint8_t ch, std::uint64_t at_clocks = 0) { add(platform::KeyEvent{0, ch}, at_clocks); }
    void add_text(const std::string& text, std::uint64_t at_clocks = 0)
    {
        for (char c : text) add_char(static_cast<std::uint8_t>(c), at_clocks);
    }
    void add_function_key(int n, std::uint64_t at_clocks = 0)  // F1..F10
    {
        add(platform::scan::function_key(n), at_clocks);
    }
    std::size_t pending() const { return keys_.size(); }
    // How long the program may go on polling after the last key before the script counts as ended.
    void set_grace(std::uint64_t clocks) { grace_clocks_ = clocks; }
    // No grace at all: the run ends exactly when the program blocks for a key (reads one, or
    // waits in a loop that only a key ends) and the script has none left; polling between the
    // notes of a playback never ends it.
    void end_when_program_waits() { end_when_waiting_ = true; }
    bool exhausted(std::uint64_t now_clocks) const override
    {
        if (end_when_waiting_) return false;
        return keys_.empty() && now_clocks >= last_at_ && now_clocks - last_at_ >= grace_clocks_;
    }
    bool ends_when_program_waits() const override { return end_when_waiting_ && keys_.empty(); }
    std::uint64_t quiet_until(std::uint64_t now_clocks) const override
    {
        const std::uint64_t until = keys_.empty() ? last_at_ + grace_clocks_ : keys_.front().at_clocks;
        return std::max(until, now_clocks);
    }
    void clear() { keys_.clear(); }

    std::optional<platform::KeyEvent> poll(std::uint64_t now_clocks) override
    {
        if (keys_.empty() || keys_.front().at_clocks > now_clocks) return std::nullopt;
        const platform::KeyEvent key = keys_.front().key;
        keys_.pop_front();
        last_at_ = now_clocks;
        return key;
    }
    std::optional<platform::KeyEvent> typed(std::uint64_t now_clocks) override
    {
        if (keys_.empty() || keys_.front().at_clocks == 0) return std::nullopt;
        return poll(now_clocks);
    }
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override
    {
        if (keys_.empty()) return std::nullopt;
        platform::TimedKey key = keys_.front();
        keys_.pop_front();
        if (key.at_clocks < now_clocks) key.at_clocks = now_clocks;
        last_at_ = key.at_clocks;
        return key;
    }

private:
    std::deque<platform::TimedKey> keys_ = {};
    std::uint64_t last_at_ = 0;
    std::uint64_t grace_clocks_ = 10 * platform::TIMER_HZ;  // ten virtual seconds
    bool end_when_waiting_ = false;
};

}  // namespace host
