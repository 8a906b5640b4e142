/*
 * Carries out the edit commands by moving current_event along the doubly linked roll and inserting
 * or deleting there. A handler returns 0 when the mode or key is not its own and 1 once it has
 * dealt with it, even if only with an error message. Delete, the scans and review run under a mode
 * of their own and return to Edit at the end. Going back, the roll window is scrolled before the
 * cursor moves; an event is sounded by passing the key from event_note to note_key.
 */
#include "roll/edit.h"

#include "roll/playback.h"
#include "roll/record.h"
#include "screen/messages.h"
#include "screen/primitives.h"
#include "screen/roll_line.h"
#include "screen/roll_window.h"
#include "sound/note.h"
#include "sound/timer_speaker.h"

namespace velmaro {
namespace {

// The cursor event is heard and shown: its key goes to note_key as if typed.
void play_cursor_event(Program& p) { note_key(p, event_note(p)); }

// A key stops a scan after the note that was sounding; it is used up.
bool stopped_by_key(Program& p)
{
    // peek_key leaves the key waiting, so it must also be read, or it would still be pending after
    // the scan.
    if (peek_key(p) == 0) return false;
    read_key(p);
    return true;
}

// roll_head is the fixed link before the first event and holds no note, so a cursor there is not
// on an event.
bool on_event(const ProgramState& s) { return s.current_event && s.current_event != &s.roll_head; }

// The scroll back has brought the new cursor event's line to the bottom: its label, not the
// deleted event's, is the one that a key for the cursor event must erase.
void shown_on_current_line(ProgramState& s)
{
    if (!on_event(s)) return;
    const int note = key_position(NOTE_KEYS, s.current_event->note_char);
    const int octave = key_position(OCTAVE_KEYS, s.current_event->octave_char);
    if (note < 0 || octave < 0) return;  // a rest shows nothing to erase
    s.shown_note_index = static_cast<std::int16_t>(note);
    s.shown_note_octave = static_cast<std::int16_t>(octave);
}

}  // namespace

int start_edit(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    if (key != KEY_F5) return 0;
    set_mode(p, Mode::Edit);
    if (!s.first_event()) {
        show_error(p, " No Roll! ", s.key_row, s.key_column);
        return 1;
    }
    roll_show_title(p);
    s.current_event = s.first_event();
    return 1;
}

int toggle_insert(Program& p, KeyCode key)
{
    if (key != KEY_F6) return 0;
    if (p.state.mode == Mode::Edit)
        set_mode(p, Mode::Insert);
    else if (p.state.mode == Mode::Insert)
        set_mode(p, Mode::Edit);
    else
        return 0;
    return 1;
}

int insert_event(Program& p)
{
    ProgramState& s = p.state;
    if (s.mode != Mode::Insert) return 0;
    // The new event goes after the cursor and becomes the cursor, so notes inserted one after
    // another keep the order in which they were played.
    if (!store_played_note(p)) {
        show_error(p, " No Space! ", s.key_row, s.key_column);
        set_mode(p, Mode::Edit);
    }
    return 1;
}

int delete_event(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    if (s.mode != Mode::Edit || key != KEY_F8) return 0;
    if (!on_event(s)) return 1;  // resting on the roll head: nothing to delete
    set_mode(p, Mode::Delete);
    // A linked event always has a previous, roll_head for the first one, so unlinking needs no
    // special case at the start of the roll. The following event takes over the cursor and is
    // sounded; when there is none, the cursor falls back to the previous one, which may be
    // roll_head.
    RollEvent* doomed = s.current_event;
    if (RollEvent* next = doomed->next) {
        next->previous = doomed->previous;
        doomed->previous->next = next;
        p.events.release(doomed);
        s.current_event = next;
        play_cursor_event(p);
    } else {
        roll_scroll_down(p);
        doomed->previous->next = nullptr;
        // The links of the doomed event are read before release gives it back to the pool.
        s.current_event = doomed->previous;
        p.events.release(doomed);
        shown_on_current_line(s);
    }
    set_mode(p, Mode::Edit);
    mark_roll_changed(p);
    return 1;
}

int scan_forward(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    if (s.mode != Mode::Edit || key != KEY_F2) return 0;
    set_mode(p, Mode::ScanFwd);
    while (s.current_event && s.current_event->next) {
        s.current_event = s.current_event->next;
        play_cursor_event(p);
        if (stopped_by_key(p)) break;
    }
    set_mode(p, Mode::Edit);
    return 1;
}

int scan_reverse(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    if (s.mode != Mode::Edit || key != KEY_F10) return 0;
    set_mode(p, Mode::ScanRev);
    // Stops on the first event and never steps to roll_head. on_event has to be tested first,
    // because roll_head's own previous is null.
    while (on_event(s) && s.current_event->previous != &s.roll_head) {
        roll_scroll_down(p);
        s.current_event = s.current_event->previous;
        play_cursor_event(p);
        if (stopped_by_key(p)) break;
    }
    set_mode(p, Mode::Edit);
    return 1;
}

int review(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    if (s.mode != Mode::Edit || key != KEY_F4) return 0;
    set_mode(p, Mode::Review);
    if (s.current_event) {
        // The event after the cursor marks where the replay ends, which brings the cursor back to
        // where it began. On the last event the mark is null and the replay runs to the end of the
        // roll.
        const RollEvent* end_mark = s.current_event->next;
        // Only roll_head has no previous, so near the start the cursor can step back onto it. From
        // the 20th event it goes back to the 11th and replays 12 to 20; from the 3rd it goes back
        // to roll_head and replays 1 to 3.
        for (int step = 0; step < 9 && s.current_event->previous; ++step) {
            set_divisor(p, s.idle_divisor);
            roll_scroll_down(p);
            wait_ticks(p, 100);
            s.current_event = s.current_event->previous;
        }
        wait_ticks(p, 500);
        while (s.current_event->next != end_mark) {
            s.current_event = s.current_event->next;
            play_cursor_event(p);
        }
    }
    set_mode(p, Mode::Edit);
    return 1;
}

}  // namespace velmaro
