/*
 * Turns a note key or the space bar into a mark in the roll window and a sound or a rest. note_key
 * chooses by mode what happens to the window first: Edit and Delete replace the current event's
 * note, ScanRev leaves the lines in place and the others scroll. It stores last_note_key before
 * sound_note runs, because draw_key reads it when the key is released.
 */
#include "sound/note.h"

#include "roll/record.h"
#include "screen/main_screen.h"
#include "screen/messages.h"
#include "screen/primitives.h"
#include "screen/roll_line.h"
#include "screen/roll_window.h"
#include "sound/timer_speaker.h"

namespace velmaro {

int effective_level(const ProgramState& s) { return effective_level(s.volume, s.dynamics_level); }

void sound_note(Program& p, int note_index)
{
    ProgramState& s = p.state;
    const int upper = note_index > 11 ? 1 : 0;
    const int semitone = note_index - 12 * upper;
    // Index 13 in octave 2 plays semitone 1 of row 3.
    const int row = s.octave + upper;
    const NoteSound note = note_sound(s.ToneTable, row, semitone, s.note_ticks, effective_level(s));
    draw_key(p, semitone, upper, 1);
    sound_pulses(p, note.divisor, note.periods, note.width);
    draw_key(p, semitone, upper, 0);
}

int note_key(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    const int note_index = key_position(NOTE_KEYS, key);
    if (note_index < 0 && key != ' ') return 0;

    if (s.mode == Mode::Idle && s.roll_name) {  // the keyboard does not play over a roll
        discard_roll(p);
        wait_escape(p);
        return 1;
    }
    s.last_note_key = key;

    if (s.mode == Mode::Edit || s.mode == Mode::Delete) {
        // The old mark is erased by its stored position, since the new note may stand in other
        // columns.
        roll_show_note(p, s.shown_note_index, s.shown_note_octave, -10);
        if (s.current_event && s.current_event != &s.roll_head) {  // nothing to change on the roll head
            s.current_event->note_char = key;
            mark_roll_changed(p);
        }
    } else if (s.mode != Mode::ScanRev) {
        roll_scroll_up(p, s.mode != Mode::Idle ? ATTR_REVERSE : ATTR_NORMAL);
    }

    if (note_index >= 0) {
        // Remembered so that a later key in Edit or Delete can erase this mark.
        s.shown_note_index = static_cast<std::int16_t>(note_index);
        s.shown_note_octave = static_cast<std::int16_t>(s.octave);
        roll_show_note(p, note_index, s.octave, 10);
        sound_note(p, note_index);
        return 1;
    }
    set_divisor(p, REST_DIVISOR);
    // A rest is timed by counting periods of the rest divisor; a count of 0 or less waits for
    // none.
    const std::int16_t n = rest_periods(s.note_ticks);
    for (std::int16_t i = 0; i < n; ++i) wait_period(p);
    return 1;
}

}  // namespace velmaro
