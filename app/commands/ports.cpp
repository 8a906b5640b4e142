// velmaro ports
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/commands/command.h"
#include "app/standard_output.h"
#include "host/midi/midi_ports.h"

namespace app {
namespace {

using host::midi::Direction;

// Lists the MIDI ports for playing and for recording, followed by the reasons some systems are
// absent. run_ports silences the library's messages before it asks for either list, has print_list
// append both to one string, merges the reasons, and writes everything in a single call.
void print_list(std::string& out, const char* heading, const host::midi::PortList& list)
{
    out += heading;
    out += list.ports.empty() ? " none\n" : "\n";
    for (std::size_t i = 0; i < list.ports.size(); ++i) {
        char number[32];
        // The number is the port's index in its own list, so both lists count from 0; width 4
        // keeps the names aligned up to 9999.
        std::snprintf(number, sizeof number, "%4zu  ", i);
        out += number + std::string(host::midi::api_name(list.ports[i].api)) + "  " + list.ports[i].name + "\n";
    }
}

int run_ports()
{
    // The library's messages would only repeat why a system is not there.
    host::midi::set_error_handler([](const std::string&) {});
    const host::midi::PortList out = host::midi::list_ports(Direction::out);
    const host::midi::PortList in = host::midi::list_ports(Direction::in);
    std::string text;
    print_list(text, "Ports to play to (--midi-out):", out);
    print_list(text, "Ports to record from (--midi-in):", in);
    // Both directions can give the same reason, so one from the input list is added only if its
    // exact text is not there yet.
    std::vector<std::string> absent = out.absent;
    for (const std::string& why : in.absent)
        if (std::find(absent.begin(), absent.end(), why) == absent.end()) absent.push_back(why);
    // Each system's lines together.
    std::stable_sort(absent.begin(), absent.end(), [](const std::string& a, const std::string& b) {
        // The key is the text before the first colon, or the whole line if it has none. The stable
        // sort turns "B: x", "A: y", "B: z" into "A: y", "B: x", "B: z".
        return a.substr(0, a.find(':')) < b.substr(0, b.find(':'));
    });
    for (const std::string& why : absent) text += why + "\n";
    write_standard_output(text);
    return 0;
}

Runner define(CLI::App& sub)
{
    sub.footer("Lists the live MIDI ports there are, on JACK and on the ALSA sequencer, each with its\n"
               "number and the system it is on; --midi-out and --midi-in take the number, the name or a\n"
               "part of the name that no other port's holds, or new for a port of VELMARO's own.");
    return [] { return run_ports(); };
}

}  // namespace

extern const Command PORTS_COMMAND{"ports", "list the live MIDI ports (for --midi-out and --midi-in)", define};

}  // namespace app
