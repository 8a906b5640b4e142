/*
 * Centres the PC screen in the terminal by whole-number halves, and builds the too-small notice
 * from three texts, each wrapped separately into one shared list so that each starts a new line.
 */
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
        // With 24 rows, first_row is 1 and top is -1, so top + row puts PC row 1 on terminal row
        // 0.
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
        // After the last space find gives npos; clamped to the size, it ends the last word there,
        // and the next step ends the loop.
        const std::size_t end = std::min(text.find(L' ', at), text.size());
        const std::wstring word = text.substr(at, end - at);
        at = end + 1;
        // The 1 is the joining space. An empty line takes a word of any length, so no empty line
        // is pushed.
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

}  // namespace host
