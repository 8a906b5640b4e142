#pragma once
// The notes of a rendered roll as a listener's tools find them in the sound, apart from the
// program's own record: the speaker's rises taken in order, so many to each note as the event
// decoder says it pulses (a count, no timing).
#include <cstdint>
#include <string>
#include <vector>

#include "core/startup.h"
#include "files/roll_codec.h"
#include "platform/audio_sink.h"
#include "roll/event_decoder.h"
#include "tests/harness.h"

namespace velmaro::test {

struct HeardNote {
    double start_clocks = 0;  // its first pulse's rise
    double end_clocks = 0;    // one period after its last pulse's rise
    std::uint32_t period_clocks = 0;
    int level = 0;  // the dynamics level it was played at
};

// Rises (in timer clocks) shared out among the notes that playback plays of a roll, each
// `periods + 1` of them; within a note they must come one divisor apart, give or take
// `tolerance_clocks`. An audio sink too, for sound too long to keep.
class HeardNotes final : public platform::AudioSink {
public:
    HeardNotes(const DecodedRoll& roll, const Transposition& transposition, double tolerance_clocks = 0)
        : tolerance_(tolerance_clocks)
    {
        ProgramState s;
        set_timer_clock(s, NOMINAL_CALIBRATION);
        build_tone_table(s);
        const SoundContext context{&s.ToneTable, s.timer_clock, loaded_tempo(roll.header.tempo)};
        PlaySettings settings;
        for (std::size_t i = playback_plays_first_event(roll.events.front()) ? 0 : 1; i < roll.events.size(); ++i) {
            const DecodedEvent d = decode_event(roll.events[i], transposition, context, settings);
            if (d.rest) continue;
            expected_.push_back(
                {i, d.sound.divisor ? d.sound.divisor : 65536u, static_cast<std::uint32_t>(d.sound.periods) + 1,
                 d.dynamics_level});
        }
    }

    void rise(double at_clocks)
    {
        if (!error_.empty()) return;
        if (notes_.size() == expected_.size()) {
            error_ = "more pulses than the roll's notes";
            return;
        }
        const Expected& e = expected_[notes_.size()];
        if (pulses_ == 0) {
            first_ = at_clocks;
        } else {
            const double step = at_clocks - last_;
            if (step < e.period - tolerance_ || step > e.period + tolerance_) {
                error_ = "event " + std::to_string(e.event + 1) + "'s pulses come " + std::to_string(step) +
                         " clocks apart, not " + std::to_string(e.period);
                return;
            }
        }
        last_ = at_clocks;
        if (++pulses_ == e.pulses) {
            notes_.push_back({first_, at_clocks + e.period, e.period, e.level});
            pulses_ = 0;
        }
    }
    // The notes, or none and error() when the rises did not make them all.
    std::vector<HeardNote> notes()
    {
        if (error_.empty() && notes_.size() < expected_.size())
            error_ = "the sound ends inside event " + std::to_string(expected_[notes_.size()].event + 1);
        return error_.empty() ? notes_ : std::vector<HeardNote>{};
    }
    const std::string& error() const { return error_; }

    void speaker(std::uint64_t at_clocks, bool high) override
    {
        if (high) rise(static_cast<double>(at_clocks));
    }
    void render_to(std::uint64_t) override {}
    double queued_seconds() const override { return 0; }
    bool paced_by_device() const override { return false; }
    void finish(std::uint64_t) override {}

private:
    struct Expected {
        std::size_t event;
        std::uint32_t period;
        std::uint32_t pulses;
        int level;
    };
    std::vector<Expected> expected_;
    std::vector<HeardNote> notes_;
    double tolerance_ = 0;
    double first_ = 0, last_ = 0;
    std::uint32_t pulses_ = 0;
    std::string error_;
};

// The same for rises already found.
inline std::vector<HeardNote> group_rises(const std::vector<double>& rises, const DecodedRoll& roll,
                                          const Transposition& transposition, double tolerance_clocks,
                                          std::string& error)
{
    HeardNotes heard(roll, transposition, tolerance_clocks);
    for (double r : rises) heard.rise(r);
    auto notes = heard.notes();
    error = heard.error();
    return notes;
}

// The times of the rises among `changes`.
inline std::vector<double> rises_of(const std::vector<LevelChange>& changes)
{
    std::vector<double> rises;
    for (const LevelChange& c : changes)
        if (c.high) rises.push_back(static_cast<double>(c.at));
    return rises;
}

}  // namespace velmaro::test
