#include "host/common/pacing.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/clock.h"

namespace host {

using platform::AudioSink;
using platform::Pacer;
using platform::TIMER_HZ;

namespace {

using std::chrono::nanoseconds;

constexpr std::uint64_t NANOS_PER_SECOND = 1'000'000'000;
// When real time has got this far ahead of virtual time (the host was busy or suspended), the
// debt is forgiven instead of racing through it.
constexpr nanoseconds FALL_BEHIND_LIMIT = std::chrono::milliseconds(100);

class UnpacedPacer final : public Pacer {
public:
    void pace(std::uint64_t) override {}
    std::uint64_t resync(std::uint64_t now_clocks) override { return now_clocks; }
};

// The device's queue is the clock: while the program waited for a key the queue ran dry, and
// sound resumes at once, so there is nothing to catch up.
class DevicePacer final : public Pacer {
public:
    DevicePacer(AudioSink& sink, PacingClock clock) : sink_(sink), clock_(std::move(clock)) {}

    void pace(std::uint64_t) override
    {
        // One sleep for what the device will take meanwhile, down to the lead less the refill;
        // a device that takes its queue in chunks may still be over the lead then, and the
        // next service sleeps again. A stalled device costs one such sleep per service.
        const double queued = sink_.queued_seconds();
        const std::chrono::duration<double> lead = PACING_LEAD;
        if (queued <= lead.count()) return;
        const auto excess = std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(queued) - lead);
        clock_.sleep_for(std::max(excess + PACING_REFILL, PACING_SLEEP));
    }
    std::uint64_t resync(std::uint64_t now_clocks) override { return now_clocks; }

private:
    AudioSink& sink_;
    PacingClock clock_;
};

// Virtual time against the host's steady clock, from an anchor pair (real, virtual).
class ClockPacer final : public Pacer {
public:
    explicit ClockPacer(PacingClock clock) : clock_(std::move(clock)) {}

    void pace(std::uint64_t now_clocks) override
    {
        const nanoseconds real = clock_.now();
        if (!anchored_ || ahead(now_clocks, real) < -FALL_BEHIND_LIMIT) {
            anchor(now_clocks, real);
            return;
        }
        // Past the lead: sleep until the lead is PACING_REFILL less. A sleep that ends early (a
        // key typed) lets the program take it at once; the next service sleeps the rest.
        if (ahead(now_clocks, real) <= PACING_LEAD) return;
        constexpr nanoseconds low = PACING_LEAD - PACING_REFILL;
        clock_.sleep_for(std::max(ahead(now_clocks, real) - low, PACING_SLEEP));
    }

    std::uint64_t resync(std::uint64_t now_clocks) override
    {
        const nanoseconds real = clock_.now();
        if (!anchored_) {
            anchor(now_clocks, real);
            return now_clocks;
        }
        const nanoseconds elapsed = std::max(real - real_origin_, nanoseconds{0});
        return std::max(now_clocks, virtual_origin_ + duration_to_clocks(elapsed));
    }

private:
    void anchor(std::uint64_t now_clocks, nanoseconds real)
    {
        anchored_ = true;
        virtual_origin_ = now_clocks;
        real_origin_ = real;
    }

    // How far virtual time is ahead of real time (negative when behind).
    nanoseconds ahead(std::uint64_t now_clocks, nanoseconds real) const
    {
        const nanoseconds real_elapsed = real - real_origin_;
        if (now_clocks >= virtual_origin_) return clocks_to_duration(now_clocks - virtual_origin_) - real_elapsed;
        return -clocks_to_duration(virtual_origin_ - now_clocks) - real_elapsed;
    }

    PacingClock clock_;
    bool anchored_ = false;
    std::uint64_t virtual_origin_ = 0;
    nanoseconds real_origin_{0};
};

}  // namespace

std::chrono::nanoseconds clocks_to_duration(std::uint64_t clocks)
{
    const std::uint64_t whole = clocks / TIMER_HZ;
    const std::uint64_t part = clocks % TIMER_HZ;
    return nanoseconds(static_cast<nanoseconds::rep>(whole * NANOS_PER_SECOND + part * NANOS_PER_SECOND / TIMER_HZ));
}

std::uint64_t duration_to_clocks(std::chrono::nanoseconds duration)
{
    if (duration.count() <= 0) return 0;
    const auto nanos = static_cast<std::uint64_t>(duration.count());
    return nanos / NANOS_PER_SECOND * TIMER_HZ + nanos % NANOS_PER_SECOND * TIMER_HZ / NANOS_PER_SECOND;
}

PacingClock steady_pacing_clock()
{
    return {
        [] { return std::chrono::duration_cast<nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()); },
        [](nanoseconds duration) { std::this_thread::sleep_for(duration); },
    };
}

std::unique_ptr<Pacer> make_pacer(AudioSink& sink, bool unpaced, PacingClock clock)
{
    if (unpaced) return std::make_unique<UnpacedPacer>();
    if (sink.paced_by_device()) return std::make_unique<DevicePacer>(sink, std::move(clock));
    return std::make_unique<ClockPacer>(std::move(clock));
}

std::unique_ptr<Pacer> make_clock_pacer(PacingClock clock) { return std::make_unique<ClockPacer>(std::move(clock)); }

std::unique_ptr<Pacer> make_pacer(AudioSink& sink, bool unpaced)
{
    return make_pacer(sink, unpaced, steady_pacing_clock());
}

}  // namespace host
