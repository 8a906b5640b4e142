// One timeline, from the sound: a long roll rendered to a WAV file, and its `velmaro midi` file
// and `velmaro info --json` rows, agree with the pulses found in the WAV file itself, from the
// first note to the ten-thousandth; and the record of a run sorts a speaker's rises into notes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "engine/render.h"
#include "engine/roll_input.h"
#include "engine/note_record.h"
#include "host/common/renderer.h"
#include "platform/hardware.h"
#include "tests/harness.h"
#include "tests/heard_notes.h"
#include "tests/run_executable.h"

namespace velmaro {
namespace {

// The rising edges of a rendered speaker's pulses, in timer clocks from the file's start: where
// each band-limited step crosses half-way between the levels around it (the kernel is
// symmetric, so the step's own time), between samples by linear interpolation. For pulses
// wider than the kernel, with the cone at rest before each.
std::vector<double> rising_edges(const std::vector<float>& s)
{
    constexpr double STEP = host::SpeakerRenderer::SPEAKER_SWING;
    constexpr long REACH = host::StepKernel::TAPS / 2;  // beyond it a step has no effect
    std::vector<double> edges;
    const long n = static_cast<long>(s.size());
    // Before the file's start the cone is at rest.
    const auto at = [&](long k) { return k < 0 ? 0.0 : static_cast<double>(s[static_cast<std::size_t>(k)]); };
    for (long i = 0; i + REACH + 4 < n; ++i) {
        if (at(i + 1) - at(i) < STEP / 4) continue;
        const double low = (at(i - REACH) + at(i - REACH - 1) + at(i - REACH - 2)) / 3;
        const double high = (at(i + REACH) + at(i + REACH + 1) + at(i + REACH + 2)) / 3;
        const double mid = (low + high) / 2;
        long j = i - 3;
        while (j < i + 4 && !(at(j) < mid && at(j + 1) >= mid)) ++j;
        const double sample = static_cast<double>(j) + (mid - at(j)) / (at(j + 1) - at(j));
        edges.push_back(sample * platform::TIMER_HZ / host::SAMPLE_RATE_HZ);
        i += REACH;
    }
    return edges;
}

// What mido reads of a MIDI file: its tick, and each note's start and end in seconds.
struct MidoNotes {
    double tick_s = 0;
    std::vector<std::pair<double, double>> notes;
};
MidoNotes read_with_mido(const std::string& path)
{
    std::string out;
    EXPECT_EQ(test::run_shell("/usr/bin/python3 " VELMARO_SOURCE_DIR "/tests/midi_read.py '" + path + "'", &out), 0) << out;
    MidoNotes m;
    std::istringstream lines(out);
    std::string line;
    double division = 0, tempo = 0;
    while (std::getline(lines, line)) {
        int note = 0, velocity = 0;
        double start = 0, end = 0;
        if (std::sscanf(line.c_str(), "note %d %d %lf %lf", &note, &velocity, &start, &end) == 4)
            m.notes.emplace_back(start, end);
        std::sscanf(line.c_str(), "division %lf", &division);
        std::sscanf(line.c_str(), "tempo %lf", &tempo);
    }
    m.tick_s = tempo / 1e6 / division;
    return m;
}

// The start of every played note of `info --json`, in timer clocks.
std::vector<double> info_note_starts(const std::string& json)
{
    std::vector<double> starts;
    std::istringstream lines(json);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find("\"start_clocks\": ");
        if (at == std::string::npos || line.find("\"rest\": false") == std::string::npos) continue;
        starts.push_back(std::stod(line.substr(at + 16)));
    }
    return starts;
}

TEST(Timeline, MidiAndInfoStartEveryNoteAtItsFirstPulseInTheWavFile)
{
    // 10,000 events at tempo 990: every note value but the whole, rests alone and in runs, the
    // four lowest octave rows (so that a loud pulse is wider than the renderer's kernel), loud.
    test::TempDir dir;
    std::mt19937 random(24);
    const auto pick = [&](const char* keys) {
        const auto n = std::char_traits<char>::length(keys);
        return static_cast<std::uint8_t>(keys[std::uniform_int_distribution<std::size_t>(0, n - 1)(random)]);
    };
    RollHeader header;
    header.tempo = 990;
    std::vector<EventKeys> events = {{' ', ';', 'C', 'F'}, {'Q', '`', 'X', 'D'}};
    while (events.size() < 10000) {
        EventKeys e{pick(NOTE_KEYS), '`', pick("ZXCV"), pick("ASD")};
        if (std::uniform_int_distribution<int>(0, 4)(random) == 0) e.note_char = ' ';
        events.push_back(e);
    }
    const std::string roll = dir.file("long.rol");
    test::write_bytes(roll, encode_roll(header, events));
    const std::string velmaro = std::string(VELMARO_EXECUTABLE) + " ";
    std::string out;
    ASSERT_EQ(test::run_shell(velmaro + "render --quiet " + roll + " -o " + dir.file("long.wav"), &out), 0) << out;
    ASSERT_EQ(test::run_shell(velmaro + "midi " + roll + " -o " + dir.file("long.mid"), &out), 0) << out;
    std::string json;
    ASSERT_EQ(test::run_shell(velmaro + "info --json " + roll, &json), 0) << json;

    // The notes in the sound: its rises, so many to each note as the roll's note pulses.
    const std::vector<double> edges = rising_edges(test::read_wav(dir.file("long.wav")));
    std::string error;
    const auto decoded = engine::read_roll(roll, error);
    ASSERT_TRUE(decoded) << error;
    const double FOUND_WITHIN_CLOCKS = 2.5;  // a tenth of a sample: how closely the edges are found
    const auto heard = test::group_rises(edges, *decoded, {true, 0, 0}, 2 * FOUND_WITHIN_CLOCKS, error);
    ASSERT_GT(heard.size(), 7000u) << error;
    // The file begins half a millisecond before the first pulse.
    EXPECT_NEAR(heard[0].start_clocks, static_cast<double>(engine::RENDER_LEAD_CLOCKS), FOUND_WITHIN_CLOCKS);

    // The MIDI file's time 0 is the first note's pulse; every note-on within half a tick of its own.
    const MidoNotes midi = read_with_mido(dir.file("long.mid"));
    ASSERT_EQ(midi.notes.size(), heard.size());
    const std::vector<double> info = info_note_starts(json);
    ASSERT_EQ(info.size(), heard.size());
    const double found_s = FOUND_WITHIN_CLOCKS / platform::TIMER_HZ;
    for (std::size_t k = 0; k < heard.size(); ++k) {
        const double pulse_clocks = heard[k].start_clocks - heard[0].start_clocks;
        const double pulse_s = pulse_clocks / platform::TIMER_HZ;
        ASSERT_NEAR(midi.notes[k].first, pulse_s, midi.tick_s / 2 + found_s + 1e-7) << "note " << k;
        ASSERT_NEAR(info[k], pulse_clocks, 0.05e-3 * platform::TIMER_HZ) << "note " << k;
    }
}

// A sink that keeps nothing.
class Nowhere final : public platform::AudioSink {
public:
    void speaker(std::uint64_t, bool) override {}
    void render_to(std::uint64_t) override {}
    double queued_seconds() const override { return 0; }
    bool paced_by_device() const override { return false; }
    void finish(std::uint64_t) override {}
};

TEST(NoteRecorder, ARiseOnePeriodOnContinuesTheNoteAnyOtherBeginsTheNext)
{
    // The timer is set to each period before the rises it times.
    struct Rise {
        std::uint64_t at;
        std::uint16_t period;
    };
    struct Case {
        const char* what;
        std::vector<Rise> rises;
        std::vector<engine::SoundedNote> notes;
    };
    const std::vector<Case> cases = {
        {"one pulse", {{100, 500}}, {{100, 600, 500, 1}}},
        {"three pulses", {{100, 500}, {600, 500}, {1100, 500}}, {{100, 1600, 500, 3}}},
        {"a clock late", {{100, 500}, {601, 500}}, {{100, 600, 500, 1}, {601, 1101, 500, 1}}},
        {"a clock early", {{100, 500}, {599, 500}}, {{100, 600, 500, 1}, {599, 1099, 500, 1}}},
        {"the same pitch again", {{100, 500}, {600, 500}, {1127, 500}}, {{100, 1100, 500, 2}, {1127, 1627, 500, 1}}},
        {"another period", {{100, 500}, {600, 400}, {1000, 400}}, {{100, 600, 500, 1}, {600, 1400, 400, 2}}},
    };
    for (const Case& c : cases) {
        Nowhere nowhere;
        engine::NoteRecorder recorder(&nowhere);
        platform::TimerChannel2 timer;
        recorder.speaker(50, true);  // before the start: not recorded
        recorder.speaker(60, false);
        recorder.start(timer);
        for (const Rise& r : c.rises) {
            timer.write_control(platform::TimerControl::RATE_GENERATOR_2, r.at - 3);
            timer.write_data(static_cast<std::uint8_t>(r.period & 0xFF), r.at - 2);
            timer.write_data(static_cast<std::uint8_t>(r.period >> 8), r.at - 1);
            recorder.speaker(r.at, true);
            recorder.speaker(r.at + 20, false);
        }
        const auto& got = recorder.notes();
        ASSERT_EQ(got.size(), c.notes.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start_clocks, c.notes[i].start_clocks) << c.what << " note " << i;
            EXPECT_EQ(got[i].end_clocks, c.notes[i].end_clocks) << c.what << " note " << i;
            EXPECT_EQ(got[i].period_clocks, c.notes[i].period_clocks) << c.what << " note " << i;
            EXPECT_EQ(got[i].pulses, c.notes[i].pulses) << c.what << " note " << i;
        }
    }
}

TEST(NoteRecorder, EveryPitchAtEveryLevelIsOneNoteOfItsOwnPeriod)
{
    // A roll of all 84 tones at all five levels as sixteenths, then as whole notes: a pulse wider
    // than half its period or a width that meets the timer's low clock must not split a note.
    test::TempDir dir;
    RollHeader header;
    header.tempo = 990;
    std::vector<EventKeys> events = {{' ', ';', 'C', 'F'}};
    for (const char value : {'Z', 'B'})
        for (int row = 0; row < 6; ++row)
            for (int note = 0; note < (row == 5 ? 24 : 12); ++note)
                for (const char level : std::string(DYNAMICS_KEYS))
                    events.push_back({static_cast<std::uint8_t>(NOTE_KEYS[note]), static_cast<std::uint8_t>(level),
                                      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(OCTAVE_KEYS[row])});
    const std::string roll = dir.file("tones.rol");
    test::write_bytes(roll, encode_roll(header, events));
    test::CaptureSink sink;
    engine::RenderRequest request{roll, "", 1, 0};
    request.record = true;
    const engine::RenderOutcome outcome = engine::render_roll(request, sink);
    ASSERT_EQ(outcome.status, 0) << outcome.error;
    std::string error;
    const auto decoded = engine::read_roll(roll, error);
    const auto heard = test::group_rises(test::rises_of(sink.changes), *decoded, {true, 0, 0}, 0, error);
    ASSERT_EQ(heard.size(), events.size() - 1) << error;
    ASSERT_EQ(outcome.notes.size(), heard.size());
    // The sink's times begin half a millisecond before the first pulse.
    const std::uint64_t shift = outcome.first_pulse_clocks - engine::RENDER_LEAD_CLOCKS;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(static_cast<double>(outcome.notes[i].start_clocks - shift), heard[i].start_clocks) << i;
        EXPECT_EQ(static_cast<double>(outcome.notes[i].end_clocks - shift), heard[i].end_clocks) << i;
        EXPECT_EQ(outcome.notes[i].period_clocks, heard[i].period_clocks) << i;
    }
    // Playback took up every event after the start event once, in order, each before its note.
    ASSERT_EQ(outcome.taken.size(), events.size() - 1);
    for (std::size_t i = 0; i < outcome.taken.size(); ++i) {
        EXPECT_EQ(outcome.taken[i].event, static_cast<std::int64_t>(i + 1));
        EXPECT_LT(outcome.taken[i].at_clocks, outcome.notes[i].start_clocks);
        if (i > 0) {
            EXPECT_GT(outcome.taken[i].at_clocks, outcome.notes[i - 1].end_clocks - 10);
        }
    }
}

}  // namespace
}  // namespace velmaro
