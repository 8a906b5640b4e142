/*
 * Reads one key per pass and offers it to the table's handlers until one takes it. When the entry
 * is marked as continuing, the pass goes on without the keyboard: playback supplies further keys
 * through the same dispatch, or the note just played is recorded or inserted.
 */
#include "core/command_loop.h"

#include "controls/controls.h"
#include "files/roll_file.h"
#include "roll/edit.h"
#include "roll/playback.h"
#include "roll/record.h"
#include "screen/messages.h"
#include "screen/primitives.h"
#include "sound/note.h"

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
    // The search stops at the first nonzero return, so table order decides who gets a key that two
    // handlers would accept.
    for (int i = 0; i < DISPATCH_COUNT; ++i)
        if (DISPATCH_TABLE[i].handler(p, key)) return i;
    invalid_key(p, key);
    // One past the last index means no handler took the key; callers must test for it before
    // indexing the table.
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
        // A fed key that is refused, or taken by an entry that does not continue, ends the chain
        // and returns control to command_pass.
        if (taken >= DISPATCH_COUNT || !DISPATCH_TABLE[taken].continues) return;
    }
}

}  // namespace

void command_pass(Program& p)
{
    set_cursor(p, p.state.key_row, p.state.key_column);
    KeyCode key = confirm_exit(p, to_upper(read_key(p)));
    if (key == 0) return;
    // Backspace stands in for the backslash, which is one of the NOTE_KEYS.
    if (key == KEY_BACKSPACE) key = '\\';
    const int taken = dispatch_key(p, key);
    if (taken < DISPATCH_COUNT && DISPATCH_TABLE[taken].continues) continuation_step(p);
}

void command_loop(Program& p)
{
    for (;;) command_pass(p);
}

}  // namespace velmaro
