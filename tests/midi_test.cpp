// velmaro midi and velmaro import: a roll as a MIDI file whose notes start and end where the program
// sounds them (read back by mido, an independent reader), a MIDI file's melody as a roll, and a
// round trip that sounds exactly as the roll it came from; damaged files refused in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "app/midi_convert.h"
#include "app/midi_file.h"
#include "app/midi_import.h"
#include "app/timeline.h"
#include "controls/controls.h"
#include "core/startup.h"
#include "engine/render.h"
#include "engine/roll_input.h"
#include "fuzz/midi_import_scenario.h"
#include "roll/event_decoder.h"
#include "roll/key_prompt.h"
#include "tests/harness.h"
#include "tests/heard_notes.h"

namespace velmaro {
namespace {

namespace fs = std::filesystem;

// The fixtures, both fuzz corpora, docs/midi.md and the mido script are reached from this root,
// and commands run the program by the path below, so both macros must be defined when the tests
// are compiled.
const std::string SOURCE = VELMARO_SOURCE_DIR;
const std::string EXECUTABLE = VELMARO_EXECUTABLE;

// A directory for one test, gone with all its contents when the object goes out of scope. The
// process number keeps test programs that run side by side apart, and the count keeps several
// objects in one process apart. It must not be copied: the first copy to be destroyed would delete
// the directory under the other.
struct Temp {
    Temp()
    {
        static int count = 0;
        dir =
            fs::temp_directory_path() / ("velmaro_midi_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
        fs::create_directories(dir);
    }
    ~Temp() { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

struct Outcome {
    // A real exit status is 0 to 255, so -1 stands for a command that was not started or did not
    // exit by itself.
    int status = -1;
    std::string out;  // stdout and stderr together
};

// Runs a command line through the shell, so any argument with characters special to the shell has
// to go through quoted() first.
Outcome run(const std::string& command)
{
    Outcome r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    // The output is read to its end before pclose: a command that writes more than the pipe holds
    // would otherwise be stuck, or be killed for writing to a closed pipe.
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // A command ended by a signal gives -1, so a crash fails the status checks, those that expect
    // a refusal with 1 or 2 as well.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Inside single quotes the shell leaves spaces, * and # as they are, which paths and keys such as
// *G and f# need. The string itself must hold no single quote, as that would end the quoting.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Replaces what the file held. The stream is a temporary, so it is closed when the statement ends
// and the bytes are there for the command that a test runs next.
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What mido reads of a MIDI file.
struct ReadBack {
    // Times are in seconds from the start of the file, as they are compared with timer clocks
    // divided by the timer's rate.
    struct Note {
        int note, velocity;
        double start, end;
    };
    // Keyed by the first word of a line, with a list under each because one kind can come more
    // than once: the composer and the date are both "text".
    std::map<std::string, std::vector<std::string>> meta;
    std::vector<Note> notes;
    int events = 0;
    double end = 0;
};

// Runs the reader script and sorts its lines by their first word: "note" has pitch, velocity,
// start and end, "events" and "end" have one number, and any other word becomes an entry in meta.
// A failed script is recorded but does not stop the test here; a caller that then asks meta.at()
// for a missing word gets an exception, which gtest reports as a failure.
ReadBack read_with_mido(const std::string& path)
{
    const Outcome r = run("/usr/bin/python3 " + quoted(SOURCE + "/tests/midi_read.py") + " " + quoted(path));
    EXPECT_EQ(r.status, 0) << r.out;
    ReadBack back;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "note") {
            ReadBack::Note n{};
            words >> n.note >> n.velocity >> n.start >> n.end;
            back.notes.push_back(n);
        } else if (what == "events") {
            words >> back.events;
        } else if (what == "end") {
            words >> back.end;
        } else {
            std::string rest;
            // Skipping the white space first takes away the blank after the key word, while blanks
            // inside the value stay, as in "Composer: Velmaro".
            std::getline(words >> std::ws, rest);
            back.meta[what].push_back(rest);
        }
    }
    return back;
}

// The rests that playback plays before a roll's first note and after its last: their count and
// their lengths in timer clocks (the decoder's: periods of 4144).
struct OuterRests {
    // In a roll without a note, all the played rests count as before and none as after.
    int before = 0, after = 0;
    std::uint64_t before_clocks = 0, after_clocks = 0;
};
// Decodes the events in playing order with the same settings object throughout. Rests after a note
// are counted as closing ones until another note proves them inner and sets the count back to
// zero: rest, note, rest, note, rest, rest ends with one before and two after. The roll must have
// at least one event, since the first is looked at without a check.
OuterRests outer_rests(const DecodedRoll& roll, const Transposition& transposition)
{
    ProgramState s;
    set_timer_clock(s, NOMINAL_CALIBRATION);
    build_tone_table(s);
    const SoundContext context{&s.ToneTable, s.timer_clock, loaded_tempo(roll.header.tempo)};
    PlaySettings settings;
    OuterRests r;
    bool noted = false;
    // The first event counts only if playback plays it; otherwise an ordinary start event, whose
    // note key is a blank, would be taken for a rest before the first note.
    for (std::size_t i = (playback_plays_first_event(roll.events.front()) ? 0u : 1u); i < roll.events.size(); ++i) {
        const DecodedEvent d = decode_event(roll.events[i], transposition, context, settings);
        if (!d.rest) {
            noted = true;
            r.after = 0;
            r.after_clocks = 0;
        } else if (!noted) {
            ++r.before;
            r.before_clocks += d.length_clocks;
        } else {
            ++r.after;
            r.after_clocks += d.length_clocks;
        }
    }
    return r;
}

// Playback spends less than this on each event besides its sound.
constexpr double EVENT_WORK_S = 60.0 / platform::TIMER_HZ;

// A roll of `count` events drawn at random: notes and rests (rests in runs too) of every value,
// octave and dynamics, now and then a key that is not a setting key (a damaged file's), which a
// loaded roll keeps and a save writes back.
std::vector<std::uint8_t> random_roll(std::mt19937& random, std::size_t count, int tempo, int key,
                                      bool start_event = true)
{
    // Draws one key from a null-terminated list. The distribution includes both its bounds, hence
    // n - 1, and the list must not be empty.
    const auto pick = [&](const char* keys) {
        const auto n = std::char_traits<char>::length(keys);
        return static_cast<std::uint8_t>(keys[std::uniform_int_distribution<std::size_t>(0, n - 1)(random)]);
    };
    RollHeader header;
    // Text made from the tempo and the key gives the generated rolls different composers and
    // dates, so that a field lost or mixed up on the round trip shows. snprintf cuts the text to
    // the field and keeps its closing null.
    std::snprintf(header.composer.data(), header.composer.size(), "Gen %d", tempo);
    std::snprintf(header.date.data(), header.date.size(), "%d", key);
    header.tempo = static_cast<std::uint16_t>(tempo);
    header.key = static_cast<std::int16_t>(key);
    std::vector<EventKeys> events;
    // The start event counts towards the total: 60 events are this one and 59 drawn ones. Without
    // it the first event is a drawn one, which tests the choice of whether playback plays the
    // first event.
    if (start_event) events.push_back({' ', ';', 'C', 'F'});
    std::uniform_int_distribution<int> percent(0, 99);
    while (events.size() < count) {
        // The keys go in the order note, dynamics, time, octave. The values inside the braces are
        // evaluated from left to right, so the same generator state gives the same event.
        // Reordering the draws here or below changes all the rolls that follow from a seed.
        EventKeys e{pick(NOTE_KEYS), pick(DYNAMICS_KEYS), pick(TIME_KEYS), pick(OCTAVE_KEYS)};
        // Each change has its own draw, so one event can get several. About one event in four is
        // turned into a rest, and about one pair of neighbours in sixteen into two rests, which
        // gives the runs.
        if (percent(random) < 25) e.note_char = ' ';
        if (percent(random) < 3) e.dynamics_char = 'q';
        if (percent(random) < 3) e.time_char = '!';
        if (percent(random) < 2) e.octave_char = 'J';
        events.push_back(e);
    }
    return encode_roll(header, events);
}

// Renders the roll inside the test process and returns the changes of the speaker level, each with
// its time and its new level. A failed render is recorded as a test failure and whatever was
// captured until then is returned, so callers compare the sizes before they index.
std::vector<test::LevelChange> rendered(const std::string& roll, const std::string& key = "")
{
    test::CaptureSink sink;
    const engine::RenderOutcome outcome = engine::render_roll({roll, key, 1, 0}, sink);
    EXPECT_EQ(outcome.status, 0) << roll << ": " << outcome.error;
    return sink.changes;
}

// Every note read back is the note the program plays, and starts and ends within half a tick
// of where a render of the roll sounds it; nothing else is in the file.
void expect_same_notes(const std::string& roll_path, const std::string& midi_path, const std::string& key,
                       double* worst = nullptr)
{
    std::string error;
    const auto roll = engine::read_roll(roll_path, error);
    // An ASSERT leaves only this function, which has to return void for that. The caller then goes
    // on, and worst keeps the value it had.
    ASSERT_TRUE(roll) << error;
    // Without a key the roll is heard as recorded, with no shift. With one, the answer is read
    // against the key in the roll's header, in playback mode, to give the octaves and semitones
    // that the expected notes are shifted by.
    Transposition t{true, 0, 0};
    if (!key.empty()) {
        const KeyAnswer a = read_key_answer(Mode::Playback, roll->header.key, key.c_str());
        t = {true, a.octave_shift, a.semitone_shift};
    }
    // Collects the notes from the sound itself: it is the sink that the render below writes to, so
    // notes() has something to give only after render_roll has returned.
    test::HeardNotes sound(*roll, t);
    ASSERT_EQ(engine::render_roll({roll_path, key, 1, 0}, sound).status, 0) << roll_path;
    const auto heard = sound.notes();
    ASSERT_FALSE(heard.empty()) << sound.error();
    const ReadBack back = read_with_mido(midi_path);
    // Notes are compared in pairs by index below, so a different count has to end the check here.
    ASSERT_EQ(back.notes.size(), heard.size()) << roll_path;
    ASSERT_EQ(back.meta.at("tempo").size(), 1u);
    // The tempo is in microseconds to a quarter and the division in ticks to a quarter, which
    // gives seconds to a tick. 500000 at 480 ticks would be 1.04 ms, too coarse for the limit on
    // the next line.
    const double tick = std::stod(back.meta.at("tempo")[0]) / 1e6 / std::stod(back.meta.at("division")[0]);
    ASSERT_LT(tick, 1e-3);
    // Each note's start and end less its time from the first note's pulse: one time 0 within half
    // a tick of all of them means every note is within half a tick of its sound.
    const auto seconds = [](double clocks) { return clocks / platform::TIMER_HZ; };
    // The smallest and the largest offset over all starts and ends. The sound's clocks and the
    // file's seconds have different zeros, so only the spread can be judged at first: offsets from
    // 10.0 to 10.4 ms with a tick of 0.5 ms pass, and the zero is put at 10.2 ms with an error of
    // 0.2 ms at most.
    double lo = 1e300, hi = -1e300;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const auto& got = back.notes[i];
        const double hz = platform::TIMER_HZ / static_cast<double>(heard[i].period_clocks);
        // The period of the sound gives its frequency, and 440 Hz is MIDI note 69 with twelve
        // notes to a doubling: 293.7 Hz is 7 semitones below, which makes 62. Rounding takes up
        // the small mistuning of a period in whole clocks.
        EXPECT_EQ(got.note, static_cast<int>(std::lround(69 + 12 * std::log2(hz / 440)))) << roll_path << " note " << i;
        EXPECT_EQ(got.velocity, app::LEVEL_VELOCITIES[static_cast<std::size_t>(heard[i].level)]);
        // Start and end share one range, so a note with the right start but a wrong length widens
        // the spread and fails too. For the first note the start's offset is simply its time in
        // the file.
        for (const double offset : {got.start - seconds(heard[i].start_clocks - heard[0].start_clocks),
                                    got.end - seconds(heard[i].end_clocks - heard[0].start_clocks)}) {
            lo = std::min(lo, offset);
            hi = std::max(hi, offset);
        }
    }
    EXPECT_LE(hi - lo, tick + 1e-6) << roll_path;  // mido adds up its times in floating point
    // That time 0 is where playback begins: before the first note only the rests before it.
    const OuterRests rests = outer_rests(*roll, t);
    const double before = seconds(static_cast<double>(rests.before_clocks));
    // The zero lies somewhere from lo to hi, so each limit is held against the end of that range
    // nearer to it. The later limit grows with the number of leading rests, because each may take
    // up to EVENT_WORK_S more than its own length.
    EXPECT_GE(hi, before - tick / 2 - 1e-6) << roll_path;
    EXPECT_LE(lo, before + rests.before * EVENT_WORK_S + tick / 2 + 1e-6) << roll_path;
    // With no rest in front the zero is known exactly, so here the whole range, not just one end
    // of it, has to lie within half a tick of the start of the file.
    if (rests.before == 0) {
        EXPECT_LE(hi, tick / 2 + 1e-6) << roll_path;
        EXPECT_GE(lo, -tick / 2 - 1e-6) << roll_path;
    }
    // Measured from the middle of the range both distances are half the spread, the smallest error
    // that any choice of zero allows.
    const double largest = std::max(std::abs(hi - (hi + lo) / 2), std::abs(lo - (hi + lo) / 2));
    EXPECT_LT(hi - lo, 1e-3) << roll_path;
    // The rests at the end are time too.
    const double last_end = seconds(heard.back().end_clocks - heard[0].start_clocks) + (hi + lo) / 2;
    // The file has to last until the closing rests are over, with a tick to spare either way and
    // the same allowance for the work on each rest. A file that ended with its last note would
    // lose them.
    const double after = seconds(static_cast<double>(rests.after_clocks));
    EXPECT_GE(back.end, last_end + after - tick);
    EXPECT_LE(back.end, last_end + after + rests.after * EVENT_WORK_S + tick);
    // Two events to a note, its on and its off. Anything more would mean that a rest or some other
    // message had been written as an event.
    EXPECT_EQ(back.events, static_cast<int>(2 * heard.size()));  // notes only: rests are time
    if (worst) *worst = largest;
}

// The rolls of the tests that the program loads and that sound a note.
std::vector<std::string> sounding_rolls()
{
    // The two fixtures go in without a check. A corpus file is taken only if it can be read, has
    // events and decodes to at least one note, since expect_same_notes and the exporter both need
    // one.
    std::vector<std::string> rolls = {SOURCE + "/tests/fixtures/melody.rol", SOURCE + "/tests/fixtures/song.rol"};
    for (const auto& entry : fs::directory_iterator(SOURCE + "/tests/fuzz_corpus")) {
        std::string error;
        const auto roll = engine::read_roll(entry.path().string(), error);
        // The order matters: the roll may be looked into only once it is known to have been read.
        if (!roll || roll->events.empty()) continue;
        if (app::decoded_timeline(*roll).notes > 0) rolls.push_back(entry.path().string());
    }
    // A directory is listed in no particular order; sorting makes the tests take the rolls in the
    // same order on each run.
    std::sort(rolls.begin(), rolls.end());
    return rolls;
}

// Exports each roll with the program and leaves the comparison to expect_same_notes: the sounding
// rolls as recorded, the melody in three other keys (a key, a key with an octave shift, an octave
// shift alone) and six random rolls.
TEST(MidiExport, MidoReadsTheNotesWhereTheProgramSoundsThem)
{
    Temp temp;
    struct Case {
        std::string roll, key;
    };
    std::vector<Case> cases;
    for (const std::string& roll : sounding_rolls()) cases.push_back({roll, ""});
    cases.push_back({SOURCE + "/tests/fixtures/melody.rol", "A"});
    cases.push_back({SOURCE + "/tests/fixtures/melody.rol", "-1Bb"});
    cases.push_back({SOURCE + "/tests/fixtures/melody.rol", "+1"});
    std::mt19937 random(13);
    for (int i = 0; i < 6; ++i) {
        const std::string path = temp.file("gen" + std::to_string(i) + ".rol");
        // Tempos run from 50 to 990 in steps of 188 and keys from -1 to 9 in steps of 2. The
        // fourth roll (i = 3: tempo 614, key 5) has no start event.
        write_bytes(path, random_roll(random, 60, 50 + 188 * i, i * 2 - 1, i != 3));
        cases.push_back({path, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roll + " " + c.key);
        const std::string out = temp.file("out.mid");
        // The same output file is written anew for each case. The keys go in without quotes, so
        // they must have no characters special to the shell.
        const Outcome r = run(quoted(EXECUTABLE) + " midi " + quoted(c.roll) + " -o " + quoted(out) +
                              (c.key.empty() ? "" : " --key " + c.key));
        ASSERT_EQ(r.status, 0) << r.out;
        // A successful export prints nothing, neither to stdout nor to stderr, as run() joins the
        // two.
        EXPECT_EQ(r.out, "");
        expect_same_notes(c.roll, out, c.key);
    }
}

TEST(MidiExport, TheTrackHoldsTheRollsNameComposerDateTempoAndKey)
{
    Temp temp;
    const std::string out = temp.file("m.mid");
    ASSERT_EQ(run(quoted(EXECUTABLE) + " midi " + quoted(SOURCE + "/tests/fixtures/melody.rol") + " -o " + quoted(out))
                  .status,
              0);
    const ReadBack back = read_with_mido(out);
    EXPECT_EQ(back.meta.at("type")[0], "0");
    EXPECT_EQ(back.meta.at("name")[0], "melody");
    // The comparison is of the whole list, so the order counts and a further text event would fail
    // it.
    EXPECT_EQ(back.meta.at("text"), (std::vector<std::string>{"Composer: Velmaro", "Date: 12-20-26"}));
    EXPECT_EQ(back.meta.at("key")[0], "G");
    EXPECT_EQ(back.meta.at("meter"), std::vector<std::string>{"4/4"});
    EXPECT_EQ(std::stoi(back.meta.at("tempo")[0]), app::quarter_microseconds(240));
    // Every roll key to its signature, and back.
    const std::map<int, std::string> names = {{-1, "Cb"}, {0, "C"},   {1, "Db"}, {2, "D"}, {3, "Eb"},
                                              {4, "E"},   {5, "F"},   {6, "F#"}, {7, "G"}, {8, "Ab"},
                                              {9, "A"},   {10, "Bb"}, {11, "B"}, {12, "C"}};
    for (const auto& [key, name] : names) {
        std::string error;
        const auto bytes = engine::read_file(SOURCE + "/tests/fixtures/melody.rol", error);
        RollHeader h = decode_roll(*bytes).header;
        h.key = static_cast<std::int16_t>(key);
        // Only the header's key changes and the events stay the same, so a different signature can
        // come from the key alone.
        write_bytes(temp.file("k.rol"), encode_roll(h, decode_roll(*bytes).events));
        const Outcome r = run(quoted(EXECUTABLE) + " midi " + quoted(temp.file("k.rol")) + " -o " + quoted(out));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_with_mido(out).meta.at("key")[0], name) << key;
        // Going through the number of sharps gives the key back, except that 12 comes back as 0.
        EXPECT_EQ(app::key_of_signature(app::key_sharps(key), false), key == 12 ? 0 : key);
    }
}

// Tick times rounded one after another would add up their errors over thousands of events; the
// half-tick check of expect_same_notes, applied to the whole roll at once, would show it. 43 hours
// in 2^31 ticks means ticks of at least 0.07 ms, still well under the 1 ms it allows.
TEST(MidiExport, NoDriftOverAVeryLongRoll)
{
    // About 43 hours of notes and rests at tempo 50: the ticks are coarser than for a short roll
    // (2^31 of them must hold it), and still no note is off by more than half a tick.
    Temp temp;
    std::mt19937 random(1);
    const std::string roll = temp.file("long.rol");
    auto bytes = random_roll(random, 40000, 50, 0);
    DecodedRoll decoded = decode_roll(bytes);
    // Events with the damaged time key '!' keep it, so the long roll goes through that path as
    // well.
    for (auto& e : decoded.events)
        if (e.time_char != '!') e.time_char = 'B';  // whole notes and rests, mostly
    write_bytes(roll, encode_roll(decoded.header, decoded.events));
    const std::string out = temp.file("long.mid");
    ASSERT_EQ(run(quoted(EXECUTABLE) + " midi " + quoted(roll) + " -o " + quoted(out)).status, 0);
    double worst = 0;
    expect_same_notes(roll, out, "", &worst);
    const ReadBack back = read_with_mido(out);
    // Makes sure that the roll really was long; with a short one the check above would say nothing
    // about drift.
    EXPECT_GT(back.end, 40 * 3600.0);
    std::printf("drift over %.1f hours: at most %.4f ms (ticks of %.4f ms)\n", back.end / 3600, worst * 1e3,
                std::stod(back.meta.at("tempo")[0]) / 1e3 / std::stod(back.meta.at("division")[0]));
}

TEST(MidiExport, TheTimeSignatureIsFourFourUnlessTheMeterSaysOtherwise)
{
    Temp temp;
    const std::string melody = quoted(SOURCE + "/tests/fixtures/melody.rol");
    const std::string out = temp.file("m.mid");
    // These reach the limits: 255 is the largest numerator that fits the single byte a MIDI time
    // signature has for it, and 1 and 64 are the smallest and largest denominators taken. The
    // denominator is stored as a power of two, so 3/5 has no form in the file.
    for (const char* meter : {"3/4", "6/8", "2/2", "12/16", "5/64", "255/1"}) {
        const Outcome r = run(quoted(EXECUTABLE) + " midi " + melody + " -o " + quoted(out) + " --meter " + meter);
        ASSERT_EQ(r.status, 0) << meter << ": " << r.out;
        EXPECT_EQ(read_with_mido(out).meta.at("meter"), std::vector<std::string>{meter});
    }
    // The accepted meters left a file behind, which would make the check for no file fail below.
    fs::remove(out);
    for (const char* meter : {"3/5", "0/4", "4/0", "4", "4/4/4", "-3/4", "3/128", "256/4", "x"}) {
        const Outcome r = run(quoted(EXECUTABLE) + " midi " + melody + " -o " + quoted(out) + " --meter " + quoted(meter));
        EXPECT_EQ(r.status, 2) << meter << ": " << r.out;
        // rfind from position 0 finds the text only at the very start, so this is a test of how
        // the message begins. What follows it is free as long as it stays on one line, which the
        // next check sees to.
        EXPECT_EQ(r.out.rfind(std::string("velmaro: --meter: '") + meter + "' is not a time signature", 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_FALSE(fs::exists(out)) << meter;
    }
}

// The status tells the two kinds of refusal apart: 2 for an option that is wrong whatever the roll
// is, 1 for a roll that cannot be read or cannot be played as asked. "+5" is a well-formed key but
// takes event 2 of the melody out of range, so it gives 1.
TEST(MidiExport, BadRequestsAreRefusedWithoutAFile)
{
    Temp temp;
    const std::string out = temp.file("out.mid");
    struct Case {
        std::string roll, key;
        int status;
        std::string message;
    };
    const std::string melody = SOURCE + "/tests/fixtures/melody.rol";
    const std::string empty = SOURCE + "/tests/fuzz_corpus/header_only.rol";
    for (const Case& c : std::vector<Case>{
             // clang-format off
             {melody, "H", 2, "velmaro: --key: 'H': Invalid Key! at character 1 (try velmaro midi --help)\n"},
             {melody, "*G", 2, "velmaro: --key: '*G': a MIDI file plays once; the key is G, Bb, -1 or +2C (try velmaro midi --help)\n"},
             {melody, "+5", 1, "velmaro: " + melody + ": event 2 played in '+5': Out of Range\n"},
             {empty, "", 1, "velmaro: " + empty + ": the roll is empty (No Roll!)\n"},
             {SOURCE + "/tests/fuzz_corpus/ends_in_event.rol", "", 1, ""},
             {temp.file("missing.rol"), "", 1, "velmaro: " + temp.file("missing.rol") + ": No such file or directory\n"},
             // clang-format on
         }) {
        // The key has to be quoted here, as the shell could replace a bare *G with file names.
        const Outcome r = run(quoted(EXECUTABLE) + " midi " + quoted(c.roll) + " -o " + quoted(out) +
                              (c.key.empty() ? "" : " --key " + quoted(c.key)));
        EXPECT_EQ(r.status, c.status) << r.out;
        // A case with an empty message is held only to its status and to a single line.
        if (!c.message.empty()) {
            EXPECT_EQ(r.out, c.message);
        }
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_FALSE(fs::exists(out)) << c.roll;
    }
    // Not only the output but also any half-written or temporary file beside it would be found
    // here.
    EXPECT_TRUE(fs::is_empty(temp.dir));
}

// --key is typed as at "In Key of:", which folds letters (e b gives Eb, b b gives Bb): a
// lower-case answer makes the file its capitalised form makes, in both directions.
TEST(KeyOption, TakesTheAnswerAsThePromptFoldsIt)
{
    Temp temp;
    const std::string melody = SOURCE + "/tests/fixtures/melody.rol";
    struct Case {
        std::string command, typed, folded;  // command: what goes before --key, with -o OUT
    };
    // Import needs a MIDI file to read, so the melody is exported once, before the cases that use
    // it.
    const std::string mid = temp.file("melody.mid");
    ASSERT_EQ(run(quoted(EXECUTABLE) + " midi " + quoted(melody) + " -o " + quoted(mid)).status, 0);
    for (const Case& c : std::vector<Case>{
             {"midi " + quoted(melody), "bb", "Bb"},
             {"midi " + quoted(melody), "-1eb", "-1Eb"},
             {"midi " + quoted(melody), "BB", "Bb"},
             {"score --format ly " + quoted(melody), "bb", "Bb"},
             {"score --format musicxml " + quoted(melody), "+1db", "+1Db"},
             {"import " + quoted(mid), "f#", "F#"},
             {"import " + quoted(mid), "gb", "Gb"},
         }) {
        SCOPED_TRACE(c.command + " --key " + c.typed);
        const std::string typed = temp.file("typed.out"), folded = temp.file("folded.out");
        const Outcome by_typed =
            run(quoted(EXECUTABLE) + " " + c.command + " -o " + typed + " --key " + quoted(c.typed));
        const Outcome by_folded =
            run(quoted(EXECUTABLE) + " " + c.command + " -o " + folded + " --key " + quoted(c.folded));
        ASSERT_EQ(by_typed.status, 0) << by_typed.out;
        ASSERT_EQ(by_folded.status, 0) << by_folded.out;
        // The files are compared byte for byte, so the key may not be written into them as it was
        // typed, and neither may the name of the output, which differs between the two.
        EXPECT_EQ(test::read_bytes(typed), test::read_bytes(folded));
    }
}

// Reads the documentation line by line, picks out the rows of its two tables by their shape and
// holds each against the program's own numbers, so a change of either side alone fails.
TEST(MidiDocs, ThePitchAndVelocityTablesAreTheProgramsOwn)
{
    std::ifstream docs(SOURCE + "/docs/midi.md");
    ASSERT_TRUE(docs);
    std::string line;
    int pitches = 0, levels = 0;
    const char* const OCTAVE_ROWS = "0123456";
    while (std::getline(docs, line)) {
        // "| 3 | D | 62 | D4 | 293.7 |": octave row, note name, MIDI note.
        int row = -1, note = -1, velocity = -1, number = -1;
        char name[4] = {}, key = 0;
        // A row of the pitch table starts with a number and one of the velocity table with a
        // dynamics key, so a velocity row fails this pattern at its first field and goes on to the
        // next. The name is read up to three characters, which with the null fill the array.
        if (std::sscanf(line.c_str(), "| %d | %3[A-G#] | %d |", &row, name, &note) == 3 &&
            std::strchr(OCTAVE_ROWS, '0' + row)) {
            int semitone = -1;
            // key_name only goes from number to name, so the number is found by trying all twelve.
            // The row "3, D, 62" gives semitone 2 and index 3 * 12 + 2 = 38, which has to be MIDI
            // note 62.
            for (int s = 0; s < 12; ++s) {
                char n[3];
                key_name(s, n);
                if (std::string(n) == name) semitone = s;
            }
            ASSERT_GE(semitone, 0) << line;
            EXPECT_EQ(app::pitch_midi_notes()[static_cast<std::size_t>(row * 12 + semitone)], note) << line;
            ++pitches;
        } else if (std::sscanf(line.c_str(), "| %c | %d | %d |", &key, &number, &velocity) == 3 &&
                   std::strchr(DYNAMICS_KEYS, key)) {
            const auto level = static_cast<std::size_t>(std::strchr(DYNAMICS_KEYS, key) - DYNAMICS_KEYS);
            EXPECT_EQ(app::LEVEL_VELOCITIES[level], velocity) << line;
            ++levels;
        }
    }
    // Without these counts a table that was gone, or laid out in another way, would pass with no
    // row compared: 7 octave rows of 12 notes, and 5 levels.
    EXPECT_EQ(pitches, 84);
    EXPECT_EQ(levels, 5);
    // The tones are 84 MIDI notes in a row: every pitch its own note.
    for (std::size_t p = 1; p < 84; ++p) EXPECT_EQ(app::pitch_midi_notes()[p], app::pitch_midi_notes()[p - 1] + 1);
}

// Exports each roll, imports the result with nothing asked for and renders both rolls. The
// comparison has no tolerance, unlike the one with mido, as import has to find the very events
// again and not just times near them.
TEST(MidiRoundTrip, MidiThenImportSoundsExactlyAsTheRoll)
{
    Temp temp;
    std::vector<std::string> rolls = sounding_rolls();
    std::mt19937 random(2026);
    const int tempos[] = {50, 123, 240, 400, 611, 990, 777, 333};
    for (int i = 0; i < 8; ++i) {
        const std::string path = temp.file("gen" + std::to_string(i) + ".rol");
        // Both ends of the tempo range, 50 and 990, are among the tempos, and the keys take in -1
        // and 12. The sixth roll (i = 5) has no start event.
        write_bytes(path, random_roll(random, 45, tempos[i], i % 2 ? 12 : i - 1, i != 5));
        rolls.push_back(path);
    }
    for (const std::string& roll : rolls) {
        SCOPED_TRACE(roll);
        const std::string mid = temp.file("t.mid"), back = temp.file("T.ROL");
        const Outcome exported = run(quoted(EXECUTABLE) + " midi " + quoted(roll) + " -o " + quoted(mid));
        ASSERT_EQ(exported.status, 0) << exported.out;
        const Outcome imported = run(quoted(EXECUTABLE) + " import " + quoted(mid) + " -o " + quoted(back));
        ASSERT_EQ(imported.status, 0) << imported.out;
        // The summary has to say that the tempo was recognised as the file's own; a tempo worked
        // out from the spacing of the notes could sound the same by chance and hide that this
        // failed.
        EXPECT_NE(imported.out.find("(auto: the file's own, as velmaro midi writes it); "), std::string::npos)
            << imported.out;
        EXPECT_NE(
            imported.out.find(" kept, 0 cut, 0 merged; dotted and tied values: 0 as tied notes, 0 as a note and a "
                              "rest; largest onset error "),
            std::string::npos)
            << imported.out;
        std::string error;
        const auto original = engine::read_roll(roll, error);
        const auto again = engine::read_roll(back, error);
        ASSERT_TRUE(original && again) << error;
        // The tempo is compared as the program loads it, not as the original stores it. The key is
        // left out of the comparison: 12 goes into the file as C and comes back as 0.
        EXPECT_EQ(again->header.tempo, loaded_tempo(original->header.tempo));
        EXPECT_EQ(field_text(again->header.composer), field_text(original->header.composer));
        EXPECT_EQ(field_text(again->header.date), field_text(original->header.date));
        const auto a = rendered(roll), b = rendered(back);
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].at, b[i].at) << "change " << i;
            ASSERT_EQ(a[i].high, b[i].high) << "change " << i;
        }
    }
}

// Builds what the MIDI reader would give, without a file, so a test can set times and tempo
// freely. Note times are in seconds: another tempo_us alters what the importer is told about the
// beat but moves no note. An empty tempo stands for a file that sets none.
app::MidiContents song_of(std::vector<app::MidiNoteIn> notes, std::optional<int> tempo_us = 500000)
{
    app::MidiContents song;
    song.format = 1;
    song.division = 480;
    song.first_tempo_us = tempo_us;
    // Tracks are counted from 1, so the notes are in track 2, and the tests see that the importer
    // passes over this one.
    song.tracks.push_back({});  // a conductor track without notes
    app::MidiTrackIn track;
    track.notes = std::move(notes);
    // The notes need not be ordered by their end, so the latest end is looked for among all of
    // them.
    for (const auto& n : track.notes) track.end_s = std::max(track.end_s, n.end_s);
    song.tracks.push_back(track);
    return song;
}

// The events after the start event as "note octave time dynamics" keys, rests as "_ time".
std::vector<std::string> keys_of(const app::RollImport& roll)
{
    std::vector<std::string> out;
    for (std::size_t i = 1; i < roll.events.size(); ++i) {
        const EventKeys& e = roll.events[i];
        // A rest shows only its length, since its octave and dynamics make no sound.
        if (e.note_char == ' ')
            out.push_back(std::string("_") + static_cast<char>(e.time_char));
        else
            out.push_back({static_cast<char>(e.note_char), static_cast<char>(e.octave_char),
                           static_cast<char>(e.time_char), static_cast<char>(e.dynamics_char)});
    }
    return out;
}

TEST(MidiImport, OneLineOfNoteValuesInTheProgramsRange)
{
    // At 120 beats a minute (tempo 120): a quarter note is half a second.
    using V = std::vector<std::string>;
    // At tempo 120 the time keys are B for 2 s, V for 1 s, C for 0.5 s, X for 0.25 s and Z for
    // 0.125 s. A gap of 0.75 s is therefore _C and _X, and a note of 5 s is B, B and V.
    struct Case {
        const char* what;
        // Each is start, end, pitch and velocity. In the first case 60 lasts from 0 to 1 and 64
        // starts at 0.5: the lower note is cut there to a quarter and the higher one sounds its
        // full second, a half note.
        std::vector<app::MidiNoteIn> notes;
        V keys;
        // Counts that a case does not name keep their defaults and are compared too, so an
        // unexpected cut or move fails the case.
        app::ImportReport report;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"overlap: the higher sounds, the lower is cut", {{0, 1, 60, 80}, {0.5, 1.5, 64, 80}}, V{"\tFC;", "WFV;"}, {.notes = 2, .cut = 1}},
        {"a lower note inside a higher one sounds after it", {{0, 0.5, 72, 80}, {0.25, 1, 60, 80}}, V{"\tGC;", "\tFC;"}, {.notes = 2, .cut = 1}},
        {"chord: the top note", {{0, 0.5, 60, 80}, {0, 0.5, 64, 80}, {0, 0.5, 67, 80}}, V{"RFC;"}, {.notes = 1, .cut = 2}},
        {"one pitch twice at once: merged (a dotted quarter: a quarter tied to an eighth)",
         {{0, 0.5, 60, 80}, {0.25, 0.75, 60, 80}}, V{"\tFC;", "\tFX;"}, {.notes = 1, .merged = 1, .tied = 1}},
        {"a gap becomes rests", {{0, 0.5, 60, 80}, {1.25, 1.75, 62, 80}}, V{"\tFC;", "_C", "_X", "QFC;"}, {.notes = 2}},
        {"beyond a whole note: several", {{0, 5, 60, 80}}, V{"\tFB;", "\tFB;", "\tFV;"}, {.notes = 1, .tied = 1}},
        {"shorter than a sixteenth: a sixteenth", {{0, 0.01, 60, 80}}, V{"\tFZ;"}, {.notes = 1}},
        {"out of range: moved by octaves", {{0, 0.5, 12, 80}, {0.5, 1, 120, 80}}, V{"\tAC;", "UHC;"}, {.notes = 2, .moved = 2}},
        {"velocities to the nearest level", {{0, 0.5, 60, 1}, {0.5, 1, 60, 50}, {1, 1.5, 60, 127}}, V{"\tFCK", "\tFCL", "\tFC`"}, {.notes = 3}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const app::RollImport roll = app::midi_to_roll(song_of(c.notes), {});
        ASSERT_EQ(roll.error, "") << c.what;
        EXPECT_EQ(roll.track, 2) << c.what;
        EXPECT_EQ(roll.tempo, 120) << c.what;
        EXPECT_EQ(keys_of(roll), c.keys) << c.what;
        const app::ImportReport& r = roll.report;
        // As one list the seven counts are all printed when any of them is wrong.
        EXPECT_EQ(std::vector<int>({r.notes, r.cut, r.merged, r.moved, r.too_short, r.tied, r.dotted_as_rest}),
                  std::vector<int>({c.report.notes, c.report.cut, c.report.merged, c.report.moved, c.report.too_short,
                                    c.report.tied, c.report.dotted_as_rest}))
            << c.what;
    }
}

TEST(MidiImport, AVelmaroFileAtAnotherTempoKeepsItsTime)
{
    // The rests that velmaro midi keeps in the file are the roll's at its own tempo (240): at
    // another, the lengths and rests are chosen anew, and every note still starts within half a
    // sixteenth of the file's time (as the summary has it; the sound is checked against it in
    // midi_import_time_test.cpp).
    Temp temp;
    const std::string mid = temp.file("melody.mid"), roll = temp.file("MELODY.ROL");
    ASSERT_EQ(run(quoted(EXECUTABLE) + " midi " + quoted(SOURCE + "/tests/fixtures/melody.rol") + " -o " + quoted(mid))
                  .status,
              0);
    for (const int tempo : {200, 480, 990}) {
        const Outcome r = run(quoted(EXECUTABLE) + " import " + quoted(mid) + " -o " + quoted(roll) + " --tempo " +
                              std::to_string(tempo));
        ASSERT_EQ(r.status, 0) << r.out;
        const auto at = r.out.find("largest onset error ");
        ASSERT_NE(at, std::string::npos) << r.out;
        // stod stops at the first character that is no part of the number, so the unit after it
        // does no harm.
        const double error_ms = std::stod(r.out.substr(at + std::strlen("largest onset error ")));
        // A whole note lasts 240 / tempo seconds, four beats of 60 / tempo; this 240 is not the
        // melody's tempo. At 480 a sixteenth is 31.25 ms and the limit 15.6 ms.
        const double half_sixteenth_ms = 240.0 / (16 * tempo) / 2 * 1000;
        EXPECT_LE(error_ms, half_sixteenth_ms) << r.out;
    }
}

TEST(MidiImport, TempoTrackAndKey)
{
    const std::vector<app::MidiNoteIn> one = {{0, 0.5, 60, 80}};
    // A tempo outside the program's range goes to its nearer end: 6000000 microseconds to a
    // quarter are 10 beats a minute and give 50, and 30000 are 2000 and give 990. A file without a
    // tempo is read at 120, the MIDI default.
    EXPECT_EQ(app::midi_to_roll(song_of(one, 6000000), {}).tempo, 50);  // 10 beats a minute
    EXPECT_EQ(app::midi_to_roll(song_of(one, 30000), {}).tempo, 990);   // 2000
    EXPECT_EQ(app::midi_to_roll(song_of(one, std::nullopt), {}).tempo, 120);
    // The length written for a tempo has to lead back to the same tempo, at both ends of the range
    // and next to them, where rounding could slip by one.
    for (int tempo : {50, 51, 400, 989, 990})
        EXPECT_EQ(app::tempo_for_quarter(app::quarter_microseconds(tempo)), tempo);
    app::ImportRequest request;
    request.tempo = 240;
    request.key_spec = "Bb";
    const app::RollImport roll = app::midi_to_roll(song_of(one), request);
    EXPECT_EQ(roll.header.tempo, 240);
    EXPECT_EQ(roll.header.key, 10);
    EXPECT_EQ(keys_of(roll), std::vector<std::string>{"\tFV;"});  // half a second is a half note at 240
    // The request starts afresh, so that the tempo and key set above have no part in what is
    // refused here.
    request = {};
    request.key_spec = "-1G";  // an octave shift is no key to record in
    EXPECT_TRUE(app::midi_to_roll(song_of(one), request).usage);
    request = {};
    // Track 1 is the conductor track of song_of: it exists but has no notes, which is a different
    // refusal from a number beyond the last track.
    request.track = 1;
    EXPECT_EQ(app::midi_to_roll(song_of(one), request).error, "track 1 has no notes");
    request.track = 3;
    EXPECT_EQ(app::midi_to_roll(song_of(one), request).error, "--track 3: the file has 2 tracks");
    app::MidiContents signed_song = song_of(one);
    // No sharps in minor is A minor, and the roll gets the key of its tonic, 9, not the 0 of C
    // major, which has the same signature.
    signed_song.key_sharps = 0;
    signed_song.key_minor = true;
    EXPECT_EQ(app::midi_to_roll(signed_song, {}).header.key, 9);  // A minor: A
}

TEST(MidiImport, DrumsAreNoMelodyUnlessTheirTrackIsNamed)
{
    // Notes on channel 10 (9 here) are drums: the first track with another note is taken, and
    // the drums in it are left out; --track takes every note of the track it names.
    const auto notes = [](int channel, int note) {
        std::vector<app::MidiNoteIn> n;
        // Four notes, one after the other and each a semitone above the last. The final field is
        // the start in ticks: 480 to a quarter, which is half a second at the tempo set below.
        for (int i = 0; i < 4; ++i) n.push_back({i * 0.5, i * 0.5 + 0.5, note + i, 80, channel, i * 480});
        return n;
    };
    const auto song = [](std::vector<std::vector<app::MidiNoteIn>> tracks) {
        app::MidiContents m;
        m.format = 1;
        m.division = 480;
        m.first_tempo_us = 500000;
        for (auto& t : tracks) {
            app::MidiTrackIn track;
            track.notes = std::move(t);
            for (const auto& n : track.notes) track.end_s = std::max(track.end_s, n.end_s);
            m.tracks.push_back(std::move(track));
        }
        return m;
    };
    std::vector<app::MidiNoteIn> mixed = notes(0, 60);
    // The drums have pitches 84 to 87 at the same times as the tune's 60 to 63. As the higher note
    // wins where two overlap, a drum that was not left out would show in the first pitch.
    for (const auto& d : notes(9, 84)) mixed.push_back(d);  // above the tune: the line would take them
    struct Case {
        const char* what;
        app::MidiContents midi;
        // 0 asks for no track and leaves the choice to the importer.
        int track;  // asked for
        int taken;
        std::string why;
        int first_pitch;  // of the roll's first note, as a MIDI note
        // Drums are left out, and counted, only when the importer chose the track: the mixed track
        // gives 4 and starts on 60, while the same track asked for by number gives 0 and starts on
        // 84.
        int drums_left_out;
    };
    const std::vector<Case> cases = {
        {"a drum track first", song({{}, notes(9, 36), notes(0, 60)}), 0, 3,
         "the first with notes off channel 10: track 2 is drums", 60, 0},
        {"two drum tracks first", song({notes(9, 36), notes(9, 40), notes(2, 62)}), 0, 3,
         "the first with notes off channel 10: tracks 1 and 2 are drums", 62, 0},
        {"drums and tune in one track", song({mixed}), 0, 1, "the first with notes", 60, 4},
        {"a drum track named", song({notes(9, 36), notes(0, 60)}), 1, 1, "--track", 36, 0},
        {"a track of both named", song({mixed}), 1, 1, "--track", 84, 0},
    };
    for (const Case& c : cases) {
        app::ImportRequest request;
        request.track = c.track;
        const app::RollImport roll = app::midi_to_roll(c.midi, request);
        ASSERT_EQ(roll.error, "") << c.what;
        EXPECT_EQ(roll.track, c.taken) << c.what;
        EXPECT_EQ(roll.track_why, c.why) << c.what;
        EXPECT_EQ(roll.report.drums_left_out, c.drums_left_out) << c.what;
        const SoundContext context = app::context_at(roll.tempo);
        PlaySettings settings;
        // Event 0 is the start event, so the first note is event 1. Decoding it at the roll's own
        // tempo gives a pitch index, which the table turns back into a MIDI note.
        const DecodedEvent first = decode_event(roll.events[1], {}, context, settings);
        EXPECT_EQ(app::pitch_midi_notes()[static_cast<std::size_t>(first.pitch)], c.first_pitch) << c.what;
    }
    EXPECT_EQ(app::midi_to_roll(song({notes(9, 36)}), {}).error,
              "no notes but drums on channel 10 (--track N takes a drum track)");
}

// Takes ints so that values known only at run time, such as a track's size, can stand in the list:
// braces refuse to narrow them to bytes by themselves. Each value has to be 0 to 255.
std::vector<std::uint8_t> bytes_of(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(MidiImport, DamagedFilesAreRefusedInOneLineWithoutARoll)
{
    Temp temp;
    // The header is 14 bytes long, which is why the first track chunk is reported at byte 14. A
    // division of 1, 0xE0 is 256 + 224 = 480 ticks to a quarter.
    const auto header = [](int format, int tracks, int division_high, int division_low) {
        return bytes_of({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format, 0, tracks, division_high, division_low});
    };
    // The length has only its lowest byte filled in, so the events may be 255 bytes at most. With
    // the 8 bytes of the chunk's head after the 14 of the header, the first event is at byte 22,
    // which the expected messages count from.
    const auto track = [](std::vector<std::uint8_t> events) {
        std::vector<std::uint8_t> out = bytes_of({'M', 'T', 'r', 'k', 0, 0, 0, static_cast<int>(events.size())});
        out.insert(out.end(), events.begin(), events.end());
        return out;
    };
    const auto file = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A note on, its off 10 ticks later and the end of the track: the smallest track that can be
    // imported, so a case that uses it is refused for its header alone.
    const auto note = bytes_of({0, 0x90, 60, 80, 10, 0x80, 60, 0, 0, 0xFF, 0x2F, 0});
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string cause;
    };
    // Each note takes 11 bytes. Eight of them last 2^31 - 8 ticks, just within the limit, and the
    // ninth goes over it. Its long delta is at 22 + 8 * 11 + 4 = byte 114, the place that the
    // message has to name.
    std::vector<std::uint8_t> long_track;  // eight notes of 2^28 - 1 ticks, then a ninth
    for (int i = 0; i < 9; ++i) {
        const auto part = bytes_of({0, 0x90, 60, 80, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0});
        long_track.insert(long_track.end(), part.begin(), part.end());
    }
    long_track = file(long_track, bytes_of({0, 0xFF, 0x2F, 0}));
    std::vector<std::uint8_t> truncated = file(header(0, 1, 1, 0xE0), track(note));
    // The chunk still claims 12 bytes of events but has 9 left, so it is the chunk at byte 14 that
    // is reported and not an event inside it.
    truncated.resize(truncated.size() - 3);
    // clang-format off
    const std::vector<Case> cases = {
        {bytes_of({'R', 'I', 'F', 'F', 1, 2, 3}), "not a MIDI file"},
        {{}, "not a MIDI file"},
        {bytes_of({'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 0}), "truncated header"},
        {bytes_of({'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 0, 0, 1, 0, 1}), "bad header (2 bytes long)"},
        {file(header(0, 1, 0, 0), track(note)), "bad header (zero ticks per quarter note)"},
        {truncated, "truncated chunk at byte 14"},
        {file(header(1, 2, 1, 0xE0), track(note)), "truncated file (1 of 2 tracks)"},
        {file(header(0, 1, 1, 0xE0), track(bytes_of({0, 60, 80, 0, 0xFF, 0x2F, 0}))),
         "running status with no status before it at byte 23 (track 1)"},
        {file(header(0, 1, 1, 0xE0), track(bytes_of({0x81, 0x80, 0x80, 0x80, 0, 0x90, 60, 80, 0, 0xFF, 0x2F, 0}))),
         "huge delta time (more than four bytes) at byte 22 (track 1)"},
        {file(header(0, 1, 1, 0xE0), track(long_track)), "huge delta time (the track lasts over 2^31 ticks) at byte 114 (track 1)"},
        {file(header(2, 1, 1, 0xE0), track(note)), "a type 2 file (independent patterns), which has no single time line"},
        {file(header(0, 1, 0xE7, 0x28), track(note)), "SMPTE time division (only ticks per quarter note are read)"},
        {file(header(0, 1, 1, 0xE0), track(bytes_of({0, 0xFF, 0x51, 3, 7, 0xA1, 0x20, 0, 0xFF, 0x2F, 0}))), "no notes"},
        {file(header(0, 1, 1, 0xE0), track(bytes_of({0, 0x90, 60, 80, 0, 0x80, 60, 0, 0, 0xFF, 0x2F, 0}))),
         "no notes (every note lasts no time)"},
        {file(header(0, 1, 1, 0xE0), track(bytes_of({0, 0xFF, 0x51, 2, 7, 0xA1, 0, 0xFF, 0x2F, 0}))),
         "bad tempo event (2 bytes) at byte 22 (track 1)"},
        {file(header(0, 1, 1, 0xE0), track(bytes_of({0, 0x90, 60, 80, 10, 0x80, 60, 0}))),
         "a track without its end-of-track event (track 1)"},
        {file(header(0, 1, 1, 0xE0), track(bytes_of({0, 0xF0, 0x20, 1, 2, 0, 0xFF, 0x2F, 0}))), "truncated event at byte 22 (track 1)"},
    };
    // clang-format on
    const std::string out = temp.file("OUT.ROL");
    for (const Case& c : cases) {
        const std::string in = temp.file("in.mid");
        write_bytes(in, c.bytes);
        const Outcome r = run(quoted(EXECUTABLE) + " import " + quoted(in) + " -o " + quoted(out));
        EXPECT_EQ(r.status, 1) << c.cause;
        // The whole output is compared, so the cause has to be exact and nothing else may be
        // printed.
        EXPECT_EQ(r.out, "velmaro: " + in + ": " + c.cause + "\n");
        EXPECT_FALSE(fs::exists(out)) << c.cause;
        // The input is removed each time so that the directory is empty after the loop unless an
        // import left something behind.
        fs::remove(in);
    }
    EXPECT_TRUE(fs::is_empty(temp.dir));
    // A roll that is there already stays as it was.
    write_bytes(out, {1, 2, 3});
    write_bytes(temp.file("in.mid"), cases[0].bytes);
    EXPECT_EQ(run(quoted(EXECUTABLE) + " import " + quoted(temp.file("in.mid")) + " -o " + quoted(out)).status, 1);
    // The three bytes written above are still the file's whole size, so the refused import did not
    // open the roll for writing before it had read its input.
    EXPECT_EQ(fs::file_size(out), 3u);
}

// The expected summary follows from the script: a quarter is 96 ticks and 400 ms, so the 24 ticks
// of the shortest notes and of the gaps are 100 ms, a sixteenth at 60 / 0.4 = 150 beats a minute.
// Six single notes and a chord of two make eight, of which one is cut.
TEST(MidiImport, AForeignFileLoadsAndPlaysInTheProgram)
{
    // A type 1 file as a sequencer writes it, with running status and a chord; written by mido.
    Temp temp;
    const std::string in = temp.file("foreign.mid"), out = temp.file("FOREIGN.ROL");
    // The stream is closed at the end of this statement, so the script is complete on disk when
    // Python opens it.
    std::ofstream(temp.file("make.py")) << R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=96)
conductor = mido.MidiTrack([mido.MetaMessage('set_tempo', tempo=400000), mido.MetaMessage('time_signature')])
tune = mido.MidiTrack([mido.MetaMessage('track_name', name='tune')])
t = 0
for n, d in [(60, 96), (64, 48), (67, 48), (72, 192), (30, 24), (110, 24)]:
    tune.append(mido.Message('note_on', note=n, velocity=90, time=t)); tune.append(mido.Message('note_on', note=n, velocity=0, time=d)); t = 24
tune.append(mido.Message('note_on', note=48, velocity=60, time=0)); tune.append(mido.Message('note_on', note=52, velocity=60, time=0))
tune.append(mido.Message('note_off', note=48, time=96)); tune.append(mido.Message('note_off', note=52, time=0))
f.tracks += [conductor, tune]
f.save(sys.argv[1])
)";
    const Outcome made = run("/usr/bin/python3 " + quoted(temp.file("make.py")) + " " + quoted(in));
    ASSERT_EQ(made.status, 0) << made.out;
    const Outcome r = run(quoted(EXECUTABLE) + " import " + quoted(in) + " -o " + quoted(out));
    ASSERT_EQ(r.status, 0) << r.out;
    // The chord's lower note is cut; the note 110 moves an octave down; the file's quarter of
    // 400 ms is the roll's at tempo 150, its sixteenths the roll's.
    EXPECT_EQ(r.out.rfind(
                  "velmaro: " + in +
                      ": track 2 \"tune\" (the first with notes); tempo 150 (auto: its sixteenth "
                      "fits the file's note spacing (shortest common value 100.0 ms)); 7 notes kept, 1 cut, 0 merged, "
                      "1 moved by octaves; ",
                  0),
              0u)
        << r.out;
    // Rendering loads the roll through the engine, so a file that the program could not load would
    // fail here. The number of changes only shows that there is sound; it is not an exact count.
    const auto changes = rendered(out);
    EXPECT_GT(changes.size(), 100u);
}

TEST(MidiImport, TheFuzzingScenarioHoldsOverItsSeedCorpus)
{
    // The MIDI fuzzer's corpus (scripts/fuzz.sh 600 4 midi_import): files made by velmaro midi and
    // by mido, and damaged ones; every one read, refused in one line or made a roll that loads
    // and goes back out.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(SOURCE + "/tests/fuzz_corpus_midi")) {
        std::string error;
        const auto bytes = engine::read_file(entry.path().string(), error);
        ASSERT_TRUE(bytes) << error;
        // The scenario gives back an empty string when its rules held and otherwise says what went
        // wrong, which gtest then prints with the file's path.
        EXPECT_EQ(fuzz::run_midi_import_scenario(bytes->data(), bytes->size()), "") << entry.path();
        ++files;
    }
    // An empty directory would pass the loop without a single check, so a least number of files is
    // asked for.
    EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace velmaro
