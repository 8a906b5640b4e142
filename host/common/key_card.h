#pragma once
// The key card (F12): the keys and what they do, shown over the screen until the next key. The
// terminal, the window and the web page show it alike; only the keys that the front-end answers
// itself (and the page's touch screen) differ.
#include <string>
#include <vector>

namespace host {

enum class FrontEndKind { terminal, window, web };

// One line each, plain ASCII, at most 76 characters, at most 22 lines: the card fits an 80x24
// screen inside its box.
const std::vector<std::string>& key_card(FrontEndKind front_end);

}  // namespace host
