/*
 * Runs the window as a strip of nine lines, with new ones entering at the bottom row. Each line's
 * left and right extent is recorded, and a scroll moves only the columns between scroll_left and
 * scroll_right. A new line therefore takes three steps: scroll, draw, then roll_mark_line, which
 * records the extent and widens the next scroll to include it. Full-width lines set both scroll
 * columns to the window's edges before they scroll.
 */
#include "screen/roll_window.h"

#include "screen/primitives.h"
#include "sound/timer_speaker.h"

namespace velmaro {

// clang-format off
const NoteLabel NOTE_LABELS[12] = {
    {" C\xDD", 222},      {"C#\xDE" "Db", 221}, {" D\xDD", 222}, {"D#\xDE" "Eb", 221},
    {" E\xDD", 222},      {" F\xDE", 221},      {"F#\xDD" "Gb", 222}, {" G\xDE", 221},
    {"G#\xDD" "Ab", 222}, {" A\xDE", 221},      {"A#\xDD" "Bb", 222}, {" B\xDE", 221},
};
// clang-format on

namespace {

// Inclusive edges, one cell inside the frame that draw_screen paints.
constexpr int TOP_ROW = 2, BOTTOM_ROW = 10, LEFT = 17, RIGHT = 62;

struct Columns {
    std::uint8_t left, right;
};

// The rectangle the next scroll moves; a column outside the window falls back to its edge.
Columns scroll_columns(const ProgramState& s)
{
    // A left edge of 0, for example, becomes 17, so a scroll cannot drag the frame along.
    const std::uint8_t l = (s.scroll_left < LEFT || s.scroll_left > RIGHT) ? LEFT : s.scroll_left;
    const std::uint8_t r = (s.scroll_right < LEFT || s.scroll_right > RIGHT) ? RIGHT : s.scroll_right;
    return {l, r};
}

void span_lines(ProgramState& s, int from, int to)
{
    // Starts inverted so that the first extent inside the window replaces it. Lines at 30 to 34
    // and 40 to 44 give 30 to 44.
    std::uint8_t left = RIGHT, right = LEFT;
    for (int k = from; k <= to; ++k) {
        if (s.line_left[static_cast<std::size_t>(k)] < left) left = s.line_left[static_cast<std::size_t>(k)];
        if (s.line_right[static_cast<std::size_t>(k)] > right) right = s.line_right[static_cast<std::size_t>(k)];
    }
    s.scroll_left = left;
    s.scroll_right = right;
}

// One full-width line of the title block or of text.
void full_width_line(Program& p, const char* label, const char* value, int value_column)
{
    // Widened before the scroll, so that the old lines move whole and the new one is filled across
    // the window.
    p.state.scroll_left = LEFT;
    p.state.scroll_right = RIGHT;
    roll_scroll_up(p, ATTR_REVERSE);
    // Labels start at column 29, and callers pass the column just behind them: "Roll: " has 6
    // characters, so its value starts at 35, and "Composer: " has 10, so 39.
    if (label) put_text(p, label, ATTR_REVERSE, BOTTOM_ROW, 29);
    if (value) put_text(p, value, ATTR_REVERSE, BOTTOM_ROW, value_column);
    roll_mark_line(p, 0, LEFT, RIGHT);
    wait_ticks(p, 200);
}

}  // namespace

void roll_scroll_up(Program& p, std::uint8_t attr)
{
    ProgramState& s = p.state;
    const Columns c = scroll_columns(s);
    p.pc.video().scroll_up(1, attr, TOP_ROW, c.left, BOTTOM_ROW, c.right);
    // The extents move up with their lines, from the top down, so that each is copied before it is
    // overwritten.
    for (int k = 8; k >= 1; --k) {
        s.line_left[static_cast<std::size_t>(k)] = s.line_left[static_cast<std::size_t>(k - 1)];
        s.line_right[static_cast<std::size_t>(k)] = s.line_right[static_cast<std::size_t>(k - 1)];
    }
    span_lines(s, 1, 8);
}

void roll_scroll_down(Program& p)
{
    ProgramState& s = p.state;
    const Columns c = scroll_columns(s);
    p.pc.video().scroll_down(1, ATTR_REVERSE, TOP_ROW, c.left, BOTTOM_ROW, c.right);
    for (int k = 0; k <= 7; ++k) {
        s.line_left[static_cast<std::size_t>(k)] = s.line_left[static_cast<std::size_t>(k + 1)];
        s.line_right[static_cast<std::size_t>(k)] = s.line_right[static_cast<std::size_t>(k + 1)];
    }
    span_lines(s, 0, 7);
    // The new top line is the event nine before the current one, if the roll reaches that far.
    const RollEvent* e = s.current_event;
    // From the twelfth event, nine steps back reach the third. From the ninth they end on
    // roll_head, and the top line stays blank.
    for (int step = 0; step < 9; ++step) {
        if (!e || e == &s.roll_head) return;
        e = e->previous;
    }
    if (!e || e == &s.roll_head) return;
    const int note = key_position(NOTE_KEYS, e->note_char);
    const int octave = key_position(OCTAVE_KEYS, e->octave_char);
    if (note >= 0 && octave >= 0) roll_show_note(p, note, octave, TOP_ROW);  // rests and damaged events: blank
}

void roll_mark_line(Program& p, int line, std::uint8_t left, std::uint8_t right)
{
    ProgramState& s = p.state;
    s.line_left[static_cast<std::size_t>(line)] = left;
    // The scroll range only grows here; span_lines narrows it again after each scroll. The line
    // must be 0 to 8, as it is not checked.
    if (left < s.scroll_left) s.scroll_left = left;
    s.line_right[static_cast<std::size_t>(line)] = right;
    if (right > s.scroll_right) s.scroll_right = right;
}

void roll_show_note(Program& p, int note_index, int octave, int row)
{
    // Indexes 12 to 23 are the upper half of the keyboard: 13 becomes semitone 1, one octave
    // higher.
    const int upper = note_index > 11 ? 1 : 0;
    const int semitone = note_index - 12 * upper;
    // Six columns for an octave and one for two semitones: octave 2 with index 13 gives 17 + 18 +
    // 0 = 35. The highest case, octave 5 with index 23, gives 58, so a label of five characters
    // just ends at column 62.
    const int base = 17 + 6 * (octave + upper) + semitone / 2;
    if (row < 0) {
        // Five blanks cover the longest label. The line's recorded extent stays as it was.
        put_text(p, "     ", ATTR_REVERSE, -row, base);
        return;
    }
    const auto mark = static_cast<std::uint8_t>(base + 2);
    if (p.state.mode == Mode::Playback) {
        put_char(p, NOTE_LABELS[semitone].playback_glyph, row, mark);
        roll_mark_line(p, 10 - row, mark, mark);
        return;
    }
    const bool idle = p.state.mode == Mode::Idle;
    put_text(p, NOTE_LABELS[semitone].label, idle ? ATTR_NORMAL : ATTR_REVERSE, row, base);
    // In Idle the whole width is marked, so the next scroll moves complete lines and not just the
    // label's columns.
    if (idle)
        roll_mark_line(p, 10 - row, LEFT, RIGHT);
    else
        roll_mark_line(p, 10 - row, static_cast<std::uint8_t>(base), static_cast<std::uint8_t>(base + 4));
}

void roll_show_text(Program& p, const char* text, std::uint8_t attr)
{
    set_divisor(p, p.state.idle_divisor);
    p.state.scroll_left = LEFT;
    p.state.scroll_right = RIGHT;
    roll_scroll_up(p, attr);
    // From column 19 there is room for 44 characters before the window ends.
    if (text) put_text(p, text, attr, BOTTOM_ROW, 19);
    roll_mark_line(p, 0, LEFT, RIGHT);
    wait_ticks(p, 200);
}

void roll_clear(Program& p)
{
    // One scroll for each row, so nothing of the old contents remains.
    for (int i = 0; i < 9; ++i) {
        set_divisor(p, p.state.idle_divisor);
        p.state.scroll_left = LEFT;
        p.state.scroll_right = RIGHT;
        roll_scroll_up(p, ATTR_NORMAL);
        wait_ticks(p, 200);
        roll_mark_line(p, 0, LEFT, RIGHT);
    }
}

void roll_show_title(Program& p)
{
    ProgramState& s = p.state;
    if (s.mode == Mode::Record) {
        s.title_shown = false;
    } else if (s.mode == Mode::Save || s.mode == Mode::Load) {
        s.title_shown = true;
    } else {
        // The flag spares one drawing only: it is cleared here, so the next call clears the window
        // and draws the title again.
        if (s.title_shown) {  // the title of the save or load before is still in the window
            s.title_shown = false;
            return;
        }
        roll_clear(p);
    }
    // Two blank lines, three titled lines with a blank after each, and one more blank make nine,
    // the height of the window.
    roll_show_text(p, nullptr, ATTR_REVERSE);
    roll_show_text(p, nullptr, ATTR_REVERSE);
    full_width_line(p, "Roll: ", s.roll_name, 35);
    roll_show_text(p, nullptr, ATTR_REVERSE);
    full_width_line(p, "Composer: ", s.composer, 39);
    roll_show_text(p, nullptr, ATTR_REVERSE);
    full_width_line(p, "Date: ", s.date, 35);
    roll_show_text(p, nullptr, ATTR_REVERSE);
    roll_show_text(p, nullptr, ATTR_REVERSE);
}

}  // namespace velmaro
