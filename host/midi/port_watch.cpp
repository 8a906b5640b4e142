/*
 * Polls the system's MIDI ports on a thread and calls back only when presence flips. run() keeps
 * the Observer and the last known state; find() gives it the port's current name, or an empty
 * string. The destructor sets stopping_, wakes the wait and joins, so a look or callback under way
 * finishes first.
 */
#include "host/midi/port_watch.h"

#include <charconv>
#include <chrono>

#include "host/midi/rtmidi_use.h"

namespace host::midi {
namespace {

constexpr auto WATCH_INTERVAL = std::chrono::milliseconds(500);

// The whole string must parse: "2" is a number, while "2 Synth", an empty string or a value too
// big for unsigned is not.
bool is_number(const std::string& s)
{
    unsigned n = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
    return error == std::errc() && end == s.data() + s.size();
}

}  // namespace

struct PortWatch::Observer {
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<RtMidiIn> in;
};

// thread_ is declared last, so run() starts with the other members already built.
PortWatch::PortWatch(Direction direction, Port port, std::string spec,
                     std::function<void(bool, const std::string&)> changed)
    : direction_(direction), port_(std::move(port)),
      // A port asked for by its number is looked for by its name: the numbers move as ports come and go.
      spec_(is_number(spec) ? port_.name : std::move(spec)), changed_(std::move(changed)), thread_([this] { run(); })
{}

PortWatch::~PortWatch()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
}

std::string PortWatch::find(Observer& observer) const
{
    // One client of our own looks all along: made once its system is there.
    if (!observer.out && !observer.in && !absent_because(port_.api)) {
        std::string error;
        const std::string client = std::string(OWN_NAME) + " watch";
        if (direction_ == Direction::out)
            observer.out = make_output(port_.api, client, error);
        else
            observer.in = make_input(port_.api, client, error);
    }
    std::vector<std::string> names;
    if (observer.out) names = port_names(*observer.out);
    if (observer.in) names = port_names(*observer.in);
    // An exact name wins over a looser match listed earlier.
    for (const std::string& name : names)
        if (name == spec_) return name;
    for (const std::string& name : names)
        if (names_match(port_.api, name, spec_)) return name;
    return {};
}

void PortWatch::run()
{
    Observer observer;
    // Taken as present at first, so a port already missing at the first look is reported gone.
    bool there = true;
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, WATCH_INTERVAL, [this] { return stopping_; })) {
        // Unlocked while looking and calling back, so that the destructor can set stopping_
        // meanwhile.
        lock.unlock();
        const std::string name = find(observer);
        if (name.empty() == there) {
            there = !there;
            changed_(there, there ? name : port_.name);
        }
        lock.lock();
    }
}

}  // namespace host::midi
