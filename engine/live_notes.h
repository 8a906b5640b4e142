#pragma once
// The notes the program sounds, told to a live port as the speaker sounds them: each note's
// MIDI note from its period and its velocity from the dynamics level it is played at (volume
// included), by the tables of the MIDI file (engine/midi_notes.h); its beginning at its first
// pulse, its end one period after its last.
#include "base/program.h"
#include "engine/note_record.h"
#include "host/common/note_out.h"

namespace engine {

class LiveNotes final : public NoteWatcher {
public:
    explicit LiveNotes(host::NoteOut& out) : out_(out) {}

    // The program whose dynamics give each note's velocity as it begins.
    void watch(const velmaro::Program& program) { program_ = &program; }

    void note_began(const SoundedNote& note) override;
    void note_ended(const SoundedNote& note) override;

private:
    host::NoteOut& out_;
    const velmaro::Program* program_ = nullptr;
    bool on_ = false;  // a note-on sent for the note sounding
    int note_ = 0;
};

// The speaker's notes, in front of `sink`, told to `out` as they sound: the recorder and its
// watcher, started on `program`'s PC.
class LiveSound {
public:
    LiveSound(platform::AudioSink& sink, host::NoteOut& out) : notes_(out), recorder_(&sink, &notes_) {}
    LiveSound(const LiveSound&) = delete;
    LiveSound& operator=(const LiveSound&) = delete;

    platform::AudioSink& sink() { return recorder_; }
    void start(const velmaro::Program& program)
    {
        notes_.watch(program);
        recorder_.start(program.pc.timer());
    }

private:
    LiveNotes notes_;
    NoteRecorder recorder_;
};

}  // namespace engine
