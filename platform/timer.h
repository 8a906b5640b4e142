#pragma once
// Channel 2 of the programmable interval timer (ports 42h and 43h), counted in input clocks.
#include <cstdint>
#include <optional>

namespace platform {

class TimerChannel2 {
public:
    // A control word (TimerControl) to port 43h at time `now`.
    void write_control(std::uint8_t value, std::uint64_t now);
    // A byte of the reload value to port 42h; the second byte starts a new period.
    void write_data(std::uint8_t value, std::uint64_t now);
    // A byte of the latched (or else the running) count from port 42h, low byte first.
    std::uint8_t read_data(std::uint64_t now);
    void set_gate(bool gate, std::uint64_t now);

    // The output pin at time `now`.
    bool output(std::uint64_t now) const;
    // The first time after `t` at which the output pin changes, or UINT64_MAX if it never does.
    std::uint64_t next_output_change(std::uint64_t t) const;

    // A polling loop's counter readings (latch, low byte, high byte: `step` clocks each, the
    // first latched at `t`) foreseen without making them: the number of readings up to and
    // including the first whose count is not below the one before (the first is compared with
    // 0FFFFh), and that count. nullopt where it cannot be foreseen exactly this way: a latch or
    // a half-read count pending, counting not yet begun, or a reload below four clocks or of
    // 65536 (whose count 0 does not fall).
    struct Rise {
        std::uint64_t readings = 0;
        std::uint16_t count = 0;
    };
    std::optional<Rise> readings_until_rise(std::uint64_t t, std::uint64_t step) const;

    std::uint32_t reload() const { return reload_; }
    // The first clock of the current run of periods: the clock after the count (or a rising gate)
    // loaded the counter.
    std::uint64_t run_start() const { return start_; }
    // Counting from `since` to `now` with no latched count, reading or count half made: each
    // period since then the same as the one before.
    bool steady(std::uint64_t since, std::uint64_t now) const
    {
        return counting(since) && counting(now) && start_ <= since && !latched_ && !read_high_ && !expect_high_;
    }
    int mode() const { return mode_; }

private:
    std::uint16_t count_at(std::uint64_t now) const;
    bool counting(std::uint64_t now) const { return gate_ && loaded_ && now >= start_; }

    int mode_ = 3;                  // the BIOS leaves channel 2 as a square wave (TimerControl modes)
    std::uint32_t reload_ = 65536;  // 0 written counts as 65536
    std::uint8_t low_byte_ = 0;
    bool expect_high_ = false;
    bool loaded_ = false;
    std::uint64_t start_ = 0;  // first clock of the current run of periods
    bool gate_ = false;
    bool latched_ = false;
    std::uint16_t latch_ = 0;
    bool read_high_ = false;
};

}  // namespace platform
