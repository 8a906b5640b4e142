#pragma once
// Port: where the speaker's sound goes (an audio device, a sound file, or nowhere).
#include <cstdint>
#include <span>

namespace platform {

struct SpeakerChange {
    std::uint64_t at_clocks = 0;
    bool high = false;
};

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // The speaker cone's level changed at virtual time `at_clocks` (calls come in time order).
    virtual void speaker(std::uint64_t at_clocks, bool high) = 0;
    // The same changes over and over: `turn` (times from its start) `times` times, the k-th
    // (from 0) starting at `first_clocks` + k `period_clocks`; all of them before the next
    // render_to(). The same as a speaker() call for each, which is what it does unless a sink
    // can take them at once.
    virtual void repeated(std::span<const SpeakerChange> turn, std::uint64_t first_clocks, std::uint64_t period_clocks,
                          std::uint64_t times)
    {
        for (std::uint64_t k = 0; k < times; ++k)
            for (const SpeakerChange& c : turn) speaker(first_clocks + k * period_clocks + c.at_clocks, c.high);
    }
    // Render and hand over all sound up to virtual time `clocks`.
    virtual void render_to(std::uint64_t clocks) = 0;
    // Seconds handed to a device but not yet heard; 0 for files and none.
    virtual double queued_seconds() const = 0;
    // True when the device's queue paces the program (the audio clock is the master).
    virtual bool paced_by_device() const = 0;
    // The PC waits for a key from virtual time `clocks` on (all sound up to it handed over): the
    // speaker changes no more until one comes, and virtual time may then jump ahead.
    virtual void waiting(std::uint64_t clocks) { (void)clocks; }
    // End of the run at virtual time `clocks`: render exactly up to it and close.
    virtual void finish(std::uint64_t clocks) = 0;
    // How often a device's queue ran dry while sound was playing (0 where there is no device).
    virtual std::uint64_t underruns() const { return 0; }
};

}  // namespace platform
