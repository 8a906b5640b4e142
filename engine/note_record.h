#pragma once
// The record of a run: when each note the program sounds begins and ends, read off the speaker,
// and when playback takes up each roll event. Every command that says when a note sounds (info,
// midi, plot) reads this record of the program's own run, never an estimate beside it.
#include <cstdint>
#include <vector>

#include "base/program.h"
#include "platform/audio_sink.h"
#include "platform/timer.h"

namespace engine {

// A note as the speaker sounds it: a run of pulses whose rises come one period of timer
// channel 2 apart; a rise after any other interval, or at another period, begins the next note.
struct SoundedNote {
    std::uint64_t start_clocks = 0;   // its first pulse rises
    std::uint64_t end_clocks = 0;     // its last period ends, one period after its last pulse rose
    std::uint32_t period_clocks = 0;  // timer channel 2's reload while it sounds
    std::uint32_t pulses = 0;
};

// Told of each note as the speaker sounds it, while it sounds (a live port's view of the notes).
class NoteWatcher {
public:
    virtual ~NoteWatcher() = default;
    // Its first pulse has risen.
    virtual void note_began(const SoundedNote& note) = 0;
    // No pulse of it can come any more (virtual time has passed its end, the next note has begun,
    // the PC waits for a key, or the run has ended): `note` as it sounded, to its end.
    virtual void note_ended(const SoundedNote& note) = 0;
};

// An audio sink in front of another: every level change goes on to `next` (if any), and once
// started, every rise is sorted into the notes. With a watcher, only the note sounding is kept
// (a live run may sound notes for hours), and the watcher is told of each as it begins and ends.
class NoteRecorder final : public platform::AudioSink {
public:
    explicit NoteRecorder(platform::AudioSink* next, NoteWatcher* watcher = nullptr) : next_(next), watcher_(watcher) {}
    NoteRecorder(const NoteRecorder&) = delete;
    NoteRecorder& operator=(const NoteRecorder&) = delete;

    // Records from now on, each pulse's period read from `timer`.
    void start(const platform::TimerChannel2& timer) { timer_ = &timer; }
    // The notes so far, in order; the last may still be sounding (until its end_clocks).
    const std::vector<SoundedNote>& notes() const { return notes_; }
    std::vector<SoundedNote> take_notes() { return std::move(notes_); }

    void speaker(std::uint64_t at_clocks, bool high) override;
    void repeated(std::span<const platform::SpeakerChange> turn, std::uint64_t first_clocks,
                  std::uint64_t period_clocks, std::uint64_t times) override;
    void render_to(std::uint64_t clocks) override;
    double queued_seconds() const override { return next_ ? next_->queued_seconds() : 0.0; }
    bool paced_by_device() const override { return next_ && next_->paced_by_device(); }
    void waiting(std::uint64_t clocks) override;
    void finish(std::uint64_t clocks) override;
    std::uint64_t underruns() const override { return next_ ? next_->underruns() : 0; }

private:
    void rise(std::uint64_t at_clocks);
    void end_sounding();

    platform::AudioSink* next_ = nullptr;
    NoteWatcher* watcher_ = nullptr;
    const platform::TimerChannel2* timer_ = nullptr;
    std::vector<SoundedNote> notes_;
    std::uint64_t last_rise_ = 0;
    bool sounding_ = false;  // the last note may still go on (its watcher not yet told it ended)
};

inline constexpr std::int64_t NO_EVENT = -1;

// A roll event as playback plays it: every note and rest begins by setting timer channel 2's
// divisor, which starts the timer's periods; a rest is then so many of them.
struct TakenEvent {
    std::int64_t event = NO_EVENT;  // its place in the roll, 0 being the first
    std::uint64_t at_clocks = 0;    // its periods' first clock
};

// Fed at each look at the keyboard during a run (a key source sees them all: playback looks
// before each event, as a key stops it) with the program's state and the timer: which event was
// played since the look before, and when its periods began. The roll must stay as it is
// meanwhile (a command's run: load, then play).
class PlaybackLog {
public:
    void keyboard_looked(const velmaro::ProgramState& state, const platform::TimerChannel2& timer);
    const std::vector<TakenEvent>& events() const { return events_; }
    std::vector<TakenEvent> take_events() { return std::move(events_); }

private:
    std::int64_t position_of(const velmaro::ProgramState& state, const velmaro::RollEvent* wanted);

    std::vector<TakenEvent> events_;
    bool playing_ = false;
    std::int64_t current_ = NO_EVENT;
    // The event found last and its place: playback moves on one event at a time, so the next is
    // found a link or two further.
    const velmaro::RollEvent* known_event_ = nullptr;
    std::int64_t known_position_ = NO_EVENT;
};

}  // namespace engine
