#pragma once
// One note or rest of a roll, and the bounded store that every event comes from.
#include <cstddef>
#include <cstdint>

namespace velmaro {

struct RollEvent {
    std::uint8_t note_char = 0;  // a note key, or a blank for a rest
    std::uint8_t dynamics_char = 0;
    std::uint8_t time_char = 0;
    std::uint8_t octave_char = 0;
    RollEvent* next = nullptr;
    RollEvent* previous = nullptr;
};

// Allocates events one by one, up to a limit, so that running out of memory is real and testable.
class EventPool {
public:
    static constexpr std::size_t DEFAULT_LIMIT = 1000000;

    explicit EventPool(std::size_t limit = DEFAULT_LIMIT) : limit_(limit) {}
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;

    RollEvent* allocate();           // nullptr when the limit is reached
    void release(RollEvent* event);  // nullptr is ignored
    std::size_t in_use() const { return in_use_; }
    std::size_t limit() const { return limit_; }

private:
    std::size_t limit_;
    std::size_t in_use_ = 0;
};

}  // namespace velmaro
