/*
 * Wraps the BIOS video and keyboard calls and the display's mode port. Text goes out one character
 * at a time on page 0, each after a cursor move, so a caller that cares where the cursor rests
 * must set it afterwards. read_key and peek_key share key_code, so both report a key by the same
 * value.
 */
#include "screen/primitives.h"

#include "platform/hardware.h"
#include "platform/scan_codes.h"

namespace velmaro {
namespace {

using platform::Crtc;
using platform::CursorShape;
using platform::ModeControl;

constexpr std::uint8_t lo(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

KeyCode key_code(const platform::KeyEvent& key)
{
    // Function keys carry no character, so they get consecutive codes: F3 becomes KEY_F1 + 2.
    if (key.scan >= platform::scan::F1 && key.scan <= platform::scan::F10)
        return static_cast<KeyCode>(KEY_F1 + key.scan - platform::scan::F1);
    return key.ch;
}

std::uint16_t mode_control_port(Program& p)
{
    // The BIOS data area holds the adapter's base port, which differs between monochrome and
    // colour displays.
    return static_cast<std::uint16_t>(p.pc.read_bios_word(Crtc::BIOS_DATA_SEGMENT, Crtc::BASE_PORT_OFFSET) +
                                      Crtc::MODE_CONTROL);
}

}  // namespace

void put_char(Program& p, std::uint8_t ch, int row, int column)
{
    p.pc.video().set_cursor_position(0, lo(row), lo(column));
    p.pc.video().write_char_attr(0, ch, ATTR_NORMAL, 1);
}

void put_text(Program& p, const char* text, std::uint8_t attr, int row, int column)
{
    for (;; ++column) {
        // The cursor moves before the end is tested, so it stops just behind the text, and an
        // empty text only moves it.
        p.pc.video().set_cursor_position(0, lo(row), lo(column));
        const auto ch = static_cast<std::uint8_t>(*text++);
        if (ch == 0) return;
        p.pc.video().write_char_attr(0, ch, attr, 1);
    }
}

void set_cursor(Program& p, int row, int column) { p.pc.video().set_cursor_position(0, lo(row), lo(column)); }

// A scroll by 0 lines blanks the whole rectangle; the cursor stays where it is.
void clear_screen(Program& p) { p.pc.video().scroll_up(0, ATTR_NORMAL, 0, 0, 24, 79); }

void beep(Program& p) { p.pc.teletype(7, 0, 7); }

KeyCode read_key(Program& p)
{
    p.pc.sti();
    return key_code(p.pc.keyboard_read());
}

KeyCode peek_key(Program& p)
{
    for (;;) {
        p.pc.sti();
        const auto key = p.pc.keyboard_status();
        if (!key) return 0;
        const KeyCode code = key_code(*key);
        if (code != 0) return code;
        p.pc.sti();
        // A key is known to be waiting, so this read does not block.
        p.pc.keyboard_read();  // an extended key that no handler knows: drop it
    }
}

KeyCode wait_pending_key(Program& p)
{
    KeyCode key;
    while ((key = peek_key(p)) == 0) {
        p.pc.release_time_slice();
        if (p.pc.fast_loops()) p.pc.skip_empty_keyboard_status();
    }
    return key;
}

void hide_cursor(Program& p)
{
    std::uint16_t shape = p.pc.video().cursor(0).shape;
    // Replaced before the hidden bit is added, because show_cursor only clears that bit and would
    // bring the misread shape back.
    if (shape == CursorShape::MISREAD_UNDERLINE) shape = CursorShape::UNDERLINE;
    p.pc.video().set_cursor_shape(static_cast<std::uint16_t>(shape | CursorShape::HIDDEN));
}

void show_cursor(Program& p)
{
    const std::uint16_t shape = p.pc.video().cursor(0).shape;
    p.pc.video().set_cursor_shape(static_cast<std::uint16_t>(shape & ~CursorShape::HIDDEN));
}

void video_off(Program& p) { p.pc.out(mode_control_port(p), ModeControl::TEXT_80_VIDEO_OFF); }
void video_on(Program& p) { p.pc.out(mode_control_port(p), ModeControl::TEXT_80_VIDEO_ON); }

}  // namespace velmaro
