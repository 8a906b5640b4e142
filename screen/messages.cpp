/*
 * Shows the menu labels and messages and waits for the keys that answer them. The blinking calls
 * all end in flash_message, which stops at a pending key but leaves it unread, so the next
 * read_key receives it. set_mode changes the mode and its label together, while show_mode touches
 * only the panel and the record of what it shows. read_line passes each key through confirm_exit
 * first, so Ctrl-C works inside a line too.
 */
#include "screen/messages.h"

#include "screen/primitives.h"
#include "sound/timer_speaker.h"

namespace velmaro {

// clang-format off
const ModeLabel MODE_LABELS[11] = {
    {0, 0, nullptr, nullptr},
    {4, 1, "F1: Playback ", "ANY:Stop Play"},
    {5, 1, "F3: Record   ", "F3: Recording"},
    {6, 1, "F5: Edit Roll", "F5: Editing  "},
    {7, 1, "F7: Save Roll", "F7: Saving   "},
    {8, 1, "F9: Load Roll", "F9: Loading  "},
    {4, 66, "F2: Scan Fwd ", "ANY:Stop Fwd "},
    {5, 66, "F4: Review   ", "F4: Reviewing"},
    {6, 66, "F6: Insert   ", "F6: End Ins  "},
    {7, 66, "F8: Delete   ", "F8: Deleting "},
    {8, 66, "F10:Scan Rev ", "ANY:Stop Rev "},
};
// clang-format on

namespace {
// The mode's value is the index and is not checked, so callers test the range first.
const ModeLabel& label_of(Mode mode) { return MODE_LABELS[static_cast<std::size_t>(mode)]; }
}  // namespace

void draw_menu_panel(Program& p)
{
    for (const PanelText& t : MENU_HEADINGS) put_text(p, t.text, ATTR_NORMAL, t.row, t.column);
    // The entry for Idle has no text and is skipped.
    for (const ModeLabel& label : MODE_LABELS)
        if (label.normal) put_text(p, label.normal, ATTR_NORMAL, label.row, label.column);
    put_text(p, EXIT_HINT.text, ATTR_NORMAL, EXIT_HINT.row, EXIT_HINT.column);
}

Mode show_mode(Program& p, Mode new_mode)
{
    ProgramState& s = p.state;
    // Edit keeps its highlight while one of the modes after Load runs on top of it. Only a change
    // to a mode from Idle to Load puts its normal label back, and a change to Edit itself
    // highlights it again below.
    if (new_mode >= Mode::Idle && new_mode <= Mode::Load) put_text(p, label_of(Mode::Edit).normal, ATTR_NORMAL, 6, 1);
    if (s.shown_mode >= Mode::Playback && s.shown_mode <= Mode::ScanRev && s.shown_mode != Mode::Edit) {
        const ModeLabel& old = label_of(s.shown_mode);
        put_text(p, old.normal, ATTR_NORMAL, old.row, old.column);
    }
    if (new_mode >= Mode::Playback && new_mode <= Mode::ScanRev) {
        const ModeLabel& now = label_of(new_mode);
        // Both texts of a label are 13 characters long, so either one covers the other completely.
        put_text(p, now.active, ATTR_REVERSE, now.row, now.column);
    }
    s.shown_mode = new_mode;
    return new_mode;
}

void set_mode(Program& p, Mode mode)
{
    p.state.mode = mode;
    show_mode(p, mode);
}

void flash_message(Program& p, const char* text, int cursor_row, int cursor_column)
{
    set_divisor(p, p.state.idle_divisor);
    bool highlighted = true;
    // With a key already pending the text is never drawn, though its columns are still blanked
    // below.
    while (peek_key(p) == 0) {
        put_text(p, text, highlighted ? ATTR_REVERSE : ATTR_NORMAL, 11, 0);
        highlighted = !highlighted;
        // put_text leaves the cursor behind the text, so it is put back after each drawing.
        set_cursor(p, cursor_row, cursor_column);
        p.pc.release_time_slice();  // only a key ends the blinking
        wait_ticks(p, 300);
    }
    for (int column = 0; text[column]; ++column) put_char(p, ' ', 11, column);
    set_cursor(p, cursor_row, cursor_column);
}

void beep_message(Program& p, const char* text, int cursor_row, int cursor_column)
{
    beep(p);
    flash_message(p, text, cursor_row, cursor_column);
}

void show_error(Program& p, const char* text, int cursor_row, int cursor_column)
{
    beep_message(p, text, cursor_row, cursor_column);
    set_mode(p, Mode::Idle);
    // The key that ended the error is still pending. wait_escape reads it at once, so a single ESC
    // dismisses both messages.
    wait_escape(p);
}

void wait_escape(Program& p)
{
    // Each round consumes the one key that stopped the blinking; anything but ESC starts it again.
    do flash_message(p, " Press ESC ", 11, 10);
    while (read_key(p) != KEY_ESC);
}

int invalid_key(Program& p, KeyCode key)
{
    bool quiet = false;
    // The digits in the list are those the row of black-key labels leaves out.
    for (KeyCode k : NO_BEEP_KEYS) quiet = quiet || k == key;
    if (!quiet) beep(p);
    flash_message(p, " Invalid Key ", p.state.key_row, p.state.key_column);
    return 1;
}

namespace {
bool is_letter(KeyCode c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
KeyCode to_lower(KeyCode c) { return (c >= 'A' && c <= 'Z') ? static_cast<KeyCode>(c - 'A' + 'a') : c; }
}  // namespace

KeyCode fold_typed_letter(Mode mode, KeyCode before, KeyCode key)
{
    if (mode != Mode::Playback && mode != Mode::Record) return key;
    return is_letter(before) ? to_lower(key) : to_upper(key);
}

void read_line(Program& p, char* buffer, int row, int column, int max_length)
{
    // Text reading lasts until the return, where the destructor restores the earlier setting.
    const TextEntry text(p);
    int count = 0;
    for (;;) {
        set_cursor(p, row, column + count);
        KeyCode key = confirm_exit(p, read_key(p));
        // 0 stands for a declined exit as well as for an extended key; neither is stored.
        if (key == 0) continue;
        if (key == KEY_BACKSPACE) {
            // With three characters typed, this blanks column + 2 and leaves two. At the start of
            // the line it does nothing.
            if (count > 0) put_char(p, ' ', row, column + --count);
            continue;
        }
        if (key == KEY_ENTER) {
            // count can equal max_length here, so the buffer needs max_length + 1 bytes. Enter
            // alone stores an empty string.
            buffer[count] = 0;
            return;
        }
        // Tested after backspace and Enter, so a full line can still be shortened or finished.
        if (count == max_length) {
            beep_message(p, " Too long ", row, column + count);
            continue;
        }
        if (key < 32 || key > 126) {
            beep_message(p, " Illegal char ", row, column + count);
            continue;
        }
        // The character before comes from the buffer, so after a backspace the case follows what
        // is left on the line.
        key = fold_typed_letter(p.state.mode, count > 0 ? static_cast<KeyCode>(buffer[count - 1]) : 0, key);
        put_char(p, key, row, column + count);
        buffer[count++] = static_cast<char>(key);
    }
}

KeyCode confirm_exit(Program& p, KeyCode key)
{
    if (key != KEY_CTRL_C) return key;
    const TextEntry answer(p);
    set_divisor(p, p.state.idle_divisor);
    bool highlighted = true;
    while (peek_key(p) == 0) {
        put_text(p, "Confirm: (Y)", highlighted ? ATTR_REVERSE : ATTR_NORMAL, EXIT_HINT.row, EXIT_HINT.column);
        highlighted = !highlighted;
        p.pc.release_time_slice();  // only a key ends the question
        wait_ticks(p, 300);
    }
    // The answer is consumed either way, and any key other than y or Y declines.
    if (to_upper(read_key(p)) == 'Y') {
        clear_screen(p);
        set_cursor(p, 0, 0);
        p.pc.dos().select_default_drive(static_cast<std::uint8_t>(p.state.start_drive));
        p.pc.dos().terminate(0);
    }
    // The hint has the same 12 characters' length as the question and covers it.
    put_text(p, EXIT_HINT.text, ATTR_NORMAL, EXIT_HINT.row, EXIT_HINT.column);
    return 0;
}

}  // namespace velmaro
