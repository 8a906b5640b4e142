#include "host/common/front_end.h"

#include "platform/scan_codes.h"

namespace host {

namespace {
constexpr std::uint8_t CTRL_L = 12, CTRL_Z = 26;
}  // namespace

HostKeys::Answer HostKeys::answer(platform::KeyEvent key)
{
    const bool closes = card_shown_;
    card_shown_ = false;
    if (key.scan == platform::scan::F12 && key.ch == 0) {
        card_shown_ = !closes;
        return {closes, closes ? Action::nothing : Action::show_card};
    }
    if (key.ch == CTRL_L) return {closes, Action::repaint};
    if (key.ch == CTRL_Z && has_shell_) return {closes, Action::suspend};
    return {closes, Action::program};
}

}  // namespace host
