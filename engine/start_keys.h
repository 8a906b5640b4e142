#pragma once
// Keys typed for the user at start-up (F9 and a roll's name, to load it through the program's
// own load), then the keys of the terminal or window.
#include <deque>
#include <string>

#include "platform/key_source.h"
#include "platform/scan_codes.h"

namespace engine {

class StartKeys final : public platform::KeySource {
public:
    StartKeys(std::deque<platform::KeyEvent> first, platform::KeySource& rest) : first_(std::move(first)), rest_(rest)
    {}

    std::optional<platform::KeyEvent> poll(std::uint64_t now_clocks) override
    {
        if (first_.empty()) return rest_.poll(now_clocks);
        const platform::KeyEvent key = first_.front();
        first_.pop_front();
        return key;
    }
    // The user's keys wait in the terminal until the start keys are all in.
    std::optional<platform::KeyEvent> typed(std::uint64_t now_clocks) override
    {
        return first_.empty() ? rest_.typed(now_clocks) : std::nullopt;
    }
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override
    {
        if (first_.empty()) return rest_.wait(now_clocks);
        const platform::KeyEvent key = first_.front();
        first_.pop_front();
        return platform::TimedKey{key, now_clocks};
    }
    bool exhausted(std::uint64_t now_clocks) const override { return first_.empty() && rest_.exhausted(now_clocks); }
    bool ends_when_program_waits() const override { return first_.empty() && rest_.ends_when_program_waits(); }
    void program_idle(std::uint64_t now_clocks) override { rest_.program_idle(now_clocks); }
    void program_reads_text(bool reading) override { rest_.program_reads_text(reading); }

private:
    std::deque<platform::KeyEvent> first_;
    platform::KeySource& rest_;
};

// The keys that load `dos_name` ("D:SONG.ROL") with F9.
inline std::deque<platform::KeyEvent> load_keys(const std::string& dos_name)
{
    std::deque<platform::KeyEvent> keys{platform::scan::function_key(9)};
    for (char c : dos_name + "\r") keys.push_back({0, static_cast<std::uint8_t>(c)});
    return keys;
}

}  // namespace engine
