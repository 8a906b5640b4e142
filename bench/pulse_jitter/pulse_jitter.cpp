// The pulses of every note at every dynamics level, as the whole program sounds them on the
// emulated PC: how far each pulse strays from a steady period, and what that puts between the
// harmonics. Prints one line per (note, level) pair and a summary (bench/pulse_jitter.sh).
// With --files, the same for each kind of sound file a render writes, as read back from the file.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/startup.h"
#include "host/audio/sinks.h"
#include "host/common/pacing.h"
#include "host/common/renderer.h"
#include "host/system/file_system.h"
#include "platform/pc.h"
#include "sound/dynamics_table.h"
#include "sound/note.h"
#include "tests/inharmonic_lines.h"

namespace {

// The stretch of each note that is analysed, taken after the settling time below. At 48 kHz, 65536
// / 48000 gives the 1.37 s.
constexpr std::size_t ANALYSIS_SAMPLES = 65536;  // 1.37 s
// A quarter of a second skipped at the start of every note, so that the onset does not count as
// energy between the harmonics.
constexpr std::size_t SETTLE_SAMPLES = host::SAMPLE_RATE_HZ / 4;
constexpr char NOTE_NAMES[12][3] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// One speaker level change, stamped in the emulated PC's clocks from its own start, not from the
// start of the note; whoever replays it subtracts the note's start first.
struct Change {
    std::uint64_t at;
    bool high;
};

// Records level changes without rendering them, so that one performance of a note can be replayed
// afterwards through the plain renderer and through each kind of file, all from identical input.
// The list grows until main clears it before the next note.
class CaptureSink final : public platform::AudioSink {
public:
    void speaker(std::uint64_t at, bool high) override { changes.push_back({at, high}); }
    void render_to(std::uint64_t) override {}
    double queued_seconds() const override { return 0; }
    bool paced_by_device() const override { return false; }
    void finish(std::uint64_t) override {}
    std::vector<Change> changes;
};

// One key during start-up cuts the notice short.
class OneKey final : public platform::KeySource {
public:
    std::optional<platform::KeyEvent> poll(std::uint64_t) override
    {
        if (given_) return std::nullopt;
        given_ = true;
        return platform::KeyEvent{0, 'x'};
    }
    // No key ever comes from a blocking wait: main calls sound_note directly and does not enter
    // the command loop.
    std::optional<platform::TimedKey> wait(std::uint64_t) override { return std::nullopt; }

private:
    bool given_ = false;
};

// The sound files of a render: what a user gets from velmaro render with --bits and --no-dither.
struct FileOutput {
    const char* name;
    host::SampleFormat samples;
};
constexpr FileOutput FILE_OUTPUTS[] = {
    {"16-bit, dithered (the default)", {host::SampleBits::Pcm16, true}},
    {"16-bit, --no-dither", {host::SampleBits::Pcm16, false}},
    {"--bits 24", {host::SampleBits::Pcm24, false}},
    {"--bits float", {host::SampleBits::Float, false}},
};
// Sizes the per-file results in Pair and bounds the loops in main, so a new entry in FILE_OUTPUTS
// is measured and printed without further changes.
constexpr std::size_t FILE_KINDS = std::size(FILE_OUTPUTS);

// The level changes through a render's file sink into a WAV file, and the file read back.
std::vector<float> through_file(const std::vector<Change>& changes, std::uint64_t start, std::uint64_t end,
                                const FileOutput& output, const std::string& path)
{
    std::string error;
    auto file = host::open_file_audio(path, error, host::SoundFileMode::Whole, output.samples);
    if (!file) {
        std::fprintf(stderr, "velmaro_pulse_jitter: %s: %s\n", path.c_str(), error.c_str());
        std::exit(1);
    }
    // The recorded times count from the PC's start; less the note's start, the file begins with
    // the note, and sample offsets match those of the in-memory rendering.
    for (const Change& c : changes) file->speaker(c.at - start, c.high);
    file->finish(end - start);
    // The sink is destroyed before the file is opened for reading, so that the writer is done with
    // it.
    file.reset();
    SF_INFO info = {};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    // One float per frame, which holds only for a mono file: sf_readf_float writes frames times
    // channels values. A file that cannot be opened gives an empty vector.
    std::vector<float> samples(in ? static_cast<std::size_t>(info.frames) : 0);
    if (in) sf_readf_float(in, samples.data(), info.frames);
    if (in) sf_close(in);
    // Every call uses the same path, so each file is gone before the next is written.
    std::filesystem::remove(path);
    return samples;
}

// The results for one note at one dynamics level. main fills it by position, so the order of the
// fields matters.
struct Pair {
    int row, semitone, level;
    std::uint16_t divisor, width;
    std::uint64_t spread;  // largest minus smallest lateness of a pulse against a steady period
    int phases;            // distinct latenesses
    velmaro::test::Inharmonic lines;
    // Stays zeroed unless --files is given.
    velmaro::test::Inharmonic file_lines[FILE_KINDS] = {};
};

}  // namespace

// Plays 7 rows of 12 semitones at 5 levels, 420 pairs, on a single PC and program. Each note is
// captured once, then measured twice over: from the times of its rises, and from the spectrum of
// its rendered samples. Printing waits until every pair is in, since the summary looks for
// extremes across all of them.
int main(int argc, char** argv)
{
    const bool files_too = argc > 1 && std::strcmp(argv[1], "--files") == 0;
    // The process id keeps runs going on at the same time from sharing a file.
    const std::string wav =
        (std::filesystem::temp_directory_path() / ("velmaro-jitter-" + std::to_string(::getpid()) + ".wav")).string();
    CaptureSink sink;
    OneKey keys;
    const std::unique_ptr<platform::Pacer> pacer = host::make_pacer(sink, true);
    platform::Drives drives;
    host::PosixFileSystem files;
    platform::Pc pc(
        platform::HostPorts{.keys = keys, .audio = sink, .pacer = *pacer, .drives = drives, .files = files});
    velmaro::Program program(pc);
    velmaro::start_up(program);
    while (pc.keys_buffered()) pc.keyboard_read();
    // A reference, so the settings written in the loop below are the ones sound_note plays with.
    velmaro::ProgramState& s = program.state;

    std::vector<Pair> pairs;
    for (int row = 0; row < 7; ++row) {
        for (int semitone = 0; semitone < 12; ++semitone) {
            for (int level = 0; level < 5; ++level) {
                const std::uint16_t divisor = s.ToneTable[row][semitone];
                // The octave stops at 5; the seventh row is reached from there by adding 12 to the
                // semitone in the call below. Row 6, semitone 3 is thus played as octave 5, key
                // 15.
                s.octave = static_cast<std::int16_t>(std::min(row, 5));
                s.volume = 0;
                s.dynamics_level = static_cast<std::int16_t>(level);
                // Long enough for the skipped and the analysed samples, with 0.1 s to spare: at 48
                // kHz, 77536 / 48000 + 0.1 is about 1.72 s.
                const double seconds =
                    static_cast<double>(SETTLE_SAMPLES + ANALYSIS_SAMPLES) / host::SAMPLE_RATE_HZ + 0.1;
                s.note_ticks = static_cast<std::int32_t>(seconds * platform::TIMER_HZ);
                sink.changes.clear();
                const std::uint64_t start = pc.now();
                velmaro::sound_note(program, semitone + (row == 6 ? 12 : 0));
                const std::uint64_t end = pc.now();

                std::vector<std::uint64_t> rises;
                host::SpeakerRenderer renderer;
                for (const Change& c : sink.changes) {
                    if (c.high) rises.push_back(c.at);
                    renderer.speaker(c.at - start, c.high);
                }
                std::vector<float> samples;
                renderer.finish(end - start, samples);
                // Lateness is rise k's distance from the first rise, less k whole periods; it is
                // signed, as a pulse may come early. With a divisor of 1000, rises at 0, 1000,
                // 2003 and 3000 give 0, 0, 3 and 0: a spread of 3 and two phases. The map is
                // sorted, so its ends are the extremes; it needs at least one rise.
                std::map<std::int64_t, int> lateness;
                for (std::size_t k = 0; k < rises.size(); ++k)
                    ++lateness[static_cast<std::int64_t>(rises[k] - rises[0]) - static_cast<std::int64_t>(k * divisor)];
                Pair p{row,
                       semitone,
                       level,
                       divisor,
                       velmaro::DynamicsTable[row][semitone][level],
                       static_cast<std::uint64_t>(lateness.rbegin()->first - lateness.begin()->first),
                       static_cast<int>(lateness.size()),
                       velmaro::test::inharmonic_lines(samples, SETTLE_SAMPLES, ANALYSIS_SAMPLES,
                                                       static_cast<double>(platform::TIMER_HZ) / divisor,
                                                       host::SAMPLE_RATE_HZ)};
                const double f0_hz = static_cast<double>(platform::TIMER_HZ) / divisor;
                // Without --files the condition fails at once and no file is written.
                for (std::size_t k = 0; files_too && k < FILE_KINDS; ++k) {
                    const auto read = through_file(sink.changes, start, end, FILE_OUTPUTS[k], wav);
                    p.file_lines[k] = velmaro::test::inharmonic_lines(read, SETTLE_SAMPLES, ANALYSIS_SAMPLES, f0_hz,
                                                                      host::SAMPLE_RATE_HZ);
                }
                pairs.push_back(p);
            }
        }
    }

    std::printf("row note level divisor width spread_clocks phases strongest_db summed_db\n");
    for (const Pair& p : pairs)
        std::printf("%3d %-4s %5d %7u %5u %13llu %6d %12.1f %9.1f\n", p.row, NOTE_NAMES[p.semitone], p.level, p.divisor,
                    p.width, static_cast<unsigned long long>(p.spread), p.phases, p.lines.strongest_db,
                    p.lines.summed_db);
    int periodic = 0;
    // Pointers into pairs stay valid because the vector no longer grows. A higher level in dB is
    // worse, and on a tie the earlier pair is kept.
    const Pair* worst_line = &pairs[0];
    const Pair* worst_sum = &pairs[0];
    // Starts at 0 dB, so only a line below that replaces it.
    double best_line = 0.0;
    for (const Pair& p : pairs) {
        periodic += p.spread == 0;
        if (p.lines.strongest_db > worst_line->lines.strongest_db) worst_line = &p;
        if (p.lines.summed_db > worst_sum->lines.summed_db) worst_sum = &p;
        best_line = std::min(best_line, p.lines.strongest_db);
    }
    std::printf("\nexactly periodic: %d of %zu pairs\n", periodic, pairs.size());
    std::printf("strongest line between the harmonics: worst %.1f dB (row %d %s level %d), best %.1f dB\n",
                worst_line->lines.strongest_db, worst_line->row, NOTE_NAMES[worst_line->semitone], worst_line->level,
                best_line);
    std::printf("summed energy between the harmonics: worst %.1f dB (row %d %s level %d)\n", worst_sum->lines.summed_db,
                worst_sum->row, NOTE_NAMES[worst_sum->semitone], worst_sum->level);
    for (std::size_t k = 0; files_too && k < FILE_KINDS; ++k) {
        const Pair* line = &pairs[0];
        const Pair* sum = &pairs[0];
        const Pair* floor = &pairs[0];
        const Pair* over_floor = &pairs[0];
        int over_85 = 0;
        // A difference of two levels in dB: a line at -70 over a median of -100 stands out by 30
        // dB. It tells a distinct tone from a floor that is merely high.
        const auto excess = [k](const Pair& p) { return p.file_lines[k].strongest_db - p.file_lines[k].floor_db; };
        for (const Pair& p : pairs) {
            if (p.file_lines[k].strongest_db > line->file_lines[k].strongest_db) line = &p;
            if (p.file_lines[k].summed_db > sum->file_lines[k].summed_db) sum = &p;
            if (p.file_lines[k].floor_db > floor->file_lines[k].floor_db) floor = &p;
            if (excess(p) > excess(*over_floor)) over_floor = &p;
            // Strictly above: a line at exactly -85 dB is not counted.
            over_85 += p.file_lines[k].strongest_db > -85.0;
        }
        const auto where = [](const Pair& p) {
            return "row " + std::to_string(p.row) + " " + NOTE_NAMES[p.semitone] + " level " + std::to_string(p.level);
        };
        // The strings from where() are temporaries that live until the printf call is complete, so
        // their c_str() pointers hold while it prints.
        std::printf("\nthe file, %s:\n"
                    "  strongest line: worst %.1f dB (%s); pairs with a line above -85 dB: %d\n"
                    "  summed: worst %.1f dB (%s)\n"
                    "  median between the harmonics (the noise floor): highest %.1f dB (%s)\n"
                    "  strongest line over that median: at most %.1f dB (%s)\n",
                    FILE_OUTPUTS[k].name, line->file_lines[k].strongest_db, where(*line).c_str(), over_85,
                    sum->file_lines[k].summed_db, where(*sum).c_str(), floor->file_lines[k].floor_db,
                    where(*floor).c_str(), excess(*over_floor), where(*over_floor).c_str());
    }
    return 0;
}
