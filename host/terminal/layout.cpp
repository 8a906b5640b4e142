#include "host/terminal/layout.h"

#include <algorithm>

#include "platform/display.h"

namespace host {

ScreenPlace place_screen(int columns, int rows)
{
    ScreenPlace place;
    if (columns < platform::SCREEN_COLUMNS || rows < MIN_TERMINAL_ROWS) return place;
    place.fits = true;
    place.left = (columns - platform::SCREEN_COLUMNS) / 2;
    if (rows < platform::SCREEN_ROWS) {
        place.first_row = platform::SCREEN_ROWS - rows;
        place.top = -place.first_row;
    } else {
        place.top = (rows - platform::SCREEN_ROWS) / 2;
    }
    return place;
}

namespace {

// `text` in lines of at most `width` columns, broken between words (a word longer than a line
// stands alone).
void wrap(const std::wstring& text, int width, std::vector<std::wstring>& lines)
{
    std::wstring line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(L' ', at), text.size());
        const std::wstring word = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? L"" : L" ") + word;
    }
    if (!line.empty()) lines.push_back(line);
}

}  // namespace

std::vector<std::wstring> size_notice(int columns, int rows, bool leaving, const std::wstring& times)
{
    std::vector<std::wstring> lines;
    wrap(L"VELMARO needs " + std::to_wstring(platform::SCREEN_COLUMNS) + times + std::to_wstring(MIN_TERMINAL_ROWS) +
             L" or more; this terminal is " + std::to_wstring(columns) + times + std::to_wstring(rows) + L".",
         columns, lines);
    wrap(L"Enlarge the window, or make its font smaller.", columns, lines);
    wrap(leaving ? L"Leave VELMARO? Y leaves, any other key stays." : L"Ctrl-C then Y leaves.", columns, lines);
    return lines;
}

const std::vector<std::string>& key_card()
{
    // clang-format off
    static const std::vector<std::string> card = {
        "VELMARO keys                                       any key closes this card",
        "",
        "Tab 1 Q 2 W E 4 R 5 T 6 Y U 8 I 9 O P - [ = ] \\ Enter   notes from C",
        "Backspace plays like \\            space bar   a rest",
        "A S D F G H   octave 0 to 5       Z X C V B   sixteenth to whole note",
        "K L ; ' `     dynamics, soft to loud",
        "< >           tempo down, up      { }         volume down, up",
        "F3  record a roll                 F1  play it back (In Key of: G, -1, *)",
        "F5  edit: F2 scan forward, F10 scan back, F4 review, F6 insert, F8 delete",
        "F7  save a roll                   F9  load a roll (? lists the files)",
        "Alt+1 ... Alt+0   work as F1 ... F10",
        "Ctrl-L  redraws the screen        Ctrl-Z  suspends (fg comes back)",
        "Ctrl-C, then Y   leaves",
    };
    // clang-format on
    return card;
}

}  // namespace host
