/*
 * Creates events on the heap and counts those outstanding.
 */
#include "base/roll_event.h"

#include <new>

namespace velmaro {

RollEvent* EventPool::allocate()
{
    if (in_use_ >= limit_) return nullptr;
    auto* event = new (std::nothrow) RollEvent{};
    // A failed allocation takes no place under the limit.
    if (event) ++in_use_;
    return event;
}

void EventPool::release(RollEvent* event)
{
    if (!event) return;
    delete event;
    --in_use_;
}

}  // namespace velmaro
