#include "host/common/pacing.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "host/common/renderer.h"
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

// The moment of the pacing clock at which virtual time `clocks` is heard, given that virtual
// time `origin_clocks` is heard at `origin`.
nanoseconds heard(std::uint64_t clocks, std::uint64_t origin_clocks, nanoseconds origin)
{
    if (clocks >= origin_clocks) return origin + clocks_to_duration(clocks - origin_clocks);
    return origin - clocks_to_duration(origin_clocks - clocks);
}

class UnpacedPacer final : public HostPacer {
public:
    void pace(std::uint64_t) override {}
    std::uint64_t resync(std::uint64_t now_clocks) override { return now_clocks; }
    nanoseconds heard_at(std::uint64_t clocks) const override { return clocks_to_duration(clocks); }
};

// How a device's queue tells when a moment is heard: a queue is taken in the device's buffers, a
// few milliseconds at a time, so each look is a little late or early; the looks are averaged,
// unless one is this far off (the queue ran dry, the device stalled) and starts afresh.
constexpr nanoseconds HEARD_RESET = std::chrono::milliseconds(15);
constexpr int HEARD_AVERAGE = 16;

// The device's queue is the clock: while the program waited for a key the queue ran dry, and
// sound resumes at once, so there is nothing to catch up. The lead grows when the device has run
// dry mid-sound, and comes back down after a quiet minute.
class DevicePacer final : public HostPacer {
public:
    DevicePacer(AudioSink& sink, PacingClock clock, PacingLead lead)
        : sink_(sink), clock_(std::move(clock)), lead_(lead), underruns_(sink.underruns())
    {}

    void pace(std::uint64_t now_clocks) override
    {
        if (sink_.underruns() != underruns_) grow(sink_.underruns() - underruns_, RAN_DRY);
        if (grown_ > 0 && (++calls_ & QUIET_LOOK_MASK) == 0) come_down();
        // One sleep for what the device will take meanwhile, down to the lead less the refill;
        // a device that takes its queue in chunks may still be over the lead then, and the
        // next service sleeps again. A stalled device costs one such sleep per service.
        const double queued = sink_.queued_seconds();
        look(now_clocks, queued, false);
        const std::chrono::duration<double> lead = lead_.lead + grown_ * LEAD_GROWTH;
        if (queued <= lead.count()) return;
        const auto excess = std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(queued) - lead);
        clock_.sleep_for(std::max(excess + lead_.refill, PACING_SLEEP));
        // Woken so late that less than a device buffer, or than half of what should be left, is
        // left: grow by as much as the wake-up was late, so that as late a one leaves half.
        const std::chrono::duration<double> left(sink_.queued_seconds());
        const std::chrono::duration<double> meant = lead - std::chrono::duration<double>(lead_.refill);
        if (left < std::max<std::chrono::duration<double>>(lead_.device_buffer, meant / 2)) {
            const std::chrono::duration<double> late = meant - left;
            grow(static_cast<std::uint64_t>(std::ceil(late / std::chrono::duration<double>(LEAD_GROWTH))), NEAR_MISS);
        }
    }
    std::uint64_t resync(std::uint64_t now_clocks) override
    {
        look(now_clocks, sink_.queued_seconds(), true);
        return now_clocks;
    }
    nanoseconds heard_at(std::uint64_t clocks) const override { return heard(clocks, 0, zero_heard_); }

private:
    // The clock is looked at for a quiet minute only about once a second of sound.
    static constexpr std::uint64_t QUIET_LOOK_MASK = 1023;

    static constexpr const char* RAN_DRY = "the device ran dry while sound played: the lead grows to ";
    static constexpr const char* NEAR_MISS = "woken late, the device's queue nearly dry: the lead grows to ";

    // A step for each time, up to the most; the quiet minute starts again.
    void grow(std::uint64_t times, const char* why)
    {
        times = std::max<std::uint64_t>(times, 1);
        underruns_ = sink_.underruns();
        changed_at_ = clock_.now();
        if (grown_ == LEAD_GROWTHS) return;
        grown_ = static_cast<int>(std::min<std::uint64_t>(LEAD_GROWTHS, static_cast<std::uint64_t>(grown_) + times));
        tell(why);
    }
    void come_down()
    {
        const nanoseconds now = clock_.now();
        while (grown_ > 0 && now - changed_at_ >= LEAD_QUIET) {
            --grown_;
            changed_at_ += LEAD_QUIET;
            tell("a quiet minute: the lead comes down to ");
        }
    }
    void tell(const std::string& what) const
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(lead_.lead + grown_ * LEAD_GROWTH);
        if (clock_.note) clock_.note(what + std::to_string(ms.count()) + " ms");
    }
    // The sound up to `now_clocks` is all queued: its end is heard once the queue has played.
    void look(std::uint64_t now_clocks, double queued, bool afresh)
    {
        const nanoseconds end =
            clock_.now() + std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(queued));
        const nanoseconds zero = heard(0, now_clocks, end);
        if (afresh || !looked_ || std::chrono::abs(zero - zero_heard_) > HEARD_RESET)
            zero_heard_ = zero;
        else
            zero_heard_ += (zero - zero_heard_) / HEARD_AVERAGE;
        looked_ = true;
    }

    AudioSink& sink_;
    PacingClock clock_;
    PacingLead lead_;
    std::uint64_t underruns_ = 0;  // as the sink last counted them
    int grown_ = 0;                // steps of LEAD_GROWTH over the lead
    nanoseconds changed_at_{0};
    std::uint64_t calls_ = 0;
    bool looked_ = false;
    nanoseconds zero_heard_{0};  // when virtual time 0 would be heard
};

// Virtual time against the host's steady clock, from an anchor pair (real, virtual).
class ClockPacer final : public HostPacer {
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
    nanoseconds heard_at(std::uint64_t clocks) const override
    {
        return anchored_ ? heard(clocks, virtual_origin_, real_origin_) : clock_.now();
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

PacingLead pacing_lead_for(std::uint32_t buffer_frames)
{
    using std::chrono::milliseconds;
    const nanoseconds buffer(std::uint64_t{buffer_frames} * NANOS_PER_SECOND / SAMPLE_RATE_HZ);
    const nanoseconds left = std::max<nanoseconds>(buffer * 9 / 4, milliseconds(6));
    const nanoseconds refill = std::clamp<nanoseconds>(buffer * 3, milliseconds(6), milliseconds(16));
    // Rounded to whole milliseconds, as the lead is told.
    const auto whole = [](nanoseconds d) { return std::chrono::round<milliseconds>(d); };
    return {whole(left + refill), whole(refill), buffer};
}

std::unique_ptr<HostPacer> make_pacer(AudioSink& sink, bool unpaced, PacingClock clock, PacingLead lead)
{
    if (unpaced) return std::make_unique<UnpacedPacer>();
    if (sink.paced_by_device()) return std::make_unique<DevicePacer>(sink, std::move(clock), lead);
    return std::make_unique<ClockPacer>(std::move(clock));
}

std::unique_ptr<HostPacer> make_clock_pacer(PacingClock clock)
{
    return std::make_unique<ClockPacer>(std::move(clock));
}

std::unique_ptr<HostPacer> make_pacer(AudioSink& sink, bool unpaced)
{
    return make_pacer(sink, unpaced, steady_pacing_clock());
}

}  // namespace host
