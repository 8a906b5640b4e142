/*
 * Turns timer output and the speaker data bit into time-ordered cone level changes, worked out
 * only when a sync or port write catches up.
 */
#include "platform/speaker.h"

namespace platform {

void Speaker::emit(std::uint64_t t, bool level)
{
    if (level == level_) return;
    level_ = level;
    if (kept_) kept_->push_back({t, level});
    sink_.speaker(t, level);
}

void Speaker::sync(std::uint64_t now)
{
    // With bit 1 clear the timer's own edges never reach the cone.
    if (port61_ & SystemControl::SPEAKER_DATA) {
        std::uint64_t t = synced_to_;
        while (true) {
            const std::uint64_t edge = timer_.next_output_change(t);
            if (edge > now) break;
            emit(edge, level_at(edge));
            t = edge;
        }
    }
    // Moves on even with bit 1 clear, so setting it later doesn't replay old edges.
    synced_to_ = now;
}

void Speaker::write_port61(std::uint8_t value, std::uint64_t now)
{
    // Past edges must be emitted under the old port value and gate, before either changes.
    sync(now);
    port61_ = value;
    timer_.set_gate((value & SystemControl::TIMER2_GATE) != 0, now);
    emit(now, level_at(now));
}

}  // namespace platform
