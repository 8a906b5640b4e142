#include "host/midi/midi_output.h"

#include <pthread.h>
#include <sched.h>

#include <stdexcept>
#include <vector>

#include "host/midi/port_watch.h"
#include "host/midi/rtmidi_use.h"

namespace host::midi {
namespace {

constexpr std::uint8_t NOTE_OFF = 0x80, NOTE_ON = 0x90, CONTROL_CHANGE = 0xB0;
constexpr std::uint8_t ALL_NOTES_OFF = 123;
// Two periods of 2048 frames at 44.1 kHz, a JACK server's longest in common use, and some.
constexpr auto JACK_FLUSH = std::chrono::milliseconds(120);
// Above the ordinary threads, below JACK's own (10 by default).
constexpr int SENDER_PRIORITY = 4;

// Opens `name` on `out` by its place in the port list now; throws std::runtime_error.
void open_named(RtMidiOut& out, const std::string& name)
{
    const KeepMessages messages;
    const auto names = port_names(out);
    for (unsigned i = 0; i < names.size(); ++i)
        if (names[i] == name) {
            out.openPort(i, OWN_NAME);
            if (!out.isPortOpen()) throw std::runtime_error(messages.last("cannot connect to '" + name + "'"));
            return;
        }
    throw std::runtime_error("the port '" + name + "' is gone");
}

}  // namespace

MidiOutput::MidiOutput(const Choice& choice, const std::string& spec, int channel, Log log)
    : api_(choice.port.api), channel_(static_cast<std::uint8_t>(channel - 1)), log_(std::move(log))
{
    std::string error;
    out_ = make_output(api_, OWN_NAME, error);
    if (!out_) throw std::runtime_error("--midi-out " + spec + ": " + error);
    try {
        if (choice.own_port) {
            const KeepMessages messages;
            out_->openVirtualPort(OWN_NAME);
            if (!messages.last("").empty()) throw std::runtime_error(messages.last(""));
            description_ = std::string("a ") + api_name(api_) + " port of its own, " + OWN_NAME;
        } else {
            open_named(*out_, choice.port.name);
            description_ = std::string(api_name(api_)) + " port '" + choice.port.name + "'";
        }
    } catch (const RtMidiError& e) {
        throw std::runtime_error("--midi-out " + spec + ": " + e.getMessage());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("--midi-out " + spec + ": " + e.what());
    }
    sender_ = std::thread([this] { send_loop(); });
    if (!choice.own_port)
        watch_ =
            std::make_unique<PortWatch>(Direction::out, choice.port, spec,
                                        [this](bool there, const std::string& name) { port_changed(there, name); });
}

MidiOutput::~MidiOutput()
{
    watch_.reset();
    {
        const std::lock_guard lock(queue_mutex_);
        stopping_ = true;
        queue_.clear();  // what was still to come is over: the notes on go off below
    }
    queued_.notify_all();
    sender_.join();
    all_off();
    // RtMidi hands a JACK message to the server in the client's next cycle, and closing the client
    // drops what it holds: the last messages are given the time of a long period or two.
    if (api_ == Api::jack) std::this_thread::sleep_for(JACK_FLUSH);
}

void MidiOutput::note_on(std::uint64_t at_clocks, int note, int velocity)
{
    queue(at_clocks, {static_cast<std::uint8_t>(NOTE_ON | channel_), static_cast<std::uint8_t>(note & 0x7F),
                      static_cast<std::uint8_t>(velocity & 0x7F)});
}

void MidiOutput::note_off(std::uint64_t at_clocks, int note)
{
    queue(at_clocks, {static_cast<std::uint8_t>(NOTE_OFF | channel_), static_cast<std::uint8_t>(note & 0x7F), 0});
}

void MidiOutput::queue(std::uint64_t at_clocks, Message bytes)
{
    auto due =
        heard_at_ ? std::chrono::steady_clock::time_point(heard_at_(at_clocks)) : std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(queue_mutex_);
        // Never before the message ahead of it, whatever the pacer has learnt meanwhile.
        due = std::max(due, last_due_);
        last_due_ = due;
        queue_.push_back({due, bytes});
    }
    queued_.notify_all();
}

void MidiOutput::send_loop()
{
    // A message is as late as its thread wakes: where the system lets us (a member of the audio
    // group, root), the thread wakes before the ordinary ones, as a synth's own threads do.
    sched_param priority = {};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO) + SENDER_PRIORITY;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    std::unique_lock lock(queue_mutex_);
    while (!stopping_) {
        if (queue_.empty()) {
            queued_.wait(lock);
            continue;
        }
        const auto due = queue_.front().due;
        if (std::chrono::steady_clock::now() < due) {
            queued_.wait_until(lock, due);
            continue;
        }
        const Message bytes = queue_.front().bytes;
        queue_.pop_front();
        lock.unlock();
        send(bytes);
        lock.lock();
    }
}

void MidiOutput::send(const Message& bytes)
{
    const std::lock_guard lock(port_mutex_);
    std::vector<unsigned char> message(bytes.begin(), bytes.end());
    out_->sendMessage(&message);
    const int note = bytes[1];
    if ((bytes[0] & 0xF0) == NOTE_ON) ++on_[static_cast<std::size_t>(note)];
    if ((bytes[0] & 0xF0) == NOTE_OFF && on_[static_cast<std::size_t>(note)] > 0) --on_[static_cast<std::size_t>(note)];
}

void MidiOutput::all_off()
{
    for (int note = 0; note < 128; ++note)
        while (on_[static_cast<std::size_t>(note)] > 0)
            send({static_cast<std::uint8_t>(NOTE_OFF | channel_), static_cast<std::uint8_t>(note), 0});
    send({static_cast<std::uint8_t>(CONTROL_CHANGE | channel_), ALL_NOTES_OFF, 0});
}

void MidiOutput::port_changed(bool there, const std::string& name)
{
    if (!there) {
        if (log_)
            log_("MIDI out: the port '" + name +
                 "' went away; the program goes on, and plays to it again if it comes back");
        return;
    }
    // A new client of our own connected to the port that came back: the old one's connection is
    // gone with it.
    std::string error;
    auto out = make_output(api_, OWN_NAME, error);
    try {
        if (out) open_named(*out, name);
    } catch (const std::exception& e) {
        error = e.what();
        out.reset();
    }
    if (!out) {
        if (log_) log_("MIDI out: the port '" + name + "' came back but cannot be opened: " + error);
        return;
    }
    {
        const std::lock_guard lock(port_mutex_);
        out_ = std::move(out);
        on_ = {};  // the notes on went with the old connection
    }
    if (log_) log_("MIDI out: the port '" + name + "' came back");
}

}  // namespace host::midi
