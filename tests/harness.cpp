#include "tests/harness.h"

#include <cstdlib>
#include <unistd.h>

#include "core/command_loop.h"
#include "core/startup.h"

namespace velmaro::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velmaro-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Machine::Machine(std::size_t event_limit, host::FileSystem* files)
{
    drives.map('C', drive_c.path());
    pc = std::make_unique<platform::Pc>(
        platform::HostPorts{keys, &screen, sound, pacing, drives, files ? *files : default_files, 2, 0});
    program = std::make_unique<Program>(*pc, event_limit);
    screen.pc = pc.get();
}

int ScreenRecorder::count(const std::string& text, std::uint8_t attr, int row, int column) const
{
    int n = 0;
    for (const Frame& f : frames) {
        bool match = true;
        for (std::size_t i = 0; i < text.size() && match; ++i) {
            const host::Cell& c = f.cells[static_cast<std::size_t>(row * 80 + column) + i];
            match = c.ch == static_cast<std::uint8_t>(text[i]) && c.attr == attr;
        }
        n += match;
    }
    return n;
}

platform::RunEnded::Why Machine::run(const std::function<void(Program&)>& body)
{
    try {
        body(*program);
    } catch (const platform::RunEnded& end) {
        return end.why();
    }
    return platform::RunEnded::Why::NoMoreKeys;
}

platform::RunEnded::Why Machine::start_and_run()
{
    return run([](Program& p) { run_program(p); });
}

void Machine::start_quickly()
{
    host::ScriptedKeys saved;
    std::swap(saved, keys);
    keys.add_char('x');  // cuts every pause of the notice short
    start_up(*program);
    keys = std::move(saved);
    // The 'x' is still in the BIOS buffer: take it away.
    while (pc->keys_buffered()) pc->keyboard_read();
}

std::string Machine::row_text(int row, int from, int to) const
{
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(pc->video().cell(row, c).ch);
    return s;
}

std::uint8_t Machine::ch(int row, int column) const { return pc->video().cell(row, column).ch; }
std::uint8_t Machine::attr(int row, int column) const { return pc->video().cell(row, column).attr; }

std::vector<Note> Machine::notes(std::size_t from_change) const
{
    // Within a note the pulses rise exactly one period apart (give or take the few clocks of
    // the reload test); anything else starts the next note.
    constexpr std::uint64_t TOLERANCE = 8;
    std::vector<Note> out;
    const auto& c = sound.changes;
    std::uint64_t last_rise = 0;
    for (std::size_t i = from_change; i + 1 < c.size(); ++i) {
        if (!c[i].high || c[i + 1].high) continue;
        const std::uint64_t rise = c[i].at, width = c[i + 1].at - c[i].at;
        bool same_note = false;
        if (!out.empty()) {
            const Note& n = out.back();
            const std::uint64_t interval = rise - last_rise;
            if (n.pulses == 1)
                same_note = interval <= 65536 + 64 && width == n.width;
            else
                same_note = interval + TOLERANCE >= n.period && interval <= n.period + TOLERANCE;
        }
        if (same_note) {
            Note& n = out.back();
            // The first period also holds the set-up of the note; the reload test adds a few
            // clocks of jitter to each edge, which the average over the note takes out.
            ++n.pulses;
            if (n.pulses == 2) n.second = rise;
            n.last = rise;
            n.period = n.pulses == 2 ? rise - last_rise
                                     : ((n.last - n.second) + static_cast<std::uint64_t>(n.pulses - 2) / 2) /
                                           static_cast<std::uint64_t>(n.pulses - 2);
        } else {
            out.push_back(Note{rise, 0, 0, rise, width, 1});
        }
        last_rise = rise;
    }
    return out;
}

} // namespace velmaro::test
