#include "host/common/front_end.h"

#include "platform/scan_codes.h"

namespace host {

namespace {
constexpr std::uint8_t CTRL_L = 12, CTRL_Z = 26;
}  // namespace

HostKeys::Answer HostKeys::answer(platform::KeyEvent key)
{
    if (card_shown_) {
        card_shown_ = false;
        return Answer::close_card;
    }
    if (key.scan == platform::scan::F12 && key.ch == 0) {
        card_shown_ = true;
        return Answer::show_card;
    }
    if (key.ch == CTRL_L) return Answer::repaint;
    if (key.ch == CTRL_Z && has_shell_) return Answer::suspend;
    return Answer::program;
}

}  // namespace host
