// The roll window: its scrolls, the line table that narrows them, notes and the title block.
#include <gtest/gtest.h>

#include "roll/record.h"
#include "screen/primitives.h"
#include "screen/roll_window.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

constexpr std::uint64_t TICK = 1193;  // one idle period, in timer input clocks

// GoogleTest builds a new fixture for each test, but the cases looped over inside one test share
// its machine and must reset what they depend on. p and s refer into m, and members are built in
// declaration order, so m has to stay first.
struct RollWindow : ::testing::Test {
    test::Machine m;
    Program& p = *m.program;
    ProgramState& s = m.state();
    void SetUp() override
    {
        m.start_quickly();
        m.keys.set_grace(60 * platform::TIMER_HZ);  // a title takes seconds without a key
    }

    // Fills row `row` of the window, columns 17 to 62, with `glyph` in attribute 7.
    void fill_row(int row, std::uint8_t glyph)
    {
        for (int column = 17; column <= 62; ++column) put_char(p, glyph, row, column);
    }
    // Writes the entry straight into the table and draws nothing, so a line can be given columns
    // that differ from what its row shows.
    void set_line(int line, std::uint8_t left, std::uint8_t right)
    {
        s.line_left[static_cast<std::size_t>(line)] = left;
        s.line_right[static_cast<std::size_t>(line)] = right;
    }
    // The entry as text, such as 20..40: one comparison covers both edges, and a failure prints
    // numbers where the raw bytes would print as characters.
    std::string line_of(int line) const
    {
        return std::to_string(s.line_left[static_cast<std::size_t>(line)]) + ".." +
               std::to_string(s.line_right[static_cast<std::size_t>(line)]);
    }
    std::string scroll() const { return std::to_string(s.scroll_left) + ".." + std::to_string(s.scroll_right); }
};

// The expected columns follow b = 17 + 6 * octave + note / 2, the remainder dropped: Enter in
// octave 5 is note 23, so b = 17 + 30 + 11 = 58. Playback writes only the mark, at b + 2, which is
// 19 for note 0 in octave 0; the other modes write from b on.
TEST_F(RollWindow, ANoteIsDrawnAndMarkedAsItsModeWants)
{
    struct Case {
        const char* name;
        Mode mode;
        int note, octave;
        int from_column;
        // A literal with DE followed by Db is split in two, because a hex escape takes in every
        // hex digit that follows it.
        std::string cells;
        std::uint8_t attr;
        std::string marked;  // line 0's entry afterwards
        std::string scroll;  // the next scroll's columns, which were 40..41
    };
    // clang-format off
    const Case cases[] = {
        {"Playback, Tab in octave 0", Mode::Playback, 0, 0, 19, "\xDE", ATTR_NORMAL, "19..19", "19..41"},
        {"Record, Enter in octave 5", Mode::Record, 23, 5, 58, " B\xDE", ATTR_REVERSE, "58..62", "40..62"},
        {"Idle, 1 in octave 3", Mode::Idle, 1, 3, 35, "C#\xDE" "Db", ATTR_NORMAL, "17..62", "17..62"},
        {"Edit, F in octave 2", Mode::Edit, 5, 2, 31, " F\xDE", ATTR_REVERSE, "31..35", "31..41"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_row(10, '~');
        set_line(0, 40, 41);
        s.scroll_left = 40;
        s.scroll_right = 41;
        s.mode = c.mode;
        roll_show_note(p, c.note, c.octave, 10);
        const int to = c.from_column + static_cast<int>(c.cells.size()) - 1;
        EXPECT_EQ(m.row_text(10, c.from_column, to), c.cells);
        for (int column = c.from_column; column <= to; ++column) EXPECT_EQ(m.attr(10, column), c.attr) << column;
        // The tildes on both sides show that nothing beyond the expected cells was written. In
        // Playback that includes column 18, which a full label would cover.
        EXPECT_EQ(m.ch(10, c.from_column - 1), '~');
        EXPECT_EQ(m.ch(10, to + 1), '~');
        // Record and Edit mark five columns though three cells are written: 58 to 60 are drawn and
        // 58..62 is marked. Playback marks its single column, Idle the whole window.
        EXPECT_EQ(line_of(0), c.marked);
        // The old range is widened, not replaced: 40..41 joined with 31..35 gives 31..41.
        EXPECT_EQ(scroll(), c.scroll);
    }
}

// A negative row erases the note at that row. For note 1 in octave 3, columns 35 to 39 turn blank
// and the tildes at 34 and 40 stay. The entry 40..41 lies outside those five columns, so marking
// them would show.
TEST_F(RollWindow, ErasingWritesFiveReverseBlanksAndKeepsTheLineTable)
{
    fill_row(10, '~');
    set_line(0, 40, 41);
    s.scroll_left = 40;
    s.scroll_right = 41;
    s.mode = Mode::Edit;
    roll_show_note(p, 1, 3, -10);  // b = 35
    EXPECT_EQ(m.row_text(10, 34, 40), "~     ~");
    for (int column = 35; column <= 39; ++column) EXPECT_EQ(m.attr(10, column), ATTR_REVERSE) << column;
    EXPECT_EQ(line_of(0), "40..41");
    EXPECT_EQ(scroll(), "40..41");
}

TEST_F(RollWindow, ScrollsShiftTheLineTableAndSpanTheLinesThatMoveNext)
{
    // Nine different entries, 20..40 up to 28..48, so that a line shifted the wrong way or by the
    // wrong amount cannot pass.
    for (int line = 0; line < 9; ++line)
        set_line(line, static_cast<std::uint8_t>(20 + line), static_cast<std::uint8_t>(40 + line));
    s.scroll_left = 17;
    s.scroll_right = 62;
    roll_scroll_up(p, ATTR_REVERSE);
    // Line 0 keeps its entry, now the same as line 1's.
    const char* after_up[9] = {"20..40", "20..40", "21..41", "22..42", "23..43",
                               "24..44", "25..45", "26..46", "27..47"};
    for (int line = 0; line < 9; ++line) EXPECT_EQ(line_of(line), after_up[line]) << "line " << line;
    EXPECT_EQ(scroll(), "20..47");

    for (int line = 0; line < 9; ++line)
        set_line(line, static_cast<std::uint8_t>(20 + line), static_cast<std::uint8_t>(40 + line));
    s.scroll_left = 17;
    s.scroll_right = 62;
    s.current_event = &s.roll_head;
    roll_scroll_down(p);
    // Line 8 keeps its entry, now the same as line 7's.
    const char* after_down[9] = {"21..41", "22..42", "23..43", "24..44", "25..45",
                                 "26..46", "27..47", "28..48", "28..48"};
    for (int line = 0; line < 9; ++line) EXPECT_EQ(line_of(line), after_down[line]) << "line " << line;
    EXPECT_EQ(scroll(), "21..48");
}

TEST_F(RollWindow, PlaybackLinesNarrowTheNextScrollToTheColumnsTheyHold)
{
    // Nine playback notes whose marks lie from column 20 (D, octave 0) to column 40 (F sharp, octave 3).
    s.mode = Mode::Playback;
    // Marks sit at 17 + 6 * octave + note / 2 + 2, so {2, 0} gives 20 and {6, 3} gives 17 + 18 + 3
    // + 2 = 40. An even note shares its column with the odd one after it, so {3, 0} and {7, 3}
    // land there too.
    const std::pair<int, int> notes[9] = {{2, 0}, {6, 3}, {4, 1}, {3, 0}, {0, 2}, {7, 3}, {8, 1}, {2, 2}, {10, 1}};
    for (const auto& [note, octave] : notes) {
        roll_scroll_up(p, ATTR_REVERSE);
        roll_show_note(p, note, octave, 10);
    }
    EXPECT_EQ(scroll(), "20..40");
    // Text put on the screen directly leaves the scroll columns at 20..40, so full rows show
    // exactly which cells the scroll moves.
    fill_row(5, 'x');
    put_text(p, std::string(46, '-').c_str(), ATTR_BRIGHT, 10, 17);
    roll_scroll_up(p, ATTR_REVERSE);
    // Inside columns 20 to 40 the row moved up; outside them nothing moved.
    for (int column = 17; column <= 62; ++column) {
        const bool moved = column >= 20 && column <= 40;
        EXPECT_EQ(m.ch(4, column) == 'x', moved) << "column " << column;
        EXPECT_EQ(m.ch(5, column) == 'x', !moved) << "column " << column;
        EXPECT_EQ(m.ch(10, column), moved ? ' ' : '-') << "column " << column;
        EXPECT_EQ(m.attr(10, column), moved ? ATTR_REVERSE : ATTR_BRIGHT) << "column " << column;
    }
}

// A bad left column becomes 17 and a bad right column 62, whichever side it strays to: {63, 16}
// scrolls 17..62, not an empty range. A good column beside a bad one is kept, as in {5, 30}, which
// scrolls 17..30.
TEST_F(RollWindow, AScrollColumnOutsideTheWindowFallsBackToItsEdge)
{
    struct Case {
        std::uint8_t left, right;
        int moved_from, moved_to;
    };
    const Case cases[] = {
        {16, 63, 17, 62}, {63, 16, 17, 62}, {0, 255, 17, 62}, {5, 30, 17, 30}, {30, 70, 30, 62}, {30, 40, 30, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + ".." + std::to_string(c.right));
        // The case before left x cells in row 4, which would pass for moved ones.
        fill_row(4, '.');
        fill_row(5, 'x');
        s.scroll_left = c.left;
        s.scroll_right = c.right;
        roll_scroll_up(p, ATTR_NORMAL);
        for (int column = 17; column <= 62; ++column)
            EXPECT_EQ(m.ch(4, column) == 'x', column >= c.moved_from && column <= c.moved_to) << "column " << column;
    }
}

TEST_F(RollWindow, ScrollingDownBringsBackTheEventNineBeforeTheCurrentOne)
{
    struct Case {
        const char* name;
        std::string notes;
        int current;          // the current event's number
        std::string row_two;  // columns 17 to 62 of row 2 afterwards
    };
    // The first event: Q (D of the lower octave) in octave F, b = 17 + 18 + 1 = 36.
    const std::string blank(46, ' ');
    // Column 36 is 19 columns into the window, so 19 blanks, three label cells and 24 blanks make
    // up the 46.
    const std::string q_label = std::string(19, ' ') + " D\xDD" + std::string(24, ' ');
    // clang-format off
    const Case cases[] = {
        {"the ninth event: the steps reach the roll head", "QWERTYUIOP", 9, blank},
        {"the tenth event: the first comes back", "QWERTYUIOP", 10, q_label},
        {"the tenth, the first being a rest", " WERTYUIOP", 10, blank},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RollEvent* last = &s.roll_head;
        for (char note : c.notes) {
            // Each new event is linked behind the one before it, so the events are numbered from 1
            // in the order of the string.
            last = link_new_event(p, last);
            last->note_char = static_cast<std::uint8_t>(note);
            last->octave_char = 'F';
        }
        s.mode = Mode::Edit;
        s.current_event = s.first_event();
        // Nine steps back from event 10 reach event 1; from event 9 the ninth step lands on the
        // roll head, which has nothing to show.
        for (int i = 1; i < c.current; ++i) s.current_event = s.current_event->next;
        s.scroll_left = 17;
        s.scroll_right = 62;
        fill_row(2, 'x');
        roll_scroll_down(p);
        EXPECT_EQ(m.row_text(2, 17, 62), c.row_two);
        for (int column = 17; column <= 62; ++column) EXPECT_EQ(m.attr(2, column), ATTR_REVERSE) << "column " << column;
        // The old row 2 has moved down whole, so the event's label was written after the scroll,
        // not before it.
        EXPECT_EQ(m.row_text(3, 17, 62), std::string(46, 'x'));
        if (c.row_two != blank) {
            EXPECT_EQ(line_of(8), "36..40");
        }
        EXPECT_EQ(check_roll_links(p), "");
        // The next case links its events from the head again, so this roll has to go first.
        free_roll(p);
    }
}

TEST_F(RollWindow, ClearingLeavesNineBlankLinesMarkedFullWidth)
{
    s.mode = Mode::Playback;
    for (int row = 2; row <= 10; ++row) put_text(p, "some text of a line", ATTR_REVERSE, row, 20);
    // Scrolls over columns 30 and 31 alone would leave most of the text standing, so the blank
    // rows below show that clearing does not rely on the old range.
    for (int line = 0; line < 9; ++line) set_line(line, 30, 31);
    s.scroll_left = 30;
    s.scroll_right = 31;
    const std::uint64_t t0 = m.pc->now();
    roll_clear(p);
    // One pause of 200 ticks for each of nine lines is 9 * 200 * 1193 = 2,147,400 clocks, with a
    // tolerance of one tick a line.
    EXPECT_NEAR(static_cast<double>(m.pc->now() - t0), 9 * 200.0 * TICK, 9.0 * TICK);
    for (int row = 2; row <= 10; ++row) {
        EXPECT_EQ(m.row_text(row, 17, 62), std::string(46, ' ')) << "row " << row;
        for (int column = 17; column <= 62; ++column)
            EXPECT_EQ(m.attr(row, column), ATTR_NORMAL) << row << "," << column;
    }
    for (int line = 0; line < 9; ++line) EXPECT_EQ(line_of(line), "17..62") << "line " << line;
    // The frame and the pointers stay.
    EXPECT_EQ(m.ch(5, 16), 186);
    EXPECT_EQ(m.ch(10, 15), 16);
}

// The title block's nine lines, reverse over the full width, columns 17 to 62 of rows 2 to 10.
void expect_title_block(const test::Machine& m, const std::string& name, const std::string& composer,
                        const std::string& date)
{
    // Offset 12 in the line is column 29, where each label starts, and the value starts at the
    // given column. The label must not be longer than column - 29, or the unsigned subtraction
    // wraps; label and value together must fit the 34 columns left.
    auto padded = [](const std::string& label, int column, const std::string& value) {
        std::string line(46, ' ');
        const std::string text = label + std::string(static_cast<std::size_t>(column - 29) - label.size(), ' ') + value;
        line.replace(12, text.size(), text);
        return line;
    };
    const std::string rows[9] = {std::string(46, ' '),
                                 std::string(46, ' '),
                                 padded("Roll: ", 35, name),
                                 std::string(46, ' '),
                                 padded("Composer: ", 39, composer),
                                 std::string(46, ' '),
                                 padded("Date: ", 35, date),
                                 std::string(46, ' '),
                                 std::string(46, ' ')};
    for (int row = 2; row <= 10; ++row) {
        EXPECT_EQ(m.row_text(row, 17, 62), rows[row - 2]) << "row " << row;
        for (int column = 17; column <= 62; ++column)
            EXPECT_EQ(m.attr(row, column), ATTR_REVERSE) << "row " << row << " column " << column;
    }
}

TEST_F(RollWindow, TheTitleBlockShowsNameComposerAndDate)
{
    s.mode = Mode::Record;
    s.roll_name = "MYSONG.ROL";
    s.composer = "Someone";
    s.date = "1-2-34";
    roll_show_title(p);
    expect_title_block(m, "MYSONG.ROL", "Someone", "1-2-34");
    for (int line = 0; line < 9; ++line) EXPECT_EQ(line_of(line), "17..62") << "line " << line;

    s.roll_name = nullptr;  // a roll that has no name shows the label alone
    roll_show_title(p);
    expect_title_block(m, "", "Someone", "1-2-34");
}

// Edit and Playback clear the window first, so nine blank lines and nine title lines make 18
// pauses; the other three scroll the title in under the old lines with nine. Record draws even
// when title_shown is set and leaves it false; Save and Load leave it true.
TEST_F(RollWindow, OnlyRecordSaveAndLoadKeepTheOldLinesWhileTheTitleEnters)
{
    struct Case {
        Mode mode;
        bool title_shown_before;
        bool old_lines_kept;
        bool title_shown_after;
        int lines_scrolled;  // each followed by 200 ticks
    };
    const Case cases[] = {
        {Mode::Record, true, true, false, 9},      {Mode::Save, false, true, true, 9},
        {Mode::Load, false, true, true, 9},        {Mode::Edit, false, false, false, 18},
        {Mode::Playback, false, false, false, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(mode_number(c.mode)));
        roll_show_text(p, "OLD LINE", ATTR_NORMAL);
        s.mode = c.mode;
        s.title_shown = c.title_shown_before;
        const std::size_t frames = m.screen.frames.size();
        const std::uint64_t t0 = m.pc->now();
        roll_show_title(p);
        EXPECT_NEAR(static_cast<double>(m.pc->now() - t0), c.lines_scrolled * 200.0 * TICK,
                    c.lines_scrolled * 1.0 * TICK);
        EXPECT_EQ(s.title_shown, c.title_shown_after);
        // A frame where the old line is still in the window above a line of the title.
        bool old_with_title = false;
        // Only frames made during the title call count. Title text starts at column 29, so an O in
        // column 19 can only be the old line, and a reverse cell in row 10 means that a title line
        // has already come in.
        for (std::size_t f = frames; f < m.screen.frames.size(); ++f) {
            const auto& frame = m.screen.frames[f];
            bool old = false;
            for (int row = 2; row <= 9; ++row) old = old || frame.cell(row, 19).ch == 'O';
            old_with_title = old_with_title || (old && frame.cell(10, 17).attr == ATTR_REVERSE);
        }
        EXPECT_EQ(old_with_title, c.old_lines_kept);
        expect_title_block(m, "", "(unknown)", "(today)");
    }
}

// title_shown works once: the next request in Playback clears it and returns without drawing, so
// the name on the screen stays A.ROL although roll_name is already B.ROL.
TEST_F(RollWindow, ATitleAfterASaveOrLoadIsSkippedOnceThenDrawnAgain)
{
    for (Mode before : {Mode::Save, Mode::Load}) {
        SCOPED_TRACE("mode " + std::to_string(mode_number(before)));
        s.roll_name = "A.ROL";
        s.mode = before;
        s.title_shown = false;
        roll_show_title(p);
        EXPECT_TRUE(s.title_shown);

        // The first request after it: the title of the save or load is still there.
        s.mode = Mode::Playback;
        s.roll_name = "B.ROL";
        const auto writes = m.pc->video().cell_writes();
        const std::uint64_t t0 = m.pc->now();
        roll_show_title(p);
        EXPECT_FALSE(s.title_shown);
        // Comparing the count of cell writes also catches a redraw of the same text, which the
        // screen check below could not see.
        EXPECT_EQ(m.pc->video().cell_writes(), writes);
        EXPECT_LT(m.pc->now() - t0, TICK);
        expect_title_block(m, "A.ROL", "(unknown)", "(today)");

        // The next one clears the window and draws the title.
        roll_show_title(p);
        EXPECT_FALSE(s.title_shown);
        // t0 dates from before the skipped request, but that took less than a tick, so nearly all
        // of this time is the clear and the title.
        EXPECT_GE(m.pc->now() - t0, 18 * 200 * TICK);
        expect_title_block(m, "B.ROL", "(unknown)", "(today)");
    }
}

TEST_F(RollWindow, AKeyWaitingCutsThePausesShortAndStaysPending)
{
    struct Case {
        const char* name;
        void (*operation)(Program&);
        platform::KeyEvent key;
        KeyCode code;
    };
    // clang-format off
    const Case cases[] = {
        {"roll_clear, a letter", [](Program& q) { roll_clear(q); }, {30, 'a'}, 'a'},
        {"roll_show_text, F9", [](Program& q) { roll_show_text(q, "text", ATTR_BRIGHT); }, {67, 0}, KEY_F9},
        {"the title block in Edit, Enter", [](Program& q) { q.state.mode = Mode::Edit; roll_show_title(q); }, {28, 13}, KEY_ENTER},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.keys.add(c.key);
        // The key must be seen as waiting before the clock is read, or the short time below would
        // prove nothing.
        ASSERT_EQ(peek_key(p), c.code);
        const std::uint64_t t0 = m.pc->now();
        c.operation(p);
        EXPECT_LT(m.pc->now() - t0, TICK);
        // Reading the key shows that the operation only looked at it, and empties the queue for
        // the next case.
        EXPECT_EQ(read_key(p), c.code);
    }
    // The last case drew the title, so the whole block is there: a waiting key drops the pauses,
    // not the lines.
    expect_title_block(m, "", "(unknown)", "(today)");
}

}  // namespace
}  // namespace velmaro
