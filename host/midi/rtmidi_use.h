#pragma once
// RtMidi's objects as the adapters use them: on a system that is there (asked first of the system
// itself, so that neither RtMidi nor the system's library prints its complaint), their errors and
// warnings told to a handler of ours instead of standard error.
#include <RtMidi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/midi/midi_ports.h"

namespace host::midi {

// Why `api` offers no ports (no JACK server, no ALSA sequencer), or nothing when it may.
std::optional<std::string> absent_because(Api api);

// An input or output object on `api` for the client `client`, its errors told to the handler;
// nullptr when RtMidi cannot make it (`error` then says why).
std::unique_ptr<RtMidiOut> make_output(Api api, const std::string& client, std::string& error);
std::unique_ptr<RtMidiIn> make_input(Api api, const std::string& client, std::string& error);

// While one lives, RtMidi's messages on this thread are kept instead of told: an error in opening
// a port is the opener's to say (RtMidi tells it to the error callback rather than throw).
class KeepMessages {
public:
    KeepMessages();
    ~KeepMessages();
    KeepMessages(const KeepMessages&) = delete;
    KeepMessages& operator=(const KeepMessages&) = delete;
    // The last message kept, or `otherwise`.
    std::string last(const std::string& otherwise) const;
};

// The port names an object lists.
std::vector<std::string> port_names(RtMidi& midi);

}  // namespace host::midi
