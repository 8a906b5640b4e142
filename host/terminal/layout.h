#pragma once
// Where the PC's 80x25 screen stands in a terminal of any size, and the texts the terminal shows
// in its place: the notice of a terminal too small.
#include <string>
#include <vector>

namespace host {

// The fewest rows that show the screen: at 24 the title row (row 0, nothing but the title) is
// left out.
inline constexpr int MIN_TERMINAL_ROWS = 24;

struct ScreenPlace {
    bool fits = false;  // false: too small, the notice stands in the screen's place
    int top = 0;        // the terminal row of the PC's row 0 (-1 when row 0 is left out)
    int left = 0;       // the terminal column of the PC's column 0
    int first_row = 0;  // the first PC row shown
};

// Centred in a larger terminal, the title row left out at 24 rows.
ScreenPlace place_screen(int columns, int rows);

// The lines of the notice for a terminal of `columns` x `rows` that is too small, each at most
// `columns` wide where the words allow. `leaving`: Ctrl-C was pressed, Y would leave. `times` is
// the sign between the sizes ("×" or "x").
std::vector<std::wstring> size_notice(int columns, int rows, bool leaving, const std::wstring& times);

}  // namespace host
