#pragma once
// Live MIDI through RtMidi on the two systems a Linux desktop has, JACK and the ALSA sequencer:
// the ports there are to send to and to read from, and the one a user names by its number in
// the list, its name or a part of it, or `new` for a port of our own that others connect to.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host::midi {

enum class Api { jack, alsa };
enum class Direction { out, in };  // out: the ports we may send to; in: those we may read from

struct Port {
    Api api = Api::jack;
    std::string name;  // as the system names it
};

struct PortList {
    std::vector<Port> ports;          // numbered from 0 in this order: JACK's, then ALSA's
    std::vector<std::string> absent;  // a system that offers none, and why
};

// The name of our own ports and of the client they belong to.
inline constexpr const char* OWN_NAME = "VELMARO";
inline constexpr const char* OWN_INPUT_NAME = "VELMARO in";

PortList list_ports(Direction direction);

struct Choice {
    std::string error;      // empty when chosen
    bool own_port = false;  // `new`: a port of our own (then `port.api` is where it opens)
    Port port;
};
// `spec` as the user gave it: "new", a number in list_ports, a port's whole name, or a part of
// one that only one port's name holds (letters in either case).
Choice choose_port(Direction direction, const std::string& spec);
// Whether `name` is what `spec` asked for, in `api` (a part of the name, in either case; ALSA's
// client and port numbers at its end may change when a device comes back).
bool names_match(Api api, const std::string& name, const std::string& spec);

// Where the errors and warnings of RtMidi, JACK and ALSA go from now on, one line each (they
// would otherwise print on standard error): from any thread.
void set_error_handler(std::function<void(const std::string&)> handler);

// "JACK", "ALSA".
const char* api_name(Api api);

}  // namespace host::midi
