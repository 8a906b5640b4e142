/*
 * Finds the MIDI ports of JACK and ALSA, turns what a user typed into one of them, and gathers the
 * messages of three libraries in one handler. Clients are made through make, which first installs
 * the library hooks and then routes RtMidi's errors to rtmidi_said. From there a message goes to
 * the thread's KeepMessages if one is alive, otherwise to the shared handler. choose_port works on
 * the list from list_ports, except for `new`, which needs only the probe in absent_because.
 */
#include "host/midi/midi_ports.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "host/midi/rtmidi_use.h"

namespace host::midi {
namespace {

std::mutex handler_mutex;
std::function<void(const std::string&)> error_handler;
// While a system is asked whether it is there, its library's complaints are the answer, not news.
std::atomic<bool> probing = false;

void tell(const std::string& line)
{
    // Held while the handler runs, so lines from several threads never overlap in it; a handler
    // that called set_error_handler would deadlock.
    const std::lock_guard lock(handler_mutex);
    if (error_handler) error_handler(line);
}

void jack_said(const char* message)
{
    // A server that runs in real time has its clients ask for it too; where the system refuses,
    // a client runs as an ordinary thread and its ports work all the same: no news for the user.
    const std::string_view text = message;
    if (text.find("real-time scheduling") != std::string_view::npos ||
        text.find("AcquireSelfRealTime") != std::string_view::npos)
        return;
    if (!probing) tell(std::string("JACK: ") + message);
}

// An empty function rather than none, so that JACK's informational lines are dropped instead of
// printed.
void jack_info(const char*) {}

void alsa_said(const char* file, int line, const char* function, int err, const char* format, ...)
{
    (void)file;
    (void)line;
    (void)function;
    (void)err;
    if (probing) return;
    // vsnprintf cuts a longer message to 255 characters and still ends it with a null.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    tell(std::string("ALSA: ") + text);
}

// Once, before any JACK or ALSA client: their libraries' messages come to us, and JACK never
// starts a server of its own for a client that finds none.
void take_library_messages()
{
    // The hooks are process-wide, and several entry points call this, whichever comes first. The
    // final 0 of setenv leaves a value already in the environment as it is.
    static std::once_flag once;
    std::call_once(once, [] {
        ::setenv("JACK_NO_START_SERVER", "1", 0);
        jack_set_error_function(jack_said);
        jack_set_info_function(jack_info);
        snd_lib_error_set_handler(alsa_said);
    });
}

// Per thread, so a KeepMessages collects just what RtMidi reports on its own thread; reports on
// other threads still reach the handler.
thread_local bool keeping = false;
thread_local std::string kept;

void rtmidi_said(RtMidiError::Type type, const std::string& text, void*)
{
    (void)type;
    if (keeping)
        kept = text;
    else
        tell(text);
}

RtMidi::Api rt_api(Api api) { return api == Api::jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA; }

// This order sets the numbering in list_ports and makes JACK the first choice for `new`.
constexpr Api APIS[] = {Api::jack, Api::alsa};

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ALSA names a port "client:port client-number:port-number"; the numbers are the system's.
std::string without_alsa_numbers(const std::string& name)
{
    const auto space = name.rfind(' ');
    if (space == std::string::npos) return name;
    const std::string tail = name.substr(space + 1);
    const auto colon = tail.find(':');
    const auto digits = [](const std::string& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Cuts the tail only if it is digits, a colon and digits: "Synth:Out 128:0" gives "Synth:Out",
    // while "Synth:Out A" stays whole because "A" has no colon.
    if (colon == std::string::npos || !digits(tail.substr(0, colon)) || !digits(tail.substr(colon + 1))) return name;
    return name.substr(0, space);
}

}  // namespace

const char* api_name(Api api) { return api == Api::jack ? "JACK" : "ALSA"; }

// Replaces the handler under the lock, so once this returns the former one is no longer running.
// An empty function silences the messages.
void set_error_handler(std::function<void(const std::string&)> handler)
{
    take_library_messages();
    const std::lock_guard lock(handler_mutex);
    error_handler = std::move(handler);
}

// Tests by opening a client and closing it at once; nullopt means the system is there.
std::optional<std::string> absent_because(Api api)
{
    take_library_messages();
    probing = true;
    std::optional<std::string> why;
    if (api == Api::jack) {
        jack_status_t status{};
        jack_client_t* client = jack_client_open("VELMARO probe", JackNoStartServer, &status);
        if (client == nullptr)
            why = "no server is running";
        else
            jack_client_close(client);
    } else {
        snd_seq_t* seq = nullptr;
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
            why = "no sequencer (/dev/snd/seq; the snd-seq module may not be loaded)";
        else
            snd_seq_close(seq);
    }
    probing = false;
    return why;
}

template <typename Midi>
std::unique_ptr<Midi> make(Api api, const std::string& client, std::string& error)
{
    take_library_messages();
    try {
        auto midi = std::make_unique<Midi>(rt_api(api), client);
        // With a callback set, RtMidi reports errors to it instead of throwing, so callers that
        // open ports must look at KeepMessages or isPortOpen. Only a failure before this line
        // arrives as the exception below.
        midi->setErrorCallback(rtmidi_said, nullptr);
        return midi;
    } catch (const RtMidiError& e) {
        error = e.getMessage();
        return nullptr;
    }
}

std::unique_ptr<RtMidiOut> make_output(Api api, const std::string& client, std::string& error)
{
    return make<RtMidiOut>(api, client, error);
}

std::unique_ptr<RtMidiIn> make_input(Api api, const std::string& client, std::string& error)
{
    return make<RtMidiIn>(api, client, error);
}

KeepMessages::KeepMessages()
{
    // One at a time per thread: the end of an inner KeepMessages would stop the keeping for the
    // outer one too. Clearing here keeps an older error from being taken for a new one.
    keeping = true;
    kept.clear();
}

KeepMessages::~KeepMessages() { keeping = false; }

// Each message overwrites the one before, so this is the latest, or `otherwise` if there was none.
std::string KeepMessages::last(const std::string& otherwise) const { return kept.empty() ? otherwise : kept; }

std::vector<std::string> port_names(RtMidi& midi)
{
    std::vector<std::string> names;
    const unsigned count = midi.getPortCount();
    // A name's index here is the port number that RtMidi's openPort takes, so the order must stay.
    for (unsigned i = 0; i < count; ++i) names.push_back(midi.getPortName(i));
    return names;
}

PortList list_ports(Direction direction)
{
    PortList list;
    for (const Api api : APIS) {
        if (const auto why = absent_because(api)) {
            list.absent.push_back(std::string(api_name(api)) + ": " + *why);
            continue;
        }
        std::string error;
        const std::string client = std::string(OWN_NAME) + " ports";
        std::optional<std::vector<std::string>> names;
        if (direction == Direction::out) {
            if (const auto midi = make_output(api, client, error)) names = port_names(*midi);
        } else {
            if (const auto midi = make_input(api, client, error)) names = port_names(*midi);
        }
        // No value means the client could not be made; an empty list means it was made but found
        // no ports. Both end up in `absent`, with different reasons.
        if (!names) {
            list.absent.push_back(std::string(api_name(api)) + ": " + error);
            continue;
        }
        if (names->empty())
            list.absent.push_back(std::string(api_name(api)) + ": no port to " +
                                  (direction == Direction::out ? "play to" : "record from"));
        for (const std::string& name : *names) list.ports.push_back({api, name});
    }
    return list;
}

bool names_match(Api api, const std::string& name, const std::string& spec)
{
    const std::string n = lower(api == Api::alsa ? without_alsa_numbers(name) : name);
    const std::string s = lower(api == Api::alsa ? without_alsa_numbers(spec) : spec);
    // find would report an empty string as present in every name, so a spec with nothing left,
    // such as " 128:0" for ALSA, is refused first.
    return !s.empty() && n.find(s) != std::string::npos;
}

// Tries the readings of `spec` in a fixed order: `new`, a number, a whole name, then a part of a
// name. A failure comes back in choice.error, prefixed with the option and the spec.
Choice choose_port(Direction direction, const std::string& spec)
{
    Choice choice;
    const char* option = direction == Direction::out ? "--midi-out" : "--midi-in";
    const auto fail = [&](std::string error) {
        choice.error = std::string(option) + " " + spec + ": " + std::move(error);
        return choice;
    };
    if (spec.empty()) return fail("no port named");
    if (spec == "new") {
        // Our own port where a JACK server runs, else on the ALSA sequencer.
        for (const Api api : APIS) {
            // Only the system and name are settled here; the port itself is opened by whoever uses
            // the Choice.
            if (!absent_because(api)) {
                choice.own_port = true;
                choice.port = {api, direction == Direction::out ? OWN_NAME : OWN_INPUT_NAME};
                return choice;
            }
        }
        return fail("neither JACK nor the ALSA sequencer is there to open a port on");
    }
    const PortList list = list_ports(direction);
    const auto try_ports = "(velmaro ports lists them)";
    unsigned number = 0;
    const auto [end, err] = std::from_chars(spec.data(), spec.data() + spec.size(), number);
    // A number only if the digits fill the whole spec: with three ports "2" is the last and "3" is
    // refused, while "2x", "-1" or a value too big for unsigned is looked up as a name.
    if (err == std::errc() && end == spec.data() + spec.size()) {
        if (number >= list.ports.size())
            return fail("there is no port " + spec + ": " + std::to_string(list.ports.size()) + " to choose from " +
                        try_ports);
        choice.port = list.ports[number];
        return choice;
    }
    // Whole names go before parts, so "Synth" can be chosen even when "Synth 2" also holds it.
    // Here case and ALSA's numbers count.
    for (const Port& port : list.ports)
        if (port.name == spec) {
            choice.port = port;
            return choice;
        }
    // Points into `list`, which stays unchanged until the chosen port is copied out below.
    std::vector<const Port*> found;
    for (const Port& port : list.ports)
        if (names_match(port.api, port.name, spec)) found.push_back(&port);
    if (found.empty()) return fail("no port's name holds it " + std::string(try_ports));
    // An ambiguous part is refused with every candidate named, rather than settled by list order.
    if (found.size() > 1) {
        std::string names;
        for (const Port* p : found) names += (names.empty() ? "'" : ", '") + p->name + "'";
        return fail("more than one port's name holds it: " + names);
    }
    choice.port = *found.front();
    return choice;
}

}  // namespace host::midi
