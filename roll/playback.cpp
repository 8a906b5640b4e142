#include "roll/playback.h"

#include "controls/controls.h"
#include "core/command_loop.h"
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
    set_mode(p, Playback);
    if (!s.first_event()) {
        show_error(p, " No Roll! ", s.key_row, s.key_column);
        return 1;
    }
    roll_show_title(p);
    s.current_event = s.first_event();
    if (ask_key(p)) return 1;
    put_text(p, "               ", ATTR_NORMAL, 13, 0);
    roll_clear(p);
    return 1;
}

KeyCode playback_step(Program& p)
{
    ProgramState& s = p.state;
    if (s.mode != Playback) return 0;
    if (peek_key(p) != 0) {
        confirm_exit(p, read_key(p));  // any key stops playback; Ctrl-C asks first
    } else if (s.current_event && s.current_event->next) {
        s.current_event = s.current_event->next;
        return event_note(p);
    } else if (s.repeat_playback == 1) {
        set_divisor(p, s.idle_divisor);
        wait_ticks(p, 3000);
        s.current_event = s.first_event();
        return event_note(p);
    }
    put_text(p, "                    ", ATTR_NORMAL, 13, 0);
    set_mode(p, Idle);
    return 0;
}

KeyCode event_note(Program& p)
{
    ProgramState& s = p.state;
    RollEvent& e = *s.current_event;
    int note = key_position(NOTE_KEYS, e.note_char);
    int octave = key_position(OCTAVE_KEYS, e.octave_char);
    // An event whose octave is not an octave key (only a damaged file holds one) plays as a rest.
    if (octave < 0) note = -1;
    if (s.mode == Playback && note >= 0) {
        const int pitch = (octave + s.key_octave_shift) * 12 + (note + s.key_semitone_shift);
        if (pitch < 0 || pitch > 83) {
            show_error(p, " Out of Range ", s.key_row, s.key_column);
            put_text(p, "                   ", ATTR_NORMAL, 13, 0);
            return 0;
        }
        const int r = pitch - s.octave * 12;
        if (r >= 0 && r <= 23) {
            octave = s.octave;
            note = r;
        } else {
            octave = pitch / 12;
            note = pitch % 12;
            if (octave > s.octave) {  // above: the note falls in the upper half of the new range
                octave -= 1;
                note += 12;
            }
        }
    }
    select_dynamics(p, e.dynamics_char);
    if (note >= 0) select_octave(p, static_cast<KeyCode>(OCTAVE_KEYS[octave]));
    select_time(p, e.time_char);
    return note >= 0 ? static_cast<KeyCode>(NOTE_KEYS[note]) : ' ';
}

} // namespace velmaro
