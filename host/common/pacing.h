#pragma once
// Pacers: virtual time runs at most PACING_LEAD ahead of what the listener hears, measured on
// the audio device's queue when there is one, else on the host's steady clock; or no pacing.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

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

// The host's monotonic time and sleep; tests pass a clock of their own so that nothing waits.
// A sleep may end early, when a key is typed: the pacer then lets the program run on.
struct PacingClock {
    std::function<std::chrono::nanoseconds()> now;
    std::function<void(std::chrono::nanoseconds)> sleep_for;
};
PacingClock steady_pacing_clock();

// unpaced: never sleeps. Else paced on `sink`'s queue if it is paced_by_device, otherwise on
// the clock. `sink` must outlive the pacer.
std::unique_ptr<platform::Pacer> make_pacer(platform::AudioSink& sink, bool unpaced);
std::unique_ptr<platform::Pacer> make_pacer(platform::AudioSink& sink, bool unpaced, PacingClock clock);
// Paced on the clock alone, whatever plays.
std::unique_ptr<platform::Pacer> make_clock_pacer(PacingClock clock);

// Exact conversions between timer clocks and nanoseconds (rounded down).
std::chrono::nanoseconds clocks_to_duration(std::uint64_t clocks);
std::uint64_t duration_to_clocks(std::chrono::nanoseconds duration);

}  // namespace host
