#pragma once
// A live MIDI port that the program's notes go out on, as they are heard: each note-on and
// note-off waits on a thread of its own for the moment the pacer says its virtual time is heard.
// Every note still on goes off, and an All Notes Off follows, when the port closes, whichever way
// the program leaves.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/common/note_out.h"
#include "host/midi/midi_ports.h"

class RtMidiOut;

namespace host::midi {

class PortWatch;

class MidiOutput final : public host::NoteOut {
public:
    using Log = std::function<void(const std::string&)>;
    // When virtual time `clocks` is heard, on the steady clock.
    using HeardAt = std::function<std::chrono::nanoseconds(std::uint64_t clocks)>;

    // Opens the port chosen for `spec` (choose_port), sending on `channel` (1 to 16); throws
    // std::runtime_error with one line when it cannot. `log` takes a line when the port goes
    // away and when it comes back.
    MidiOutput(const Choice& choice, const std::string& spec, int channel, Log log);
    ~MidiOutput() override;
    MidiOutput(const MidiOutput&) = delete;
    MidiOutput& operator=(const MidiOutput&) = delete;

    // Until this is called, every message goes at once.
    void set_clock(HeardAt heard_at) { heard_at_ = std::move(heard_at); }
    // "JACK port 'fluidsynth:midi_00'", "a JACK port of its own, VELMARO:VELMARO".
    const std::string& description() const { return description_; }

    void note_on(std::uint64_t at_clocks, int note, int velocity) override;
    void note_off(std::uint64_t at_clocks, int note) override;

private:
    using Message = std::array<std::uint8_t, 3>;
    struct Timed {
        std::chrono::steady_clock::time_point due;
        Message bytes;
    };
    void queue(std::uint64_t at_clocks, Message bytes);
    void send_loop();
    void send(const Message& bytes);
    void port_changed(bool there, const std::string& name);
    void all_off();

    Api api_ = Api::jack;
    std::uint8_t channel_ = 0;  // 0 to 15
    Log log_;
    HeardAt heard_at_;
    std::string description_;

    std::mutex port_mutex_;  // the port and the notes on, between the sender and the watch
    std::unique_ptr<RtMidiOut> out_;
    std::array<int, 128> on_ = {};  // note-ons sent less note-offs, by note

    std::mutex queue_mutex_;
    std::condition_variable queued_;
    std::deque<Timed> queue_;
    std::chrono::steady_clock::time_point last_due_ = {};
    bool stopping_ = false;
    std::thread sender_;
    std::unique_ptr<PortWatch> watch_;  // none for a port of our own
};

}  // namespace host::midi
