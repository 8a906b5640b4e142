/*
 * Takes in live MIDI and hands each message, stamped with the steady clock, to a PlayedNotes. The
 * constructor opens either a virtual port or a named one; for a named one a PortWatch then calls
 * port_changed, which makes a fresh client when the port returns. The constructor, the watch's
 * callback and the destructor share in_, and mutex_ guards its later replacement and its release.
 */
#include "host/midi/midi_input.h"

#include <chrono>
#include <stdexcept>

#include "host/midi/port_watch.h"
#include "host/midi/rtmidi_use.h"

namespace host::midi {
namespace {

void arrived(double, std::vector<unsigned char>* message, void* notes)
{
    if (!message || !notes) return;
    // Stamped on arrival; the first argument, RtMidi's time since the previous message, is not
    // used.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    static_cast<PlayedNotes*>(notes)->message(*message, std::chrono::duration_cast<std::chrono::nanoseconds>(now));
}

}  // namespace

MidiInput::MidiInput(const Choice& choice, const std::string& spec, PlayedNotes& notes, Log log)
    : api_(choice.port.api), notes_(notes), log_(std::move(log))
{
    std::string error;
    if (choice.own_port) {
        in_ = make_input(api_, OWN_INPUT_NAME, error);
        if (in_) {
            const KeepMessages messages;
            in_->setCallback(arrived, &notes_);
            in_->openVirtualPort(OWN_INPUT_NAME);
            // Any message RtMidi gave while opening, even a warning, counts as failure and drops
            // the input.
            error = messages.last("");
            if (!error.empty()) in_.reset();
        }
        description_ = std::string("a ") + api_name(api_) + " port of its own, " + OWN_INPUT_NAME;
    } else {
        in_ = open(choice.port.name, error);
        description_ = std::string(api_name(api_)) + " port '" + choice.port.name + "'";
    }
    if (!in_) throw std::runtime_error("--midi-in " + spec + ": " + error);
    // Made last, so in_ is already open when the first port_changed can come.
    if (!choice.own_port)
        watch_ =
            std::make_unique<PortWatch>(Direction::in, choice.port, spec,
                                        [this](bool there, const std::string& name) { port_changed(there, name); });
}

MidiInput::~MidiInput()
{
    // First, because the watch's callback uses this object and could put a new client in in_.
    watch_.reset();
    const std::lock_guard lock(mutex_);
    in_.reset();
}

std::unique_ptr<RtMidiIn> MidiInput::open(const std::string& name, std::string& error)
{
    auto in = make_input(api_, OWN_INPUT_NAME, error);
    if (!in) return nullptr;
    const KeepMessages messages;
    in->setCallback(arrived, &notes_);
    const auto names = port_names(*in);
    // RtMidi opens by position, which shifts as ports come and go, so the name is looked up
    // afresh; of equal names the first wins.
    for (unsigned i = 0; i < names.size(); ++i)
        if (names[i] == name) {
            in->openPort(i, OWN_INPUT_NAME);
            if (in->isPortOpen()) return in;
            error = messages.last("cannot connect to '" + name + "'");
            return nullptr;
        }
    error = "the port '" + name + "' is gone";
    return nullptr;
}

void MidiInput::port_changed(bool there, const std::string& name)
{
    if (!there) {
        if (log_)
            log_("MIDI in: the port '" + name +
                 "' went away; the program goes on, and listens to it again if it comes back");
        return;
    }
    // A new client of our own connected to the port that came back.
    std::string error;
    // Opened outside the lock; on failure in_ keeps the old client.
    auto in = open(name, error);
    if (!in) {
        if (log_) log_("MIDI in: the port '" + name + "' came back but cannot be opened: " + error);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        in_ = std::move(in);
    }
    if (log_) log_("MIDI in: the port '" + name + "' came back");
}

}  // namespace host::midi
