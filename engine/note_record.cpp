#include "engine/note_record.h"

namespace engine {

void NoteRecorder::speaker(std::uint64_t at_clocks, bool high)
{
    if (high && timer_) rise(at_clocks);
    if (next_) next_->speaker(at_clocks, high);
}

void NoteRecorder::repeated(std::span<const platform::SpeakerChange> turn, std::uint64_t first_clocks,
                            std::uint64_t period_clocks, std::uint64_t times)
{
    // A note's pulses again and again, one rise a turn: the note goes on, every one of them a
    // period after the last.
    std::size_t rises = 0;
    std::uint64_t rise_at = 0;
    for (const platform::SpeakerChange& c : turn)
        if (c.high) {
            ++rises;
            rise_at = c.at_clocks;
        }
    if (!timer_ || rises != 1 || period_clocks != timer_->reload()) {
        AudioSink::repeated(turn, first_clocks, period_clocks, times);
        return;
    }
    rise(first_clocks + rise_at);  // a note of this period, begun or gone on with
    SoundedNote& last = notes_.back();
    last_rise_ = first_clocks + rise_at + (times - 1) * period_clocks;
    last.pulses += static_cast<std::uint32_t>(times - 1);
    last.end_clocks = last_rise_ + period_clocks;
    if (next_) next_->repeated(turn, first_clocks, period_clocks, times);
}

void NoteRecorder::render_to(std::uint64_t clocks)
{
    // A rise at the end of the last period would go on with the note: past it, none can.
    if (sounding_ && clocks > notes_.back().end_clocks) end_sounding();
    if (next_) next_->render_to(clocks);
}

void NoteRecorder::waiting(std::uint64_t clocks)
{
    end_sounding();
    if (next_) next_->waiting(clocks);
}

void NoteRecorder::finish(std::uint64_t clocks)
{
    end_sounding();
    if (next_) next_->finish(clocks);
}

void NoteRecorder::end_sounding()
{
    if (!sounding_) return;
    sounding_ = false;
    if (watcher_) watcher_->note_ended(notes_.back());
}

void NoteRecorder::rise(std::uint64_t at_clocks)
{
    // The speaker tells of a change before the timer changes, so the reload is the pulse's own.
    const std::uint32_t period = timer_->reload();
    if (!notes_.empty()) {
        SoundedNote& last = notes_.back();
        // The program's pulse loop begins every pulse of a note the same number of clocks after
        // its reload; the next note begins after the last period and the program's own work,
        // never exactly one period on.
        if (period == last.period_clocks && at_clocks == last_rise_ + period) {
            ++last.pulses;
            last.end_clocks = at_clocks + period;
            last_rise_ = at_clocks;
            return;
        }
    }
    end_sounding();
    if (watcher_) notes_.clear();
    notes_.push_back({at_clocks, at_clocks + period, period, 1});
    last_rise_ = at_clocks;
    sounding_ = true;
    if (watcher_) watcher_->note_began(notes_.back());
}

void PlaybackLog::keyboard_looked(const velmaro::ProgramState& state, const platform::TimerChannel2& timer)
{
    if (state.mode != velmaro::Mode::Playback) {
        playing_ = false;
        return;
    }
    // Playback has made another event current since the look before and played it: the
    // timer's periods are still its own.
    const std::int64_t current = position_of(state, state.current_event);
    if (playing_ && current != current_ && current != NO_EVENT) events_.push_back({current, timer.run_start()});
    playing_ = true;
    current_ = current;
}

std::int64_t PlaybackLog::position_of(const velmaro::ProgramState& state, const velmaro::RollEvent* wanted)
{
    if (!wanted || wanted == &state.roll_head) return NO_EVENT;
    if (known_event_) {
        std::int64_t position = known_position_;
        for (const velmaro::RollEvent* e = known_event_; e; e = e->next, ++position) {
            if (e == wanted) {
                known_event_ = e;
                known_position_ = position;
                return position;
            }
        }
    }
    std::int64_t position = 0;
    for (const velmaro::RollEvent* e = state.first_event(); e; e = e->next, ++position) {
        if (e == wanted) {
            known_event_ = e;
            known_position_ = position;
            return position;
        }
    }
    return NO_EVENT;
}

}  // namespace engine
