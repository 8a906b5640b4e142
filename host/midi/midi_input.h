#pragma once
// A live MIDI port that a keyboard's notes come in on: its messages, as they come on the MIDI
// library's thread, go to the notes that the key source types (host/common/played_notes.h).
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/common/played_notes.h"
#include "host/midi/midi_ports.h"

class RtMidiIn;

namespace host::midi {

class PortWatch;

class MidiInput {
public:
    using Log = std::function<void(const std::string&)>;

    // Opens the port chosen for `spec` (choose_port), its notes to `notes`, which must outlive
    // it; throws std::runtime_error with one line when it cannot. `log` takes a line when the
    // port goes away and when it comes back.
    MidiInput(const Choice& choice, const std::string& spec, PlayedNotes& notes, Log log);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    const std::string& description() const { return description_; }

private:
    std::unique_ptr<RtMidiIn> open(const std::string& name, std::string& error);
    void port_changed(bool there, const std::string& name);

    Api api_ = Api::jack;
    PlayedNotes& notes_;
    Log log_;
    std::string description_;
    std::mutex mutex_;
    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<PortWatch> watch_;
};

}  // namespace host::midi
