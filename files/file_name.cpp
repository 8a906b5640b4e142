/*
 * Asks for a roll's file name on the screen, checks its form and lists a drive's files on request.
 * ask_file_name peeks at the pending key to choose between keeping the present name, showing the
 * directory and reading a new name, and it stores a typed name only after check_file_name accepts
 * it. The result is left in the program state, where roll_name points to name_field or is null.
 * list_directory may also change the default DOS drive.
 */
#include "files/file_name.h"

#include <cstring>

#include "screen/messages.h"
#include "screen/primitives.h"
#include "screen/roll_line.h"
#include "screen/roll_window.h"

namespace velmaro {
namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The count may be at most 80, so that the last byte of the array stays zero and ends the text.
void blank(Program& p, int row, int column, int count)
{
    char blanks[81] = {};
    std::memset(blanks, ' ', static_cast<std::size_t>(count));
    put_text(p, blanks, ATTR_NORMAL, row, column);
}

// Every line of the listing enters at the bottom of the roll window, across its whole width as
// the window's own text lines do: after playback its lines are marked one column wide, and a
// scroll of those columns alone would leave the rest of the new line in reverse video.
void listing_line(Program& p)
{
    p.state.scroll_left = 17;
    p.state.scroll_right = 62;
    roll_scroll_up(p, ATTR_NORMAL);
}

void mark_bottom_line(Program& p) { roll_mark_line(p, 0, 17, 62); }

}  // namespace

int check_file_name(const char* n)
{
    const int length = static_cast<int>(std::strlen(n));
    // Positions count from 1: s is the name's first character (3 after a drive such as "D:") and
    // d, below, is the point, or 0 without one.
    int s = 1;
    if (length > 1 && n[1] == ':') {
        if (!is_letter(n[0])) return 1;
        s = 3;
    }
    const char* point = std::strchr(n + s - 1, '.');
    const int d = point ? static_cast<int>(point - n) + 1 : 0;
    if (d) {
        if (length - d > 3) return d + 3;
        // "ABCDEFGHI.X" has its point at d = 10, so d - s is 9 and the cursor goes to 9, the
        // character before the point.
        if (d - s > 8) return d - 1;
    } else if (length - s + 1 > 8) {
        return s + 8;
    }
    for (int i = s; i <= length; ++i) {
        const char c = n[i - 1];
        // Only the first point passes, through i == d; a second one is in none of the accepted
        // sets and is returned as bad.
        if (i == d || is_letter(c) || is_digit(c) || std::strchr(NAME_EXTRA_CHARS, c)) continue;
        return i;
    }
    return 0;
}

void list_directory(Program& p)
{
    ProgramState& s = p.state;
    put_text(p, "Drive? (A-F):", ATTR_NORMAL, 13, 0);
    const KeyCode key = to_upper(read_key(p));
    blank(p, 13, 0, 13);
    const int letter = key_position(DRIVE_LETTERS, key);
    const int drive = letter >= 0 ? letter : s.start_drive;

    listing_line(p);
    mark_bottom_line(p);
    char heading[] = "Directory of drive A:";
    heading[19] = static_cast<char>('A' + drive);
    listing_line(p);
    put_text(p, heading, ATTR_NORMAL, 10, 31);
    mark_bottom_line(p);
    listing_line(p);
    put_text(p, "---------------------", ATTR_NORMAL, 10, 31);
    mark_bottom_line(p);

    std::uint8_t fcb[37] = {};
    // An FCB counts drives from 1 (A is 1), because 0 stands for the default drive; the eleven
    // question marks match any name and extension.
    fcb[0] = static_cast<std::uint8_t>(drive + 1);
    std::memset(fcb + 1, '?', 11);
    const platform::Dos::TransferArea& found = p.pc.dos().transfer_area();
    if (p.pc.dos().search_first(fcb) != 0) {
        listing_line(p);
        put_text(p, "(No files.)", ATTR_NORMAL, 10, 36);
        mark_bottom_line(p);
    } else {
        // The default drive changes only when the search found a file; the closing line asks DOS
        // for it, so it is right in both cases.
        p.pc.dos().select_default_drive(static_cast<std::uint8_t>(drive));
        // Column 2 makes the first name open a new line. With line at 2, the first pause comes
        // after 5 lines (15 names), and later ones after every 8 lines (24 names).
        int column = 2, line = 2;
        do {
            char shown[13] = {};
            std::memcpy(shown, found.data() + 1, 8);
            shown[8] = '.';
            std::memcpy(shown + 9, found.data() + 9, 3);
            if (++column == 3) {
                column = 0;
                listing_line(p);
                if (++line == 8) {
                    line = 0;
                    // The prompt borrows the line just scrolled in, and is blanked again before
                    // names are put there.
                    put_text(p, "(More - Hit Any Key.)", ATTR_NORMAL, 10, 31);
                    read_key(p);
                    blank(p, 10, 31, 21);
                }
            }
            mark_bottom_line(p);
            put_text(p, shown, ATTR_NORMAL, 10, 20 + 14 * column);
        } while (p.pc.dos().search_next(fcb) == 0);
    }
    listing_line(p);
    char closing[] = "(Drive A: is now the default drive.)";
    closing[7] = static_cast<char>('A' + p.pc.dos().get_default_drive());
    put_text(p, closing, ATTR_NORMAL, 10, 22);
    mark_bottom_line(p);
}

int ask_file_name(Program& p)
{
    const TextEntry name(p);
    ProgramState& s = p.state;
    put_text(p, "Roll:", ATTR_NORMAL, ROLL_LINE_ROW, 0);
    // This compares pointers, not texts. load_roll clears roll_name beforehand, so no name is
    // offered there.
    if (s.roll_name == s.name_field) {  // offer the name the roll already has
        put_text(p, s.name_field, ATTR_NORMAL, ROLL_LINE_ROW, ROLL_NAME_COLUMN);
        // The key is only looked at: Enter must still be taken with read_key, and another key
        // stays pending for the loop and read_line below.
        const KeyCode key = wait_pending_key(p);
        blank(p, 13, 0, 17);
        if (key == KEY_ENTER) {
            read_key(p);
            return 0;
        }
    }
    blank(p, ROLL_LINE_ROW, ROLL_NAME_COLUMN, 14);
    for (;;) {
        put_text(p, "(? for directory)", ATTR_NORMAL, 13, 0);
        set_cursor(p, ROLL_LINE_ROW, ROLL_NAME_COLUMN);
        const KeyCode key = wait_pending_key(p);
        blank(p, 13, 0, 17);
        if (key != '?') break;
        read_key(p);
        list_directory(p);
    }
    // Room for 14 characters and a zero: drive and colon (2), name (8), point (1), extension (3).
    char typed[15] = {};
    read_line(p, typed, ROLL_LINE_ROW, ROLL_NAME_COLUMN, 14);
    // Nothing typed cancels the request: roll_name stays as it was, and its text is put back on
    // the line. The check below would let an empty name through.
    if (typed[0] == 0) {
        if (s.roll_name)
            put_text(p, s.roll_name, ATTR_NORMAL, ROLL_LINE_ROW, ROLL_NAME_COLUMN);
        else
            blank(p, ROLL_LINE_ROW, 0, 6);
        set_mode(p, Mode::Idle);
        return 1;
    }
    const int bad = check_file_name(typed);
    if (bad != 0) {
        // The position counts from 1, hence the - 1 to reach the screen column.
        show_error(p, " Bad Filename! ", ROLL_LINE_ROW, ROLL_NAME_COLUMN - 1 + bad);
        blank(p, ROLL_LINE_ROW, 0, 20);
        s.roll_name = nullptr;
        return 1;
    }
    std::memcpy(s.name_field, typed, sizeof typed);
    s.roll_name = s.name_field;
    return 0;
}

}  // namespace velmaro
