#pragma once
// Screen output and keyboard input, one BIOS call at a time.
#include <cstdint>

#include "base/program.h"

namespace velmaro {

void put_char(Program& p, std::uint8_t ch, int row, int column);  // attribute 7
void put_text(Program& p, const char* text, std::uint8_t attr, int row, int column);
void set_cursor(Program& p, int row, int column);
void clear_screen(Program& p);
void beep(Program& p);
KeyCode read_key(Program& p);  // waits; 0 for an extended key other than F1..F10
KeyCode peek_key(Program& p);  // the pending key, left pending; 0 if none (extended keys are dropped)
// Polls peek_key until a key is pending, and returns it (still pending).
KeyCode wait_pending_key(Program& p);
void hide_cursor(Program& p);
void show_cursor(Program& p);
void video_off(Program& p);
void video_on(Program& p);

// While one stands the program reads text (a line, the answer to a question), not the
// instrument's keys, and tells the PC so: the host then hands over what the user's keyboard layout
// types. One inside another leaves the outer one's reading as it was.
class TextEntry {
public:
    explicit TextEntry(Program& p) : pc_(p.pc), was_reading_(p.pc.reading_text()) { pc_.set_reading_text(true); }
    ~TextEntry() { pc_.set_reading_text(was_reading_); }
    TextEntry(const TextEntry&) = delete;
    TextEntry& operator=(const TextEntry&) = delete;

private:
    platform::Pc& pc_;
    bool was_reading_ = false;
};

}  // namespace velmaro
