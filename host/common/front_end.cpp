/*
 * Sorts each key into an action of the host's own or one for the program, tracking whether the key
 * card is up.
 */
#include "host/common/front_end.h"

#include "platform/scan_codes.h"

namespace host {

namespace {
constexpr std::uint8_t CTRL_L = 12, CTRL_Z = 26;
}  // namespace

HostKeys::Answer HostKeys::answer(platform::KeyEvent key)
{
    // Read before the flag is cleared, so that Ctrl-L with the card up both closes it and
    // repaints.
    const bool closes = card_shown_;
    card_shown_ = false;
    if (key.scan == platform::scan::F12 && key.ch == 0) {
        card_shown_ = !closes;
        return {closes, closes ? Action::nothing : Action::show_card};
    }
    if (key.ch == CTRL_L) return {closes, Action::repaint};
    if (key.ch == CTRL_Z && abilities_.shell) return {closes, Action::suspend};
    const bool f11 = key.scan == platform::scan::F11 && key.ch == 0;
    const bool alt_enter = key.scan == platform::scan::ALT_ENTER.scan && key.ch == platform::scan::ALT_ENTER.ch;
    if ((f11 || alt_enter) && abilities_.full_screen) return {closes, Action::full_screen};
    return {closes, Action::program};
}

}  // namespace host
