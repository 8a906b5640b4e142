// velmaro import keeps time: MIDI files made for the purpose with mido (sixteenths against dotted
// eighths, triplets, grace notes, a tempo change, drums), imported by the executable and played
// by the program itself; every note the roll keeps starts, in the rendered sound, within half
// the roll's shortest value of where mido's own clock puts it, from the first note to the last.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <sys/wait.h>

#include "app/midi_convert.h"
#include "controls/controls.h"
#include "engine/render.h"
#include "engine/roll_input.h"
#include "roll/event_decoder.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

const std::string SOURCE = VELMARO_SOURCE_DIR;
const std::string EXECUTABLE = VELMARO_EXECUTABLE;

std::pair<int, std::string> run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    for (char buffer[4096]; pipe && std::fgets(buffer, sizeof buffer, pipe);) out += buffer;
    const int status = pipe ? ::pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Writes the files into the folder given and prints, for each, the start of every note off
// channel 10 in mido's seconds: "NAME onset SECONDS NOTE GRACE".
constexpr const char* MAKE_FILES = R"(
import sys, mido
folder = sys.argv[1]
DIV = 480
SCALE = [60, 62, 64, 65, 67, 69, 71, 72, 74, 72, 71, 69, 67, 65, 64, 62]

def track(notes, channel=0, name='tune'):
    # notes: (start tick, length in ticks, note); note-offs first where they meet note-ons
    events = []
    for start, length, note in notes:
        events.append((start, 1, mido.Message('note_on', channel=channel, note=note, velocity=90)))
        events.append((start + length, 0, mido.Message('note_off', channel=channel, note=note)))
    events.sort(key=lambda e: (e[0], e[1]))
    t = mido.MidiTrack([mido.MetaMessage('track_name', name=name)])
    now = 0
    for tick, _, msg in events:
        t.append(msg.copy(time=tick - now))
        now = tick
    return t

def conductor(tempos):
    t = mido.MidiTrack()
    now = 0
    for tick, us in tempos:
        t.append(mido.MetaMessage('set_tempo', tempo=us, time=tick - now))
        now = tick
    return t

def save(name, tracks, graces=(), type=1):
    f = mido.MidiFile(type=type, ticks_per_beat=DIV)
    f.tracks += tracks
    f.save(f'{folder}/{name}.mid')
    now = 0.0
    index = 0
    for msg in mido.MidiFile(f'{folder}/{name}.mid'):
        now += msg.time
        if msg.type == 'note_on' and msg.velocity > 0 and msg.channel != 9:
            print(name, 'onset', '%.9f' % now, msg.note, int(index in graces))
            index += 1

def legato(lengths, staccato_every=0):
    notes, t = [], 0
    for i, length in enumerate(lengths):
        sound = length * 3 // 5 if staccato_every and i % staccato_every == 0 else length
        notes.append((t, sound, SCALE[i % len(SCALE)]))
        t += length
    return notes

# Sixteenths against dotted eighths, legato and now and then staccato, for two and a half minutes.
dotted = legato([360, 120] * 240 + [120] * 64, staccato_every=7)
save('dotted', [conductor([(0, 500000)]), track(dotted)])

# Eighths, eighth triplets and quarters.
bar = [240] * 4 + [160] * 3 + [480]
save('triplets', [conductor([(0, 500000)]), track(legato(bar * 24))])

# Eighths with a grace note 30 ticks (31 ms) before every sixteenth one, the note before cut short for it.
notes, graces, t = [], set(), 0
for i in range(128):
    if i % 16 == 15:
        notes.append((t - 30, 30, SCALE[(i + 5) % len(SCALE)]))
        graces.add(len(notes) - 1)
    notes.append((t, 240 if i % 16 != 14 else 210, SCALE[i % len(SCALE)]))
    t += 240
save('grace', [conductor([(0, 500000)]), track(notes)], graces)

# Sixteenths at 120 beats a minute, then at 90.
save('tempo', [conductor([(0, 500000), (120 * 96, 666667)]), track(legato([120] * 96 + [120] * 96))])

# A drum track first, then the tune.
drums = [(i * 240, 60, 36 if i % 2 == 0 else 38) for i in range(64)]
save('drums', [conductor([(0, 500000)]), track(drums, channel=9, name='drums'), track(legato([240, 240, 480] * 21))])

# One track of drums and tune together, as a type 0 file holds them.
mixed = mido.merge_tracks([conductor([(0, 428571)]), track(drums, channel=9), track(legato([240] * 64))])
save('mixed', [mixed], type=0)
)";

struct Onset {
    double seconds = 0;
    int note = 0;
    bool grace = false;
};

// The first pulse of every note the program sounds, in clocks from the first, and its pitch; the
// values of one pitch that follow each other with no rest between (a dotted or tied length) are
// one note: each tells the number of pulses it sounds.
std::vector<std::pair<double, int>> rendered_onsets(const std::string& roll_path)
{
    test::CaptureSink sink;
    const engine::RenderOutcome outcome = engine::render_roll({roll_path, "", 1, 0}, sink);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    std::vector<std::uint64_t> rises;
    for (const auto& change : sink.changes)
        if (change.high) rises.push_back(change.at);
    std::string error;
    const auto roll = engine::read_roll(roll_path, error);
    EXPECT_TRUE(roll) << error;
    if (!roll) return {};
    const SoundContext context = app::context_at(loaded_tempo(roll->header.tempo));
    PlaySettings settings;
    std::vector<std::pair<double, int>> out;
    std::size_t rise = 0;
    int last_pitch = -1;
    for (std::size_t i = 1; i < roll->events.size(); ++i) {
        const DecodedEvent d = decode_event(roll->events[i], {}, context, settings);
        if (d.rest) {
            last_pitch = -1;
            continue;
        }
        if (rise >= rises.size()) break;
        if (d.pitch != last_pitch)
            out.push_back({static_cast<double>(rises[rise] - rises[0]) / platform::TIMER_HZ, d.pitch});
        last_pitch = d.pitch;
        rise += d.sound.periods + 1u;
    }
    EXPECT_EQ(rise, rises.size()) << roll_path;
    return out;
}

// Half the nominal length of the shortest note value the roll uses, in seconds.
double half_shortest_value(const std::string& roll_path)
{
    std::string error;
    const auto roll = engine::read_roll(roll_path, error);
    const SoundContext context = app::context_at(loaded_tempo(roll->header.tempo));
    PlaySettings settings;
    std::int32_t shortest = INT32_MAX;
    for (std::size_t i = 1; i < roll->events.size(); ++i)
        shortest = std::min(shortest, decode_event(roll->events[i], {}, context, settings).note_ticks);
    return shortest / 2.0 / platform::TIMER_HZ;
}

TEST(MidiImportTime, EveryNoteStartsWithinHalfTheShortestValueOfTheFilesStart)
{
    test::TempDir temp;
    const std::string script = temp.file("make.py");
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(MAKE_FILES, f);
    std::fclose(f);
    const auto [made, listing] = run("/usr/bin/python3 '" + script + "' '" + temp.path() + "'");
    ASSERT_EQ(made, 0) << listing;
    std::map<std::string, std::vector<Onset>> files;
    std::istringstream lines(listing);
    for (std::string name, what; lines >> name >> what;) {
        Onset o;
        lines >> o.seconds >> o.note >> o.grace;
        files[name].push_back(o);
    }

    struct Case {
        const char* name;
        const char* summary;  // a part of the summary line
        int tempo;            // give or take 4 %: of the tempos about it, the one that keeps time best
    };
    // clang-format off
    const Case cases[] = {
        {"dotted", "track 2 \"tune\" (the first with notes); tempo 12", 120},
        // A triplet eighth is two sixteenths at 180, an eighth three.
        {"triplets", " (auto: its sixteenth fits the file's note spacing (shortest common value 166.7 ms)); 192 notes kept, 0 cut, 0 merged;", 180},
        {"grace", "128 notes kept, 0 cut, 0 merged, 8 too short to place;", 120},
        // A sixteenth at 120 is three sixteenths at 360, one at 90 four.
        {"tempo", " (auto: its sixteenth fits the file's note spacing (shortest common value 125.0 ms)); 192 notes kept,", 360},
        {"drums", "track 3 \"tune\" (the first with notes off channel 10: track 2 is drums); tempo 1", 120},
        {"mixed", "track 1 \"tune\" (the first with notes; its 64 drum notes on channel 10 left out); tempo 14", 140},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Onset>& file = files[c.name];
        ASSERT_GT(file.size(), 60u);
        const std::string roll = temp.file(std::string(c.name) + ".rol");
        const auto [status, said] =
            run("'" + EXECUTABLE + "' import '" + temp.file(std::string(c.name) + ".mid") + "' -o '" + roll + "'");
        ASSERT_EQ(status, 0) << said;
        EXPECT_NE(said.find(c.summary), std::string::npos) << said;
        double reported_ms = -1;
        const auto at = said.find("largest onset error ");
        ASSERT_NE(at, std::string::npos) << said;
        std::sscanf(said.c_str() + at, "largest onset error %lf ms", &reported_ms);

        std::string error;
        EXPECT_NEAR(engine::read_roll(roll, error)->header.tempo, c.tempo, c.tempo * 0.04);
        std::vector<Onset> kept;
        for (const Onset& o : file)
            if (!o.grace) kept.push_back(o);
        const auto sounded = rendered_onsets(roll);
        ASSERT_EQ(sounded.size(), kept.size()) << said;
        const double bound = half_shortest_value(roll);
        double largest = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(app::pitch_midi_notes()[static_cast<std::size_t>(sounded[i].second)], kept[i].note) << i;
            const double error_s = sounded[i].first - (kept[i].seconds - kept[0].seconds);
            EXPECT_LE(std::abs(error_s), bound) << "note " << i << " of " << kept.size();
            largest = std::max(largest, std::abs(error_s));
        }
        // The summary's figure is the sound's, to its 0.1 ms.
        EXPECT_NEAR(reported_ms, largest * 1000, 0.051) << said;
    }
}

}  // namespace
}  // namespace velmaro
