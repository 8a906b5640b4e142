/*
 * Builds the card's text for each front-end once, on the first call, and hands out references to
 * those static lists, which stay valid from call to call. Each list is a copy of the common lines
 * with the front-end's own keys and the way to leave added at the end.
 */
#include "host/common/key_card.h"

namespace host {

const std::vector<std::string>& key_card(FrontEndKind front_end)
{
    // clang-format off
    static const std::vector<std::string> common = {
        "VELMARO keys         any key closes this card, and does what it always does",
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
        "--midi-out PORT  notes to a synth   --midi-in PORT  from a MIDI keyboard",
    };
    // clang-format on
    const auto with = [](std::vector<std::string> lines, const char* front_end_keys) {
        lines.emplace_back(front_end_keys);
        lines.emplace_back("Ctrl-C, then Y   leaves");
        return lines;
    };
    static const std::vector<std::string> terminal =
        with(common, "Ctrl-L  redraws the screen        Ctrl-Z  suspends (fg comes back)");
    static const std::vector<std::string> window = with(common, "Ctrl-L  redraws the window        F11, Alt+Enter  full screen");
    static const std::vector<std::string> web = [&] {
        std::vector<std::string> lines = with(common, "Ctrl-L  redraws the screen");
        // Two from the end is just before the Ctrl-L line that with() added: the 12 common lines
        // come first, then this one, then Ctrl-L and Ctrl-C, 15 in all.
        lines.insert(lines.end() - 2, "Touch: the keyboard, its labels, the bars, the menus, the buttons below");
        return lines;
    }();
    switch (front_end) {
    case FrontEndKind::terminal: return terminal;
    case FrontEndKind::window: return window;
    case FrontEndKind::web: return web;
    }
    // Reached only by a value outside the three enumerators; the switch has no default, so a
    // compiler can warn when a new kind is left out.
    return terminal;
}

}  // namespace host
