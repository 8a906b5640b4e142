/*
 * Paints the fixed 80-column screen and keeps the picture of a two-octave keyboard. draw_screen
 * does the whole painting with the video off, then scrolls the notice into the roll window.
 * KEY_SHAPES serves two readers: draw_key paints the cells of a mask and key_shown_at looks a cell
 * up in the same masks, so a change to the table moves both the picture and the places that answer
 * a click. Both also rely on an octave of 21 columns starting at column 19.
 */
#include "screen/main_screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "controls/controls.h"
#include "screen/messages.h"
#include "screen/primitives.h"
#include "screen/roll_window.h"
#include "sound/timer_speaker.h"

namespace velmaro {
namespace {

// Sets bit c for each offset c, so bits({3, 4, 5}) is 8 + 16 + 32 = 56. Offsets must stay below
// 32, the width of the mask.
constexpr std::uint32_t bits(std::initializer_list<int> offsets)
{
    std::uint32_t mask = 0;
    for (int c : offsets) mask |= 1u << c;
    return mask;
}
// Bits 0 to 20, one for each column of an octave.
constexpr std::uint32_t ALL_21 = (1u << 21) - 1;

// The four edges are inclusive. The sides stop one cell short of each corner, so every cell of the
// double line is written once.
void draw_frame(Program& p, int top, int left, int bottom, int right)
{
    put_char(p, 201, top, left);
    for (int c = left + 1; c < right; ++c) put_char(p, 205, top, c);
    put_char(p, 187, top, right);
    for (int r = top + 1; r < bottom; ++r) {
        put_char(p, 186, r, left);
        put_char(p, 186, r, right);
    }
    put_char(p, 200, bottom, left);
    for (int c = left + 1; c < right; ++c) put_char(p, 205, bottom, c);
    put_char(p, 188, bottom, right);
}

void draw_title_bar(Program& p)
{
    // The pieces add up to 6 + 1 + 11 + 13 + 10 + 1 + 6 = 48 characters, which cover columns 16 to
    // 63, the width of the roll window's frame. The 49th byte stays 0 and ends the string, so a
    // longer title needs a larger array.
    char title[49] = {};
    int i = 0;
    auto add = [&](const char* text) {
        while (*text) title[i++] = *text++;
    };
    auto blanks = [&](int n) {
        while (n--) title[i++] = ' ';
    };
    blanks(6);
    title[i++] = 14;
    blanks(11);
    add("V E L M A R O");
    blanks(10);
    title[i++] = 14;
    blanks(6);
    put_text(p, title, ATTR_REVERSE, 0, 16);
}

void draw_labels_and_panels(Program& p)
{
    put_text(p, "1  2     4  5  6     8  9     -  = bs", ATTR_NORMAL, 13, 22);
    put_text(p, "tb  Q  W  E  R  T  Y  U  I  O  P  [  ]  cr", ATTR_NORMAL, 21, 19);
    // F comes last, so it is the selection this loop ends on.
    for (KeyCode key : {'S', 'D', 'G', 'H', 'F'}) select_octave(p, key);
    put_text(p, "A     S     D     F     G     H", ATTR_NORMAL, 24, 24);
    put_text(p, "Octave", ATTR_NORMAL, 23, 12);
    put_text(p, "Range", ATTR_NORMAL, 23, 62);
    select_time(p, 'C');
    // key_shown_at turns rows 15 to 19 back into keys, here and for the dynamics letters, so a
    // letter moved to another row must be moved there as well.
    put_char(p, 'B', 15, 11);
    put_char(p, '1', 15, 16);
    put_char(p, 'V', 16, 11);
    put_char(p, 171, 16, 16);  // one half
    put_char(p, 'C', 17, 11);
    put_char(p, 172, 17, 16);  // one quarter
    put_char(p, 'X', 18, 11);
    put_char(p, 'Z', 19, 11);
    put_text(p, "Time", ATTR_NORMAL, 16, 4);
    put_text(p, "Value", ATTR_NORMAL, 17, 4);
    // key_shown_at repeats the columns of this label and of the volume label below.
    put_text(p, "<Tempo>: 400", ATTR_NORMAL, 21, 3);
    select_dynamics(p, ';');
    put_char(p, '`', 15, 68);
    put_char(p, '\'', 16, 68);
    put_char(p, ';', 17, 68);
    put_char(p, 'L', 18, 68);
    put_char(p, 'K', 19, 68);
    put_text(p, "Dynamics", ATTR_NORMAL, 16, 70);
    put_text(p, "{Volume}: +0", ATTR_NORMAL, 21, 65);
    draw_menu_panel(p);
}

}  // namespace

// clang-format off
const char* const NOTICE[NOTICE_LINES] = {
    "VELMARO: a keyboard instrument and recorder",
    "",
    "The two upper rows of keys play two octaves:",
    "Tab is C, 1 is C#, Q is D ... cr is high B.",
    "Octave: A S D F G H    Time value: Z X C V B",
    "Dynamics: K L ; ' `  Tempo: < >  Volume: { }",
    "Space bar rests. F3 records, F1 plays back,",
    "F5 edits, F7 saves, F9 loads. F12: all keys.",
    "Ctrl-C leaves. Play any key to begin.",
};
// clang-format on

// clang-format off
const KeyShape KEY_SHAPES[14] = {
    {bits({0, 1}), bits({0, 1, 2})},       // C
    {bits({2, 3}), 0},                     // C sharp
    {bits({4}), bits({3, 4, 5})},          // D
    {bits({5, 6}), 0},                     // D sharp
    {bits({7, 8}), bits({6, 7, 8})},       // E
    {bits({9, 10}), bits({9, 10, 11})},    // F
    {bits({11, 12}), 0},                   // F sharp
    {bits({13}), bits({12, 13, 14})},      // G
    {bits({14, 15}), 0},                   // G sharp
    {bits({16}), bits({15, 16, 17})},      // A
    {bits({17, 18}), 0},                   // A sharp
    {bits({19, 20}), bits({18, 19, 20})},  // B
    {bits({2, 3, 5, 6, 11, 12, 14, 15, 17, 18}), 0},  // the black-key cells
    {ALL_21, ALL_21},                      // a whole octave
};
// clang-format on

void draw_key(Program& p, int shape, int half, int pressed)
{
    // Besides painting, this leaves key_row and key_column as the place where invalid_key puts the
    // cursor.
    ProgramState& s = p.state;
    const KeyShape& black = KEY_SHAPES[12];
    for (int row = 15; row <= 19; ++row) {
        const bool upper_rows = row <= 17;
        const std::uint32_t cells = upper_rows ? KEY_SHAPES[shape].upper : KEY_SHAPES[shape].lower;
        const std::uint32_t black_cells = upper_rows ? black.upper : black.lower;
        for (int c = 0; c <= 20; ++c) {
            if (!(cells & (1u << c))) continue;
            // Offset 4 of the right half gives 19 + 21 + 4 = 44.
            const int column = 19 + 21 * half + c;
            // A released black cell is a blank and a released white one a solid block. Testing
            // each cell rather than the shape lets shape 13 paint a complete octave in one call,
            // black keys included.
            if (black_cells & (1u << c)) {
                // The last cell painted wins: C sharp has offsets 2 and 3, so the left half ends
                // on column 22, where its label "1" stands.
                s.key_column = static_cast<std::int16_t>(column);
                put_char(p, pressed ? 177 : 255, row, column);
            } else {
                put_char(p, pressed ? 177 : 219, row, column);
                // The middle of a white key's three lower cells has remainder 1: D covers 3, 4 and
                // 5, and offset 4 gives column 23, above its label Q.
                if (c % 3 == 1) s.key_column = static_cast<std::int16_t>(column);
            }
        }
    }
    // The row depends on last_note_key and not on the shape, so a caller must store the key before
    // drawing its release. White keys give row 20, others the row of the black keys' labels.
    if (!pressed) s.key_row = key_position(WHITE_KEYS, s.last_note_key) >= 0 ? 20 : 13;
}

KeyCode key_shown_at(int row, int column)
{
    // The keyboard picture from the black keys' labels (row 13) to the white keys' (row 21): the
    // key whose cells the column crosses, with the black keys' pattern down to row 17.
    if (row >= 13 && row <= 21 && column >= 19 && column <= 60) {
        // Column 44 is 25 columns in: half 1, offset 4. That is D, shape 2, so the answer is
        // NOTE_KEYS[14].
        const int half = (column - 19) / 21;
        const int offset = (column - 19) % 21;
        // Shapes 12 and 13 are left out because they span several keys. The first twelve cover
        // each offset once in either group of rows, so the order of the search does not matter.
        for (int shape = 0; shape < 12; ++shape) {
            const std::uint32_t cells = row <= 17 ? KEY_SHAPES[shape].upper : KEY_SHAPES[shape].lower;
            if (cells & (1u << offset)) return static_cast<KeyCode>(NOTE_KEYS[12 * half + shape]);
        }
        return 0;
    }
    // The panels' bars, rows 15 to 19: the lowest row is a panel's first key.
    if (row >= 15 && row <= 19) {
        // Row 19 gives index 0 and row 15 index 4.
        if (column >= 3 && column <= 16) return static_cast<KeyCode>(TIME_KEYS[19 - row]);
        if (column >= 65 && column <= 77) return static_cast<KeyCode>(DYNAMICS_KEYS[19 - row]);
        return 0;
    }
    // The octave range, an octave every 6 columns from 19 (each bar starts on its octave's), and
    // the octave letters under it.
    if ((row == 23 || row == 24) && column >= 19 && column <= 60)
        return static_cast<KeyCode>(OCTAVE_KEYS[std::min(5, (column - 19) / 6)]);
    // The menus' labels: the function keys they name.
    for (const ModeLabel& label : MODE_LABELS)
        if (label.normal && row == label.row && column >= label.column &&
            column < label.column + static_cast<int>(std::strlen(label.normal)))
            return static_cast<KeyCode>(KEY_F1 - 1 + std::atoi(label.normal + 1));
    // "<Tempo>" at column 3 and "{Volume}" at 65.
    if (row == 21 && column >= 3 && column <= 9 && column != 6) return column < 6 ? '<' : '>';
    // The eight columns split evenly at 68 and 69. The tempo label has seven, so its middle
    // column, 6, belongs to neither half and ends at the 0 below.
    if (row == 21 && column >= 65 && column <= 72) return column <= 68 ? '{' : '}';
    return 0;
}

void draw_screen(Program& p)
{
    p.pc.video().set_mode(2);
    // The output primitives write to page 0, so that page must be the visible one.
    p.pc.video().select_page(0);
    clear_screen(p);
    // The picture stays dark until everything is painted, and the cursor hidden, since each
    // character written moves it.
    video_off(p);
    hide_cursor(p);
    draw_title_bar(p);
    draw_frame(p, 1, 16, 11, 63);
    // Arrows on both sides of row 10, the row where new lines enter the roll window.
    put_char(p, 16, 10, 15);
    put_char(p, 17, 10, 64);
    draw_frame(p, 14, 18, 20, 61);
    draw_key(p, 13, 0, 0);
    draw_key(p, 13, 1, 0);
    draw_labels_and_panels(p);
    video_on(p);
    show_cursor(p);
    // The idle divisor is loaded before the wait, as flash_message and roll_show_text do too.
    set_divisor(p, p.state.idle_divisor);
    wait_ticks(p, 500);
    // The nine lines fill the nine rows of the window exactly.
    for (const char* line : NOTICE) roll_show_text(p, line, ATTR_BRIGHT);
}

}  // namespace velmaro
