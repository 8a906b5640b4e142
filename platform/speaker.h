#pragma once
// Port 61h (SystemControl) and the speaker cone: bit 0 gates timer channel 2, bit 1 is the speaker data.
// The cone is driven high while bit 1 is set and the timer's output is high.
#include <cstdint>
#include <vector>

#include "platform/audio_sink.h"
#include "platform/hardware.h"
#include "platform/timer.h"

namespace platform {

class Speaker {
public:
    Speaker(TimerChannel2& timer, AudioSink& sink) : timer_(timer), sink_(sink) {}

    std::uint8_t read_port61() const { return port61_; }
    void write_port61(std::uint8_t value, std::uint64_t now);
    // Tell the sink every change of the cone's level up to `now` (call before the timer changes).
    void sync(std::uint64_t now);
    bool level() const { return level_; }

    // Every change of the cone's level is also kept in `into`, until this is called with nullptr.
    void keep_changes(std::vector<SpeakerChange>* into) { kept_ = into; }
    // A change made again: a turn of a loop repeated (Pc::repeat_turn), at `t` after the last.
    void repeat_change(std::uint64_t t, bool level) { emit(t, level); }
    // Turns of a loop made again at once (AudioSink::repeated): `turn` holds changes of the
    // cone's level that end where it began, times from the turn's start.
    void repeat_turns(std::span<const SpeakerChange> turn, std::uint64_t first_clocks, std::uint64_t period_clocks,
                      std::uint64_t times)
    {
        if (!turn.empty() && times > 0) sink_.repeated(turn, first_clocks, period_clocks, times);
    }

private:
    bool level_at(std::uint64_t t) const { return (port61_ & SystemControl::SPEAKER_DATA) && timer_.output(t); }
    void emit(std::uint64_t t, bool level);

    TimerChannel2& timer_;
    AudioSink& sink_;
    std::uint8_t port61_ = 0;
    bool level_ = false;
    std::uint64_t synced_to_ = 0;
    std::vector<SpeakerChange>* kept_ = nullptr;
};

}  // namespace platform
