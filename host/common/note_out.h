#pragma once
// Where the notes the program sounds go as they sound, for a live MIDI port: each note's
// beginning and end in virtual time, in time order, told as soon as they are known (a note's
// end a little after it, virtual time runs ahead of what is heard).
#include <cstdint>

namespace host {

class NoteOut {
public:
    virtual ~NoteOut() = default;
    // MIDI note `note` begins at virtual time `at_clocks` with `velocity` (1 to 127).
    virtual void note_on(std::uint64_t at_clocks, int note, int velocity) = 0;
    virtual void note_off(std::uint64_t at_clocks, int note) = 0;
};

}  // namespace host
