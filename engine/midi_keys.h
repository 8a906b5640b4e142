#pragma once
// A MIDI keyboard's notes typed into the PC as the keys the program knows, in front of the
// front-end's own keys: for each note the octave key that moves the keyboard picture there when
// the pitch lies outside it, then the note key of its semitone; when asked, first the dynamics key
// nearest its velocity and the time-value key nearest how long it was held. A note outside the
// program's range is answered as a key the program does not know.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/program.h"
#include "host/common/front_end.h"
#include "host/common/played_notes.h"

namespace engine {

struct MidiKeyOptions {
    bool lengths = false;   // the note value nearest how long the key was held (notes come at their note-off)
    bool velocity = false;  // the dynamics level nearest the velocity
};

// The settings that the keys of the next note are chosen against: the program's, once it has
// taken every key typed before them.
struct KeySettings {
    int octave = 3;
    std::uint8_t time_key = 'C';
    std::uint8_t dynamics_key = ';';
    std::uint16_t tempo = 400;
    double timer_clock = 1193000.0;
};
KeySettings settings_of(const velmaro::ProgramState& state);

struct NoteKeys {
    std::vector<platform::KeyEvent> keys;
    bool out_of_range = false;  // then the one key is one that the program refuses
};
// The keys that play `note`; `settings` becomes what they leave selected.
NoteKeys keys_for_note(const host::PlayedNote& note, const MidiKeyOptions& options, KeySettings& settings);

// "C1", "A#0": a MIDI note's name as `info` names the program's (octave row 0 is octave 1).
std::string midi_note_name(int note);

class MidiKeys final : public platform::KeySource {
public:
    // `log` is given one line for each note outside the program's range.
    MidiKeys(host::WakeableKeys& front, host::PlayedNotes& notes, MidiKeyOptions options,
             std::function<void(const std::string&)> log);
    // The program whose settings the keys are chosen against.
    void watch(const velmaro::Program& program) { program_ = &program; }

    std::optional<platform::KeyEvent> poll(std::uint64_t now_clocks) override;
    std::optional<platform::KeyEvent> typed(std::uint64_t now_clocks) override;
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override;
    // No key will come from the front-end, and no note is left to type.
    bool exhausted(std::uint64_t now_clocks) const override { return no_notes() && front_.exhausted(now_clocks); }
    bool ends_when_program_waits() const override { return no_notes() && front_.ends_when_program_waits(); }
    void program_idle(std::uint64_t now_clocks) override { front_.program_idle(now_clocks); }
    void program_reads_text(bool reading) override;
    // A note may come at any moment.
    std::uint64_t quiet_until(std::uint64_t now_clocks) const override { return now_clocks; }

private:
    std::optional<platform::KeyEvent> next_note_key();
    std::optional<platform::KeyEvent> seen(std::optional<platform::KeyEvent> key);
    void settle();
    bool no_notes() const { return pending_.empty() && notes_.empty(); }

    host::WakeableKeys& front_;
    host::PlayedNotes& notes_;
    MidiKeyOptions options_;
    std::function<void(const std::string&)> log_;
    const velmaro::Program* program_ = nullptr;
    KeySettings settings_ = {};
    std::deque<platform::KeyEvent> pending_;
    bool reading_text_ = false;
};

}  // namespace engine
