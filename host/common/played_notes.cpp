/*
 * Filters note messages into a bounded queue that one thread fills and another empties. Depending
 * on at_release_, a note is queued at its note-on with no length, or at its note-off with the time
 * held.
 */
#include "host/common/played_notes.h"

namespace host {

void PlayedNotes::message(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds at)
{
    if (bytes.size() < 3) return;
    const std::uint8_t kind = bytes[0] & 0xF0;
    const std::size_t channel = bytes[0] & 0x0F;
    const int note = bytes[1] & 0x7F;
    const int velocity = bytes[2] & 0x7F;
    const bool on = kind == 0x90 && velocity > 0;
    const bool off = kind == 0x80 || (kind == 0x90 && velocity == 0);
    if (!on && !off) return;
    Held& held = held_[channel * 128 + static_cast<std::size_t>(note)];
    if (!at_release_) {
        if (on) queue({note, velocity, {}});
        return;
    }
    if (on) {
        // A second note-on without a note-off between them restarts the timing and replaces the
        // velocity.
        held = {true, velocity, at};
        return;
    }
    if (!held.down) return;  // a note-off of a key pressed before the port was opened
    held.down = false;
    queue({note, held.velocity, at - held.since});
}

void PlayedNotes::queue(const PlayedNote& note)
{
    {
        const std::lock_guard lock(mutex_);
        if (queue_.size() >= LIMIT) return;
        queue_.push_back(note);
    }
    // Called after the lock is released, so that the callback may itself call take() or empty()
    // without deadlock.
    if (wake_) wake_();
}

std::optional<PlayedNote> PlayedNotes::take()
{
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    const PlayedNote note = queue_.front();
    queue_.pop_front();
    return note;
}

bool PlayedNotes::empty()
{
    const std::lock_guard lock(mutex_);
    return queue_.empty();
}

}  // namespace host
