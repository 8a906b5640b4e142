#pragma once
// What every front-end (the terminal, the window, the web page) is to the PC and the instrument:
// the display, the key source, the pacer's sleep that a typed key ends, and the keys it answers
// itself. The instrument runs the program on any of them alike.
#include <chrono>

#include "platform/display.h"
#include "platform/key_source.h"

namespace host {

// A key source whose wait another source of keys can end: a front-end's, with a MIDI keyboard's
// notes in front of it (engine/midi_keys.h).
class WakeableKeys : public platform::KeySource {
public:
    // From any thread: a key has come from a source of the host's beside this one's own. A wait()
    // under way, or the next, returns nullopt at once; a pacer's sleep ends.
    virtual void wake() = 0;
    // Whether the last nullopt from wait() was for a wake() (rather than for no key ever coming),
    // forgotten once told.
    virtual bool take_wake() = 0;
};

class FrontEnd : public platform::Display, public WakeableKeys {
public:
    // The pacer's sleep: ends early when a key is typed, which the next look takes.
    virtual void sleep_unless_typed(std::chrono::nanoseconds duration) = 0;
    // Whether standard error goes to the log while the front-end runs (where the screen would
    // otherwise show what libraries print there).
    virtual bool logs_standard_error() const = 0;
};

// What a front-end has for the keys it answers itself.
struct HostAbilities {
    bool shell = false;        // a shell to suspend to (Ctrl-Z)
    bool full_screen = false;  // the whole screen to take and give back (F11, Alt+Enter)
};

// The keys a front-end answers itself, which never reach the PC: F12 shows the key card, which the
// next key closes (that key then does what it always does; F12 again only closes it); Ctrl-L paints
// the screen afresh; Ctrl-Z suspends where there is a shell to go back to, and F11 and Alt+Enter
// take the whole screen or give it back where the front-end can (elsewhere they are the
// program's, like any key).
class HostKeys {
public:
    enum class Action { program, show_card, repaint, suspend, full_screen, nothing };
    struct Answer {
        bool closes_card = false;  // the card shown goes first
        Action action = Action::program;
        bool operator==(const Answer&) const = default;
    };
    explicit HostKeys(HostAbilities abilities) : abilities_(abilities) {}

    Answer answer(platform::KeyEvent key);
    bool card_shown() const { return card_shown_; }
    // The card goes without a key (the window closed, the screen too small for it).
    void close_card() { card_shown_ = false; }

private:
    HostAbilities abilities_ = {};
    bool card_shown_ = false;
};

}  // namespace host
