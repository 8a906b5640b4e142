/*
 * Starts playback and then hands out the roll one key at a time. start_playback has ask_key set
 * the shifts and the repeat flag, and leaves the cursor just before the first event to sound.
 * playback_step moves the cursor on and lets event_note decode that event, select its settings and
 * return its key. All progress is kept in the program state, so start_playback has to come first.
 */
#include "roll/playback.h"

#include "controls/controls.h"
#include "roll/event_decoder.h"
#include "roll/key_prompt.h"
#include "screen/messages.h"
#include "screen/primitives.h"
#include "screen/roll_window.h"
#include "sound/timer_speaker.h"

namespace velmaro {

int start_playback(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    if (key != KEY_F1) return 0;
    set_mode(p, Mode::Playback);
    if (!s.first_event()) {
        show_error(p, " No Roll! ", s.key_row, s.key_column);
        return 1;
    }
    roll_show_title(p);
    RollEvent* first = s.first_event();
    const bool from_first = playback_plays_first_event(
        EventKeys{first->note_char, first->dynamics_char, first->time_char, first->octave_char});
    // playback_step advances before it plays: a cursor on roll_head makes the first event sound, a
    // cursor on the first event skips it.
    s.current_event = from_first ? &s.roll_head : first;
    if (ask_key(p)) return 1;
    s.current_event = first;
    put_text(p, "               ", ATTR_NORMAL, 13, 0);
    roll_clear(p);
    return 1;
}

KeyCode playback_step(Program& p)
{
    ProgramState& s = p.state;
    if (s.mode != Mode::Playback) return 0;
    // Keys are tested before the cursor moves, so stopping leaves it on the event played last.
    if (peek_key(p) != 0) {
        confirm_exit(p, read_key(p));  // any key stops playback; Ctrl-C asks first
    } else if (s.current_event && s.current_event->next) {
        s.current_event = s.current_event->next;
        return event_note(p);
    } else if (s.repeat_playback == 1) {
        set_divisor(p, s.idle_divisor);
        wait_ticks(p, 3000);
        // A repeat plays the first event itself, so a start rest skipped on the first pass is
        // heard on later ones.
        s.current_event = s.first_event();
        return event_note(p);
    }
    put_text(p, "                    ", ATTR_NORMAL, 13, 0);
    set_mode(p, Mode::Idle);
    return 0;
}

KeyCode event_note(Program& p)
{
    ProgramState& s = p.state;
    const RollEvent& e = *s.current_event;
    const int time_index = key_position(TIME_KEYS, s.last_time_key);
    // decode_event changes only this copy; the program's own settings change through the select
    // calls below. An unknown time key counts as index 2, a quarter.
    PlaySettings settings{s.octave, time_index < 0 ? 2 : time_index, s.dynamics_level, s.volume};
    const DecodedEvent d =
        decode_event(EventKeys{e.note_char, e.dynamics_char, e.time_char, e.octave_char},
                     Transposition{s.mode == Mode::Playback, s.key_octave_shift, s.key_semitone_shift},
                     SoundContext{&s.ToneTable, s.timer_clock, s.tempo}, settings);
    // Returns before anything is selected, so an out-of-range note leaves the settings as they
    // were.
    if (d.out_of_range) {
        show_error(p, " Out of Range ", s.key_row, s.key_column);
        put_text(p, "                   ", ATTR_NORMAL, 13, 0);
        return 0;
    }
    select_dynamics(p, e.dynamics_char);
    // Takes the decoded octave, not the recorded one, since transposing may need another octave
    // key. A rest leaves the octave alone, and its key is a blank, distinct from the 0 for out of
    // range.
    if (!d.rest) select_octave(p, static_cast<KeyCode>(OCTAVE_KEYS[d.octave_index]));
    select_time(p, e.time_char);
    return d.note_key;
}

}  // namespace velmaro
