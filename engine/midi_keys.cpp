#include "engine/midi_keys.h"

#include <cmath>
#include <cstring>

#include "base/notation.h"
#include "engine/midi_notes.h"
#include "host/common/pc_keys.h"
#include "platform/clock.h"

namespace engine {
namespace {

using velmaro::KeyCode;

// A key the program knows for none of its own: it beeps and says " Invalid Key ".
constexpr char REFUSED_KEY = 'j';

platform::KeyEvent key_of(char c)
{
    // A keyboard types the letters in lower case; the program folds them.
    const char typed = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return host::character_key(static_cast<unsigned char>(typed));
}

int position(const char* keys, std::uint8_t key) { return velmaro::key_position(keys, velmaro::to_upper(key)); }

// The note value whose length at the tempo is nearest `held`, by their ratio.
int nearest_value(std::chrono::nanoseconds held, const KeySettings& settings)
{
    const double seconds = std::max(std::chrono::duration<double>(held).count(), 1e-3);
    int best = 0;
    double best_distance = 0;
    for (int i = 0; i < 5; ++i) {
        const double length = velmaro::compute_note_ticks(settings.timer_clock, i, settings.tempo) /
                              static_cast<double>(platform::TIMER_HZ);
        const double distance = std::abs(std::log(seconds / length));
        if (i == 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace

KeySettings settings_of(const velmaro::ProgramState& state)
{
    KeySettings s;
    s.octave = state.octave;
    s.time_key = state.last_time_key;
    s.dynamics_key = state.last_dynamics_key;
    s.tempo = state.tempo;
    s.timer_clock = state.timer_clock;
    return s;
}

NoteKeys keys_for_note(const host::PlayedNote& note, const MidiKeyOptions& options, KeySettings& settings)
{
    NoteKeys out;
    const auto pitch = pitch_of_midi_note(note.note);
    if (!pitch) {
        out.out_of_range = true;
        out.keys.push_back(key_of(REFUSED_KEY));
        return out;
    }
    const int row = *pitch / 12;
    const int semitone = *pitch % 12;
    // The picture's lower half is row `octave`, its upper half the row above: a pitch outside
    // both moves the picture as little as puts it in one of them.
    int octave = settings.octave;
    if (row < octave) octave = row;
    if (row > octave + 1) octave = row - 1;
    if (octave != settings.octave) {
        out.keys.push_back(key_of(velmaro::OCTAVE_KEYS[octave]));
        settings.octave = octave;
    }
    if (options.velocity) {
        const auto key = static_cast<std::uint8_t>(velmaro::DYNAMICS_KEYS[level_for_velocity(note.velocity)]);
        if (key != settings.dynamics_key) out.keys.push_back(key_of(static_cast<char>(key)));
        settings.dynamics_key = key;
    }
    if (options.lengths) {
        const auto key = static_cast<std::uint8_t>(velmaro::TIME_KEYS[nearest_value(note.held, settings)]);
        if (key != settings.time_key) out.keys.push_back(key_of(static_cast<char>(key)));
        settings.time_key = key;
    }
    out.keys.push_back(key_of(velmaro::NOTE_KEYS[(row - octave) * 12 + semitone]));
    return out;
}

std::string midi_note_name(int note)
{
    char name[3];
    velmaro::key_name(((note % 12) + 12) % 12, name);
    return name + std::to_string(note / 12 - 1);
}

MidiKeys::MidiKeys(host::WakeableKeys& front, host::PlayedNotes& notes, MidiKeyOptions options,
                   std::function<void(const std::string&)> log)
    : front_(front), notes_(notes), options_(options), log_(std::move(log))
{}

void MidiKeys::settle()
{
    if (program_ && pending_.empty()) settings_ = settings_of(program_->state);
}

std::optional<platform::KeyEvent> MidiKeys::next_note_key()
{
    while (pending_.empty()) {
        const auto note = notes_.take();
        if (!note) return std::nullopt;
        if (reading_text_) continue;  // a name being typed takes no notes
        const NoteKeys keys = keys_for_note(*note, options_, settings_);
        if (keys.out_of_range && log_) {
            const auto& range = pitch_midi_notes();
            log_("MIDI in: note " + std::to_string(note->note) + " (" + midi_note_name(note->note) +
                 ") lies outside the program's range, " + midi_note_name(range.front()) + " to " +
                 midi_note_name(range.back()));
        }
        pending_.insert(pending_.end(), keys.keys.begin(), keys.keys.end());
    }
    const platform::KeyEvent key = pending_.front();
    pending_.pop_front();
    return key;
}

// A key of the front-end's own that selects an octave, a note value or dynamics changes what the
// next note's keys are chosen against.
std::optional<platform::KeyEvent> MidiKeys::seen(std::optional<platform::KeyEvent> key)
{
    if (!key || reading_text_) return key;
    if (const int o = position(velmaro::OCTAVE_KEYS, key->ch); o >= 0) settings_.octave = o;
    if (position(velmaro::TIME_KEYS, key->ch) >= 0) settings_.time_key = velmaro::to_upper(key->ch);
    if (position(velmaro::DYNAMICS_KEYS, key->ch) >= 0) settings_.dynamics_key = key->ch;
    return key;
}

std::optional<platform::KeyEvent> MidiKeys::poll(std::uint64_t now_clocks)
{
    // With no key waiting in the PC, the program has taken all that were typed: its settings are
    // what the next note's keys go by.
    if (program_ && program_->pc.keys_buffered() == 0) settle();
    if (auto key = next_note_key()) return key;
    return seen(front_.poll(now_clocks));
}

std::optional<platform::KeyEvent> MidiKeys::typed(std::uint64_t now_clocks) { return seen(front_.typed(now_clocks)); }

std::optional<platform::TimedKey> MidiKeys::wait(std::uint64_t now_clocks)
{
    settle();
    for (;;) {
        if (auto key = next_note_key()) return platform::TimedKey{*key, now_clocks};
        if (auto timed = front_.wait(now_clocks)) {
            seen(timed->key);
            return timed;
        }
        if (!front_.take_wake()) return std::nullopt;
    }
}

void MidiKeys::program_reads_text(bool reading)
{
    reading_text_ = reading;
    front_.program_reads_text(reading);
}

}  // namespace engine
