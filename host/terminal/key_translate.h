#pragma once
// From what curses reads (a wide character or a key code) to the key a PC keyboard BIOS stores.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/key_source.h"

namespace host {

// One result of wget_wch: a key code (KEY_CODE_YES) or a character.
struct CursesInput {
    bool function_key = false;
    std::uint32_t code = 0;
};

// The PC key for one input, or nullopt when the PC has no such key (a mouse or resize event).
// A character outside ASCII is a key without a character byte: the program takes only ASCII,
// and codes 128 and up would read as its function keys. ESC here is ESC alone; see
// EscapeSequence.
std::optional<platform::KeyEvent> translate_key(CursesInput input);

// What comes at once after an ESC (curses waited ESCDELAY for it) and makes one key with it:
// a sequence that curses did not know, CSI (ESC [ parameters final) or SS3 (ESC O final), or
// Alt with a key. Alt+1 ... Alt+9 and Alt+0 stand for F1 ... F10 (for terminals that keep those
// keys for themselves); Alt with any other key is a key without a character byte.
class EscapeSequence {
public:
    // Takes the input that came next; false once the sequence is complete, or when `next` is
    // no part of it (then finish gives it back).
    bool take(CursesInput next);

    struct Result {
        std::optional<platform::KeyEvent> key;  // nothing for a sequence not understood: dropped whole
        std::optional<CursesInput> given_back;  // an input that is a key of its own, to read next
    };
    // The key, once take returned false or nothing more came. With nothing taken, ESC itself.
    Result finish() const;

private:
    enum class State { Start, Csi, LinuxF, Ss3, Done };
    State state_ = State::Start;
    std::optional<platform::KeyEvent> key_ = {};
    std::optional<CursesInput> given_back_ = {};
    std::size_t length_ = 0;  // parameter and intermediate bytes taken
    std::uint32_t first_parameter_ = 0;
    std::uint32_t modifier_ = 0;
    int parameter_index_ = 0;
    bool intermediate_ = false;
};

// Keys that curses knows only by their terminfo name (modified cursor keys such as "kLFT5",
// Ctrl+Left in xterm), or nullopt.
std::optional<platform::KeyEvent> translate_key_name(std::string_view name);

}  // namespace host
