// Live MIDI on real ports, with no hardware: a JACK server of the test's own on JACK's dummy
// backend, the test's MIDI clients on it (python3-rtmidi), and velmaro in tmux. A roll played
// with F1 reaches a listener as the same notes that `velmaro midi` writes, at the times the
// speaker sounds them; a sequence played into --midi-in while recording is the roll's notes; every
// way out sends every note off; a port that goes and comes back is a line in the log each.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/jack_server.h"
#include "tests/tmux_harness.h"

namespace velmaro::test {
namespace {

namespace fs = std::filesystem;

const std::string SOURCE = VELMARO_SOURCE_DIR;

#define SKIP_WITHOUT_JACK()                                                                                            \
    if (!jack_available() || !tmux_available())                                                                        \
    GTEST_SKIP() << "needs jackd (jackd2), python3-rtmidi and tmux (scripts/packages-test.txt)"

// A note-on or note-off as it is heard or written.
struct NoteEvent {
    double at_s = 0;
    bool on = false;
    int note = 0;
    int velocity = 0;
};

std::vector<NoteEvent> note_events(const std::vector<Heard>& messages)
{
    std::vector<NoteEvent> events;
    for (const Heard& m : messages) {
        if (m.bytes.size() != 3) continue;
        const int kind = m.bytes[0] & 0xF0;
        if (kind == 0x90 && m.bytes[2] > 0) events.push_back({m.at_s, true, m.bytes[1], m.bytes[2]});
        if (kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0)) events.push_back({m.at_s, false, m.bytes[1], 0});
    }
    return events;
}

// The notes of a MIDI file as mido reads them, as on and off events in time order.
std::vector<NoteEvent> file_events(const std::string& mid)
{
    const std::string out = (fs::path(mid).parent_path() / "notes.txt").string();
    const std::string read = "/usr/bin/python3 '" + SOURCE + "/tests/midi_read.py' '" + mid + "' > '" + out + "'";
    EXPECT_EQ(std::system(read.c_str()), 0);
    std::vector<NoteEvent> events;
    std::istringstream lines(read_text_file(out));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string what;
        NoteEvent on{}, off{};
        double end = 0;
        if (!(words >> what) || what != "note") continue;
        words >> on.note >> on.velocity >> on.at_s >> end;
        on.on = true;
        off = {end, false, on.note, 0};
        events.push_back(on);
        events.push_back(off);
    }
    // A note-off before a note-on at the same time: one note ends as the next begins.
    std::stable_sort(events.begin(), events.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return a.at_s < b.at_s || (a.at_s == b.at_s && !a.on && b.on);
    });
    return events;
}

std::string shown(const std::vector<NoteEvent>& events)
{
    std::string s;
    for (const NoteEvent& e : events)
        s += (e.on ? "on " : "off ") + std::to_string(e.note) + (e.on ? "/" + std::to_string(e.velocity) : "") + " ";
    return s;
}

// Each event's time from the first against the file's (the speaker's, as a run of the program
// has them), in seconds, about their middle, so that the first event's own lateness counts no
// more than any other's.
std::vector<double> timing_errors(const std::vector<NoteEvent>& got, const std::vector<NoteEvent>& written)
{
    std::vector<double> errors;
    for (std::size_t i = 0; i < got.size(); ++i)
        errors.push_back((got[i].at_s - got[0].at_s) - (written[i].at_s - written[0].at_s));
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    const double middle = (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    for (double& e : errors) e -= middle;
    return errors;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The last message is All Notes Off on `channel` (1 to 16).
bool all_notes_off_last(const std::vector<Heard>& messages, int channel = 1)
{
    return !messages.empty() && messages.back().bytes == std::vector<int>{0xB0 + channel - 1, 123, 0};
}

// Every note-on has its note-off.
bool balanced(const std::vector<NoteEvent>& events)
{
    std::vector<int> on(128, 0);
    for (const NoteEvent& e : events) on[static_cast<std::size_t>(e.note)] += e.on ? 1 : -1;
    return std::all_of(on.begin(), on.end(), [](int n) { return n == 0; });
}

// How late the machine wakes a thread of the JACK clients' kind (real time where allowed) that
// sleeps a millisecond at a time: the worst since the last look. A machine that holds such a
// thread up by some milliseconds (a busy one, a virtual one whose processors are lent elsewhere:
// 10 to 57 ms seen under a load of 19 on 15 processors) holds JACK's cycles up too, and what they
// carry cannot be timed to 2 ms meanwhile.
class WakeProbe {
public:
    WakeProbe()
        : thread_([this] {
              sched_param priority = {};
              priority.sched_priority = sched_get_priority_min(SCHED_FIFO) + 4;
              pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
              while (!stop_) {
                  const auto before = std::chrono::steady_clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  const auto late = std::chrono::steady_clock::now() - before - std::chrono::milliseconds(1);
                  const auto late_us = std::chrono::duration_cast<std::chrono::microseconds>(late).count();
                  if (late_us > worst_us_) worst_us_ = late_us;
              }
          })
    {}
    ~WakeProbe()
    {
        stop_ = true;
        thread_.join();
    }
    WakeProbe(const WakeProbe&) = delete;
    WakeProbe& operator=(const WakeProbe&) = delete;
    double take_worst_ms() { return static_cast<double>(worst_us_.exchange(0)) / 1000; }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<long long> worst_us_ = 0;
    std::thread thread_;
};

TmuxOptions with_jack(const JackServer& jack)
{
    TmuxOptions options;
    for (const std::string& e : jack.environment()) {
        const auto equals = e.find('=');
        options.environment.emplace_back(e.substr(0, equals), e.substr(equals + 1));
    }
    return options;
}

// A listening client's port, open.
struct Listener {
    Listener(const JackServer& jack, const fs::path& dir, const std::string& client)
        : log(dir / (client + ".log")),
          process(midi_client({"listen", client, log.string()}), jack.environment(), (dir / (client + ".err")).string())
    {
        if (!wait_for([&] { return fs::exists(log.string() + ".ready"); }))
            throw std::runtime_error("the listener did not open its port: " + read_text_file(dir / (client + ".err")));
    }
    std::vector<Heard> messages() const { return heard(log); }
    fs::path log;
    Child process;
};

TEST(LiveMidiJack, ARollPlayedGivesTheNotesOfItsMidiFileAsTheSpeakerSoundsThem)
{
    SKIP_WITHOUT_JACK();
    TempDir dir;
    fs::copy_file(SOURCE + "/tests/fixtures/melody.rol", dir.file("MELODY.ROL"));
    ASSERT_EQ(std::system(("'" + std::string(VELMARO_EXECUTABLE) + "' midi '" + dir.file("MELODY.ROL") + "' -o '" +
                           dir.file("melody.mid") + "'")
                              .c_str()),
              0);
    const std::vector<NoteEvent> written = file_events(dir.file("melody.mid"));
    ASSERT_EQ(written.size(), 12u);

    const JackServer jack(dir.path());
    const Listener synth(jack, dir.path(), "synth");
    TmuxSession s(velmaro_in_shell("--audio none --midi-out synth '" + dir.file("MELODY.ROL") + "'"), with_jack(jack));
    // JACK's cycles keep time when they run in real time; elsewhere a busy machine may hold them
    // up, and the bound is looser. Even in real time a busy machine (a virtual one whose
    // processors are lent elsewhere) now and then holds a cycle up by some milliseconds, and the
    // events in it are late: the roll is played again, a few times at most, and each event is
    // held to the bound by its middle time over the playbacks that the machine kept time in (the
    // probe's wake-ups no later than the bound: a machine that holds a real-time thread up longer
    // cannot be held to it). A fault in the program's timing is in
    // every playback; the machine's holds up a few events of one. A machine that keeps time in no
    // playback at all cannot tell, and the test says so.
    const double bound_s = jack.realtime() ? 0.002 : 0.008;
    constexpr std::size_t PLAYBACKS = 5;
    std::vector<std::vector<double>> errors(written.size());  // by event, one a playback
    std::string off;
    std::size_t timed = 0;
    double worst_wake_ms = 0;
    WakeProbe probe;
    for (std::size_t playback = 1; playback <= PLAYBACKS; ++playback) {
        SCOPED_TRACE("playback " + std::to_string(playback));
        ASSERT_TRUE(s.wait_for_text("F1: Playback")) << s.screen();
        probe.take_worst_ms();
        s.send_keys({"F1"});
        ASSERT_TRUE(s.wait_for_text("In Key of:")) << s.screen();
        s.send_keys({"Enter"});
        const std::size_t heard_then = playback * written.size();
        ASSERT_TRUE(wait_for([&] { return note_events(synth.messages()).size() >= heard_then; }))
            << shown(note_events(synth.messages())) << s.screen() << s.file("state/velmaro/velmaro.log");
        const std::vector<NoteEvent> all = note_events(synth.messages());
        ASSERT_EQ(all.size(), heard_then) << shown(all);
        const std::vector<NoteEvent> got(all.end() - static_cast<std::ptrdiff_t>(written.size()), all.end());
        ASSERT_EQ(shown(got), shown(written));
        const double wake_ms = probe.take_worst_ms();
        worst_wake_ms = std::max(worst_wake_ms, wake_ms);
        if (wake_ms > bound_s * 1000) continue;  // the machine did not keep time meanwhile
        ++timed;
        const std::vector<double> these = timing_errors(got, written);
        std::ostringstream out;
        for (std::size_t i = 0; i < written.size(); ++i) {
            errors[i].push_back(these[i]);
            const double middle = median(errors[i]);
            if (std::abs(middle) > bound_s)
                out << "event " << i << " (" << shown({got[i]}) << ") is " << middle * 1000 << " ms off; ";
        }
        off = out.str();
        if (off.empty()) break;
    }
    EXPECT_EQ(off, "") << "over the " << timed << " of " << PLAYBACKS << " playbacks the machine kept time in";
    EXPECT_EQ(s.leave_with_ctrl_c_then_y(), 0) << s.screen();
    ASSERT_TRUE(wait_for([&] { return all_notes_off_last(synth.messages()); }));
    EXPECT_NE(s.file("state/velmaro/velmaro.log").find("MIDI out: JACK port 'synth:in', channel 1"), std::string::npos)
        << s.file("state/velmaro/velmaro.log");
    if (timed == 0)
        GTEST_SKIP() << "the notes and their order hold, but the machine kept time in none of " << PLAYBACKS
                     << " playbacks (a real-time thread woken up to " << worst_wake_ms
                     << " ms late): their timing is not told";
}

TEST(LiveMidiJack, ASequencePlayedWhileRecordingIsTheRollsNotesInOrder)
{
    SKIP_WITHOUT_JACK();
    TempDir dir;
    const JackServer jack(dir.path());
    // C4, D4, C3, C6, B7 (the top), C1 (the bottom), A0 (below the range: no note), E4.
    const std::string go = dir.file("go");
    Child keyboard(midi_client({"play", "keyboard", go, "60:60:240", "62:60:240", "48:60:240", "84:60:240",
                                "107:60:240", "24:60:240", "21:60:240", "64:60:240"}),
                   jack.environment(), dir.file("keyboard.err"));
    ASSERT_TRUE(wait_for([&] { return fs::exists(go + ".ready"); })) << read_text_file(dir.file("keyboard.err"));
    TmuxOptions options = with_jack(jack);
    options.working_directory = dir.path();
    TmuxSession s(velmaro_in_shell("--audio none --midi-in keyboard"), options);
    ASSERT_TRUE(s.wait_for_text("Exit: CNTL-C")) << s.screen();
    s.send_keys({"F3"});
    ASSERT_TRUE(s.wait_for_text("In Key of:")) << s.screen();
    s.send_text("C");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("(unnamed)")) << s.screen();
    {
        std::ofstream{go};
    }
    EXPECT_EQ(keyboard.wait_for_end(std::chrono::seconds(30)), 0) << read_text_file(dir.file("keyboard.err"));
    // Every note typed and sounded (a quarter note each, the program's own pace), then saved.
    ASSERT_TRUE(s.save_roll_as("live.rol", "me")) << s.screen();
    ASSERT_TRUE(s.wait_for_text("Roll: live.rol")) << s.screen();
    EXPECT_EQ(s.leave_with_ctrl_c_then_y(), 0) << s.screen();

    const std::string info = dir.file("info.txt");
    ASSERT_EQ(
        std::system(
            ("'" + std::string(VELMARO_EXECUTABLE) + "' info '" + dir.file("LIVE.ROL") + "' > '" + info + "'").c_str()),
        0);
    std::vector<std::string> notes;
    std::istringstream lines(read_text_file(info));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        int event = 0;
        std::string note;
        if (words >> event >> note && note != "rest") notes.push_back(note);
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"C4", "D4", "C3", "C6", "B7", "C1", "E4"})) << read_text_file(info);
    EXPECT_NE(s.file("state/velmaro/velmaro.log").find("MIDI in: note 21 (A0) lies outside the program's range"),
              std::string::npos)
        << s.file("state/velmaro/velmaro.log");
}

// A roll of one whole note at tempo 50: it sounds for 4.8 seconds.
const std::string LONG_NOTE = std::string("composer\0\0\0date\0\0\0\0\0", 20) + std::string("\x32\0\0\0", 4) + " ;CF" +
                              "Q;BF" + std::string("\0\0\0\x1a", 4);

TEST(LiveMidiJack, EveryWayOutSendsEveryNoteOff)
{
    SKIP_WITHOUT_JACK();
    struct Way {
        const char* name;
        int status;
        std::function<void(const TmuxSession&)> leave;
        bool mid_note = true;  // it ends the run while the note sounds (a note is never cut short by a key)
    };
    const auto signal_velmaro = [](int number) {
        return [number](const TmuxSession& s) {
            // The shell's child is velmaro.
            const pid_t shell = std::atoi(s.file("pid").c_str());
            std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
            pid_t velmaro = 0;
            children >> velmaro;
            ASSERT_GT(velmaro, 0);
            ::kill(velmaro, number);
        };
    };
    const std::vector<Way> ways = {
        {"Ctrl-C then Y", 0, [](const TmuxSession& s) { s.leave_with_ctrl_c_then_y(); }, false},
        {"SIGTERM", 128 + SIGTERM, signal_velmaro(SIGTERM)},
        {"SIGHUP", 128 + SIGHUP, signal_velmaro(SIGHUP)},
        {"SIGQUIT", 128 + SIGQUIT, signal_velmaro(SIGQUIT)},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        {
            std::ofstream(dir.file("LONG.ROL"), std::ios::binary) << LONG_NOTE;
        }
        const JackServer jack(dir.path());
        const Listener synth(jack, dir.path(), "synth");
        TmuxSession s(velmaro_in_shell("--audio none --midi-out synth --midi-channel 3 '" + dir.file("LONG.ROL") + "'"),
                      with_jack(jack));
        ASSERT_TRUE(s.wait_for_text("LONG.ROL")) << s.screen();
        s.send_keys({"F1"});
        ASSERT_TRUE(s.wait_for_text("In Key of:")) << s.screen();
        s.send_keys({"Enter"});
        // While the whole note sounds.
        ASSERT_TRUE(wait_for([&] { return !note_events(synth.messages()).empty(); })) << s.screen();
        way.leave(s);
        EXPECT_EQ(s.wait_for_exit(), way.status) << s.screen();
        ASSERT_TRUE(wait_for([&] { return all_notes_off_last(synth.messages(), 3); }, std::chrono::seconds(5)))
            << shown(note_events(synth.messages()));
        const std::vector<Heard> messages = synth.messages();
        const std::vector<NoteEvent> events = note_events(messages);
        EXPECT_TRUE(balanced(events)) << shown(events);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().note, 62);  // D4, on channel 3
        EXPECT_EQ(messages.front().bytes[0], 0x92);
        // A signal takes the note off as the program leaves, long before its 4.8 seconds are up.
        if (way.mid_note) {
            EXPECT_LT(events.back().at_s - events.front().at_s, 4.0) << shown(events);
        }
    }
}

TEST(LiveMidiJack, APortThatGoesIsALineInTheLogAndTheNotesGoToItAgainWhenItComesBack)
{
    SKIP_WITHOUT_JACK();
    TempDir dir;
    const JackServer jack(dir.path());
    auto synth = std::make_unique<Listener>(jack, dir.path(), "synth");
    TmuxSession s(velmaro_in_shell("--audio none --midi-out synth"), with_jack(jack));
    ASSERT_TRUE(s.wait_for_text("Exit: CNTL-C")) << s.screen();
    const auto log = [&] { return s.file("state/velmaro/velmaro.log"); };
    synth.reset();
    ASSERT_TRUE(wait_for([&] { return log().find("MIDI out: the port 'synth:in' went away") != std::string::npos; }))
        << log();
    // The program goes on: a note is played, to nobody.
    s.send_text("q");
    synth = std::make_unique<Listener>(jack, dir.path(), "synth");
    ASSERT_TRUE(wait_for([&] { return log().find("MIDI out: the port 'synth:in' came back") != std::string::npos; }))
        << log();
    s.send_text("w");
    ASSERT_TRUE(wait_for([&] { return note_events(synth->messages()).size() >= 2; })) << s.screen();
    EXPECT_EQ(shown(note_events(synth->messages())), "on 64/80 off 64 ");
    EXPECT_EQ(s.leave_with_ctrl_c_then_y(), 0) << s.screen();
}

TEST(LiveMidiJack, PortsListsEachPortWithItsSystemAndSaysWhatIsNotThere)
{
    SKIP_WITHOUT_JACK();
    TempDir dir;
    const JackServer jack(dir.path());
    const Listener synth(jack, dir.path(), "synth");
    const std::string go = dir.file("go");
    Child keyboard(midi_client({"play", "keyboard", go}), jack.environment(), dir.file("keyboard.err"));
    ASSERT_TRUE(wait_for([&] { return fs::exists(go + ".ready"); }));
    const auto ports = [&](const std::string& server) {
        const std::string out = dir.file("ports.txt");
        const std::string command =
            "JACK_DEFAULT_SERVER=" + server + " '" + std::string(VELMARO_EXECUTABLE) + "' ports > '" + out + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return read_text_file(out);
    };
    const std::string listed = ports(jack.name());
    EXPECT_NE(listed.find("Ports to play to (--midi-out):\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("  JACK  synth:in\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Ports to record from (--midi-in):\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("  JACK  keyboard:out\n"), std::string::npos) << listed;
    EXPECT_LT(listed.find("synth:in"), listed.find("Ports to record from")) << listed;
    // The same on a server that is not there: nothing from JACK's library but our line.
    const std::string none = ports(jack.name() + "-none");
    EXPECT_NE(none.find("JACK: no server is running\n"), std::string::npos) << none;
    EXPECT_EQ(none.find("Cannot connect"), std::string::npos) << none;
    {
        std::ofstream{go};
    }
}

TEST(LiveMidiJack, APortNamedWrongIsOneLineAndStatus1BeforeTheScreen)
{
    SKIP_WITHOUT_JACK();
    TempDir dir;
    const JackServer jack(dir.path());
    const Listener a(jack, dir.path(), "synth-a");
    const Listener b(jack, dir.path(), "synth-b");
    struct Case {
        std::string options;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"--midi-out nothing", "velmaro: --midi-out nothing: no port's name holds it (velmaro ports lists them)\n"},
        {"--midi-out synth",
         "velmaro: --midi-out synth: more than one port's name holds it: 'synth-a:in', 'synth-b:in'\n"},
        {"--midi-out 7", "velmaro: --midi-out 7: there is no port 7: 2 to choose from (velmaro ports lists them)\n"},
        {"--midi-in synth", "velmaro: --midi-in synth: no port's name holds it (velmaro ports lists them)\n"},
    };
    for (const Case& c : cases) {
        const std::string err = dir.file("err");
        const std::string command = "JACK_DEFAULT_SERVER=" + jack.name() + " '" + std::string(VELMARO_EXECUTABLE) +
                                    "' " + c.options + " </dev/null >/dev/null 2>'" + err + "'";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.options;
        EXPECT_EQ(read_text_file(err), c.error) << c.options;
    }
}

}  // namespace
}  // namespace velmaro::test
