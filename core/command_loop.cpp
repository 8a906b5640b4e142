#include "core/command_loop.h"

#include "controls/controls.h"
#include "files/roll_file.h"
#include "roll/edit.h"
#include "roll/playback.h"
#include "roll/record.h"
#include "screen/messages.h"
#include "screen/primitives.h"
#include "sound/note.h"
#include "sound/timer_speaker.h"

namespace velmaro {

// clang-format off
const Dispatch DISPATCH_TABLE[] = {
    {note_key, true},        {select_octave, false}, {select_time, false},   {select_dynamics, false},
    {change_tempo, false},   {change_volume, false}, {start_record, false},  {start_playback, true},
    {start_edit, false},     {load_roll, false},     {save_roll, false},     {toggle_insert, false},
    {delete_event, false},   {scan_forward, false},  {scan_reverse, false},  {review, false},
};
// clang-format on
const int DISPATCH_COUNT = static_cast<int>(sizeof DISPATCH_TABLE / sizeof DISPATCH_TABLE[0]);

int dispatch_key(Program& p, KeyCode key)
{
    for (int i = 0; i < DISPATCH_COUNT; ++i)
        if (DISPATCH_TABLE[i].handler(p, key)) return i;
    invalid_key(p, key);
    return DISPATCH_COUNT;
}

namespace {

// After a note or F1: playback feeds its next key through the handlers; when it has none,
// recording or insertion stores the note just played.
void continuation_step(Program& p)
{
    for (;;) {
        const KeyCode next = playback_step(p);
        if (next == 0) {
            if (!record_event(p)) insert_event(p);
            return;
        }
        const int taken = dispatch_key(p, next);
        if (taken >= DISPATCH_COUNT || !DISPATCH_TABLE[taken].continues) return;
    }
}

}  // namespace

void command_pass(Program& p)
{
    set_cursor(p, p.state.key_row, p.state.key_column);
    KeyCode key = confirm_exit(p, to_upper(read_key(p)));
    if (key == 0) return;
    if (key == KEY_BACKSPACE) key = '\\';
    const int taken = dispatch_key(p, key);
    if (taken < DISPATCH_COUNT && DISPATCH_TABLE[taken].continues) continuation_step(p);
}

void command_loop(Program& p)
{
    for (;;) command_pass(p);
}

KeyCode confirm_exit(Program& p, KeyCode key)
{
    if (key != KEY_CTRL_C) return key;
    set_divisor(p, p.state.idle_divisor);
    bool highlighted = true;
    while (peek_key(p) == 0) {
        put_text(p, "Confirm: (Y)", highlighted ? ATTR_REVERSE : ATTR_NORMAL, EXIT_HINT.row, EXIT_HINT.column);
        highlighted = !highlighted;
        p.pc.release_time_slice();  // only a key ends the question
        wait_ticks(p, 300);
    }
    if (to_upper(read_key(p)) == 'Y') {
        clear_screen(p);
        set_cursor(p, 0, 0);
        p.pc.dos().select_default_drive(static_cast<std::uint8_t>(p.state.start_drive));
        p.pc.dos().terminate(0);
    }
    put_text(p, EXIT_HINT.text, ATTR_NORMAL, EXIT_HINT.row, EXIT_HINT.column);
    return 0;
}

}  // namespace velmaro
