/*
 * Builds, extends, frees and checks the roll, a doubly linked list that hangs from roll_head.
 * roll_head belongs to the program state, while the events come from a pool and must be released
 * to it. current_event is the place after which the next note is linked. start_record empties the
 * roll, asks for the key and creates the start event; from then on record_event appends what is
 * played.
 */
#include "roll/record.h"

#include "roll/key_prompt.h"
#include "base/roll_texts.h"
#include "screen/messages.h"
#include "screen/primitives.h"
#include "screen/roll_line.h"
#include "screen/roll_window.h"

namespace velmaro {

void free_roll(Program& p)
{
    ProgramState& s = p.state;
    RollEvent* e = s.first_event();
    while (e) {
        // The next link is read before release, as the event may not be used afterwards.
        RollEvent* next = e->next;
        p.events.release(e);
        e = next;
    }
    s.first_event() = nullptr;
    // The cursor must not keep pointing at a released event.
    s.current_event = &s.roll_head;
}

// Links an event after `after`, in the middle or at the end, and leaves its keys for the caller to
// fill in. If the pool is exhausted it returns null and the list is unchanged.
RollEvent* link_new_event(Program& p, RollEvent* after)
{
    RollEvent* e = p.events.allocate();
    if (!e) return nullptr;
    e->previous = after;
    e->next = after->next;
    if (after->next) after->next->previous = e;
    after->next = e;
    return e;
}

// Returns 1 when the user keeps the roll and the caller must stop, 0 when there is no roll any
// more. An answer other than Y keeps it.
int discard_roll(Program& p)
{
    ProgramState& s = p.state;
    if (s.first_event()) {
        const TextEntry answer(p);
        beep_message(p, " Discard Roll? ", 11, 14);
        if (to_upper(confirm_exit(p, read_key(p))) != 'Y') {
            set_mode(p, Mode::Idle);
            return 1;
        }
    }
    free_roll(p);
    s.roll_name = nullptr;
    roll_clear(p);
    clear_roll_line(p);
    return 0;
}

int start_record(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    if (key != KEY_F3) return 0;
    set_mode(p, Mode::Record);
    if (discard_roll(p)) return 1;
    // The old roll is already gone at this point, so giving up at the prompt leaves the program
    // without a roll.
    const int go_on = ask_key(p);
    put_text(p, "               ", ATTR_NORMAL, 13, 0);
    if (!go_on) return 1;
    // The assignment below replaces the links as well as the keys, so it has to name roll_head as
    // previous again; next can be null because the roll was just emptied. The blank note makes
    // this event a rest.
    RollEvent* start = link_new_event(p, &s.roll_head);
    if (!start) {  // no half-made roll: the program stays without one
        show_error(p, " No Space! ", s.key_row, s.key_column);
        return 1;
    }
    *start = RollEvent{' ', ';', 'C', 'F', nullptr, &s.roll_head};
    s.current_event = start;
    s.roll_name = UNNAMED_ROLL;
    s.composer = UNKNOWN_COMPOSER;
    s.date = UNKNOWN_DATE;
    roll_show_title(p);
    put_text(p, "Roll: ", ATTR_NORMAL, ROLL_LINE_ROW, 0);
    put_text(p, UNNAMED_ROLL, ATTR_NORMAL, ROLL_LINE_ROW, ROLL_NAME_COLUMN);
    return 1;
}

// Copies the keys last used into a new event after the cursor and moves the cursor to it. Without
// a cursor it returns false, just as when the pool is full.
bool store_played_note(Program& p)
{
    ProgramState& s = p.state;
    RollEvent* e = s.current_event ? link_new_event(p, s.current_event) : nullptr;
    if (!e) return false;
    s.current_event = e;
    e->note_char = s.last_note_key;
    e->dynamics_char = s.last_dynamics_key;
    e->time_char = s.last_time_key;
    e->octave_char = s.last_octave_key;
    mark_roll_changed(p);
    return true;
}

int record_event(Program& p)
{
    ProgramState& s = p.state;
    if (s.mode != Mode::Record) return 0;
    // A note that could not be stored still counts as handled, so the result is 1 either way.
    if (!store_played_note(p)) show_error(p, " No Space! ", s.key_row, s.key_column);
    return 1;
}

// Walks the list, so the start event is counted and roll_head is not.
int roll_length(const ProgramState& s)
{
    int n = 0;
    for (const RollEvent* e = s.first_event(); e; e = e->next) ++n;
    return n;
}

// Returns the first broken rule as text, or an empty string if the links are consistent.
std::string check_roll_links(const Program& p)
{
    const ProgramState& s = p.state;
    if (s.roll_head.previous) return "roll_head.previous is set";
    const RollEvent& head = s.roll_head;
    if (head.note_char || head.dynamics_char || head.time_char || head.octave_char)
        return "roll_head's keys were written";
    // No cursor at all only before the first roll of the run.
    if (!s.current_event && s.first_event()) return "current_event is none while a roll exists";
    // A cursor that is null or on roll_head is never met in the walk below, so it is accepted
    // beforehand.
    bool cursor_found = s.current_event == nullptr || s.current_event == &s.roll_head;
    std::size_t count = 0;
    const RollEvent* before = &s.roll_head;
    for (const RollEvent* e = s.first_event(); e; before = e, e = e->next) {
        // Bounds the walk: with 5 events in use, reaching a sixth ends it, so a cycle cannot loop
        // forever. It also keeps the subtraction after the loop from going below zero.
        if (++count > p.events.in_use()) return "more events linked than allocated (a cycle?)";
        if (e->previous != before) return "event " + std::to_string(count) + ": previous does not point back";
        if (e == s.current_event) cursor_found = true;
    }
    if (count != p.events.in_use())
        return std::to_string(p.events.in_use() - count) + " events allocated but not linked";
    if (!cursor_found) return "current_event is not in the roll";
    return {};
}

}  // namespace velmaro
