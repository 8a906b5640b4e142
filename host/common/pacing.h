#pragma once
// Pacers: virtual time runs at most PACING_LEAD ahead of what the listener hears, measured on
// the audio device's queue when there is one, else on the host's steady clock; or no pacing.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio_sink.h"
#include "platform/pacer.h"

namespace host {

inline constexpr std::chrono::nanoseconds PACING_LEAD = std::chrono::milliseconds(28);
// Once past the lead, the pacer sleeps until the lead is this much less, in one sleep, and the
// program then runs this long at once: it wakes about sixty times a second; the device's queue
// still holds 12 ms, a device buffer (256 frames, 5.3 ms) and as much again for a wake-up that
// comes late on a busy host, whenever the device takes one; a key typed ends the sleep.
inline constexpr std::chrono::nanoseconds PACING_REFILL = std::chrono::milliseconds(16);
inline constexpr std::chrono::nanoseconds PACING_SLEEP = std::chrono::milliseconds(1);  // the least

// The lead on a device's queue: sleep once more than `lead` is queued, until `refill` less is.
struct PacingLead {
    std::chrono::nanoseconds lead = PACING_LEAD;
    std::chrono::nanoseconds refill = PACING_REFILL;
    std::chrono::nanoseconds device_buffer = std::chrono::microseconds(5333);  // what it takes at a time
};
// The lead for a device that takes `buffer_frames` at a time: what is left after a refill is
// a device buffer and a quarter of one again, for a wake-up that comes late, and at least 6 ms;
// the refill three buffers, from 6 to 16 ms. 256 frames give PACING_LEAD and PACING_REFILL; 64
// give 12 and 6 ms.
PacingLead pacing_lead_for(std::uint32_t buffer_frames);
// After the device finds its queue empty while sound plays the lead grows by this much; after a
// sleep that wakes with less than a device buffer, or than half of what the refill meant to
// leave, still queued (the host was slow to wake the program: a near miss), by as many steps as
// the wake-up was late. At most LEAD_GROWTHS steps; after LEAD_QUIET without either, it comes
// down a step.
inline constexpr std::chrono::nanoseconds LEAD_GROWTH = std::chrono::milliseconds(8);
inline constexpr int LEAD_GROWTHS = 4;
inline constexpr std::chrono::nanoseconds LEAD_QUIET = std::chrono::seconds(60);

// The host's monotonic time and sleep; tests pass a clock of their own so that nothing waits.
// A sleep may end early, when a key is typed: the pacer then lets the program run on. `note`,
// where given, hears the pacer's changes of lead in a line for the log.
struct PacingClock {
    std::function<std::chrono::nanoseconds()> now;
    std::function<void(std::chrono::nanoseconds)> sleep_for;
    std::function<void(const std::string&)> note = {};
};
PacingClock steady_pacing_clock();

// A pacer that also tells when the listener hears a moment of virtual time, so that what goes out
// beside the sound (a live MIDI port's notes) goes out as it is heard.
class HostPacer : public platform::Pacer {
public:
    // On the pacing clock (PacingClock::now), when virtual time `clocks` is heard, as far as the
    // pacer knows now: it may be past. Unpaced, virtual time itself.
    virtual std::chrono::nanoseconds heard_at(std::uint64_t clocks) const = 0;
};

// unpaced: never sleeps. Else paced on `sink`'s queue if it is paced_by_device, otherwise on
// the clock. `sink` must outlive the pacer.
std::unique_ptr<HostPacer> make_pacer(platform::AudioSink& sink, bool unpaced);
std::unique_ptr<HostPacer> make_pacer(platform::AudioSink& sink, bool unpaced, PacingClock clock, PacingLead lead = {});
// Paced on the clock alone, whatever plays.
std::unique_ptr<HostPacer> make_clock_pacer(PacingClock clock);

// Exact conversions between timer clocks and nanoseconds (rounded down).
std::chrono::nanoseconds clocks_to_duration(std::uint64_t clocks);
std::uint64_t duration_to_clocks(std::chrono::nanoseconds duration);

}  // namespace host
