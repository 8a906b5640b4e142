/*
 * Starts a roll with placeholder texts and, at the end, returns its linked events to the pool.
 */
#include "base/program.h"

#include "base/roll_texts.h"

namespace velmaro {

Program::Program(platform::Pc& machine, std::size_t event_limit) : pc(machine), events(event_limit)
{
    state.composer = UNKNOWN_COMPOSER;
    state.date = UNKNOWN_DATE;
}

Program::~Program()
{
    RollEvent* e = state.first_event();
    while (e) {
        // Read first, since release deletes e.
        RollEvent* next = e->next;
        events.release(e);
        e = next;
    }
}

}  // namespace velmaro
