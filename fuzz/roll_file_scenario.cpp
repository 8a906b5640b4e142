#include "fuzz/roll_file_scenario.h"

#include <array>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "base/program.h"
#include "host/system/loops.h"
#include "platform/scan_codes.h"
#include "roll/event_decoder.h"
#include "roll/record.h"
#include "tests/harness.h"

namespace velmaro::fuzz {
namespace {

constexpr std::uint64_t MS = platform::TIMER_HZ / 1000;
// A typist reads the screen before answering what it asks.
constexpr std::uint64_t ANSWER_CLOCKS = 2 * MS;
// More answers than this in one step, or a step longer than this and the roll's own length
// PASSES times over, and the program is stuck. A playback that a key cannot stop (a roll of
// rests, which listen to no key) plays the roll through once; the editing plan's scans and
// reviews play it through about three times.
constexpr int MAX_ANSWERS = 200;
constexpr std::uint64_t STEP_LIMIT_CLOCKS = 900 * platform::TIMER_HZ;
constexpr std::uint64_t STEP_LIMIT_PASSES = 5;

using Event = std::array<std::uint8_t, 4>;

struct Planned {
    platform::KeyEvent key;
    std::uint64_t delay_clocks = 0;  // how long after the key before it this one comes
};

platform::KeyEvent ch(std::uint8_t c) { return platform::KeyEvent{0, c}; }
platform::KeyEvent f_key(int n) { return platform::scan::function_key(n); }

std::vector<Planned> typed(const std::string& text)
{
    std::vector<Planned> keys;
    for (char c : text) keys.push_back({ch(static_cast<std::uint8_t>(c))});
    return keys;
}

std::vector<Planned> operator+(std::vector<Planned> a, const std::vector<Planned>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Types the keys of a plan, one at a time; questions and messages on the screen it answers as a
// user would (Y to the discard and overwrite questions, ESC to an error, N to the exit
// confirmation), and when the plan is used up it answers until the program rests at the command
// loop.
class Typist : public test::KeyFeed {
public:
    void watch(const Program& program)
    {
        program_ = &program;
        start_screen_ = program.pc.video();
    }

    // `roll_clocks`: how long the roll sounds once through, which the step's time may run to
    // several times over.
    void plan(const std::vector<Planned>& keys, std::uint64_t roll_clocks)
    {
        step_limit_ = STEP_LIMIT_CLOCKS + STEP_LIMIT_PASSES * roll_clocks;
        plan_.assign(keys.begin(), keys.end());
        due_.reset();
        answer_at_.reset();
        answers_ = 0;
        answered_.clear();
        step_start_ = program_->pc.now();
    }

    const std::string& finding() const { return finding_; }
    // Whether the typist answered `message` (without its last blank) on the message line during
    // this step.
    bool answered(const std::string& message) const { return answered_.count(message) > 0; }

    Decision decide(std::uint64_t now, bool blocked) override
    {
        if (!program_) {  // start-up: one key cuts the notice short (and is then taken away)
            if (keys_given() > 0) return later(now + MS);
            return key(ch('x'));
        }
        if (!finding_.empty()) return end();
        if (now > step_start_ + step_limit_) {
            finding_ =
                "a step ran on for more than " + std::to_string(step_limit_ / platform::TIMER_HZ) + " virtual seconds";
            return end();
        }
        // After the program was busy for a while (a beep, a note), the typist looks at the screen
        // before typing on; a question or a message there is answered before the plan goes on.
        if (now > last_asked_ + ANSWER_CLOCKS) look_until_ = now + ANSWER_CLOCKS;
        last_asked_ = now;
        if (now < look_until_) return later(look_until_);
        if (!plan_.empty() && !asks_something()) {
            if (program_->pc.keys_buffered() > 0) return later(now + MS / 10);
            if (!due_) due_ = now + plan_.front().delay_clocks;
            if (now < *due_) return later(*due_);
            const platform::KeyEvent k = plan_.front().key;
            plan_.pop_front();
            due_.reset();
            return give(k);
        }
        if (plan_.empty() && resting()) return end();
        if (!blocked) {
            if (!answer_at_) answer_at_ = now + ANSWER_CLOCKS;
            if (now < *answer_at_) return later(*answer_at_);
        }
        answer_at_.reset();
        std::string message = text(11, 0, 16);
        answered_.insert(message.erase(message.find_last_not_of(' ') + 1));
        if (++answers_ > MAX_ANSWERS) {
            finding_ = "the program does not come back to the command loop; the screen asks: row 11 [" +
                       text(11, 0, 16) + "] row 12 [" + text(12, 0, 20) + "] row 13 [" + text(13, 0, 20) + "]";
            return end();
        }
        return give(answer(blocked));
    }

private:
    std::string text(int row, int column, int length) const
    {
        std::string s;
        for (int c = column; c < column + length; ++c) s += static_cast<char>(program_->pc.video().cell(row, c).ch);
        return s;
    }
    bool shows(int row, int column, const std::string& s) const
    {
        return text(row, column, static_cast<int>(s.size())) == s;
    }

    // A message or a question on the message line, or the exit confirmation.
    bool asks_something() const { return text(11, 0, 16) != std::string(16, ' ') || shows(12, 66, "Confirm: (Y)"); }

    platform::KeyEvent answer(bool blocked) const
    {
        const platform::CursorInfo cursor = program_->pc.video().cursor(0);
        if (shows(12, 66, "Confirm: (Y)")) return ch('N');
        if (text(11, 0, 16) != std::string(16, ' ')) {
            if (shows(11, 0, " Discard Roll? ") || shows(11, 0, " Overwrite Old? ")) return ch('Y');
            if (shows(11, 0, " Too long ") || shows(11, 0, " Illegal char ")) return ch(KEY_ENTER);
            if (shows(11, 0, " Invalid Key ")) return ch(KEY_CTRL_C);  // then declined
            return ch(KEY_ESC);
        }
        if (shows(10, 31, "(More - Hit Any Key.)")) return ch(' ');
        if (shows(13, 0, "Drive? (A-F):")) return ch('C');
        // Blocked with the cursor in the prompt lines: line input, which only Enter ends.
        if (blocked && (cursor.row == 12 || cursor.row == 13) && cursor.column <= 20) return ch(KEY_ENTER);
        // Playback, a scan, a pause or an offer: any key ends it, and Ctrl-C is then declined.
        return ch(KEY_CTRL_C);
    }

    Decision give(platform::KeyEvent k)
    {
        check(k);
        if (!finding_.empty()) return end();
        return key(k);
    }

    void check(platform::KeyEvent k)
    {
        const Program& p = *program_;
        std::string problem = check_roll_links(p);
        if (problem.empty()) problem = test::check_program_bounds(p);
        if (problem.empty()) problem = test::check_fixed_cells(start_screen_, p.pc.video());
        if (!problem.empty())
            finding_ = "before key " + std::to_string(keys_given() + 1) + " {" + std::to_string(k.scan) + "," +
                       std::to_string(k.ch) + "}: " + problem;
    }

    const Program* program_ = nullptr;
    platform::TextVideo start_screen_ = {};
    std::deque<Planned> plan_ = {};
    std::optional<std::uint64_t> due_ = {};
    std::optional<std::uint64_t> answer_at_ = {};
    int answers_ = 0;
    std::uint64_t step_start_ = 0;
    std::uint64_t step_limit_ = STEP_LIMIT_CLOCKS;
    std::uint64_t last_asked_ = 0;
    std::uint64_t look_until_ = 0;
    std::string finding_ = {};
    std::set<std::string> answered_ = {};
};

// What loading the bytes must give, worked out from the file format alone.
struct Expected {
    bool loads = false;
    bool tempo_read = false, key_read = false;
    std::uint16_t tempo = 0;  // brought into 50..990
    std::int16_t key = 0;
    std::vector<Event> events = {};
};

Expected expected_load(const std::uint8_t* data, std::size_t size)
{
    Expected e;
    e.tempo_read = size >= 22;
    e.key_read = size >= 24;
    if (e.tempo_read) {
        const int raw = data[20] | data[21] << 8;
        e.tempo = static_cast<std::uint16_t>(raw < 50 ? 50 : raw > 990 ? 990 : raw);
    }
    if (e.key_read) e.key = static_cast<std::int16_t>(data[22] | data[23] << 8);
    if (!e.key_read) return e;
    for (std::size_t at = 24;; at += 4) {
        const std::size_t n = std::min<std::size_t>(4, size - at);
        if (n == 0 || std::memchr(data + at, 0, n)) {  // the end of the file or the end record
            e.loads = true;
            return e;
        }
        if (n < 4 || e.events.size() == SCENARIO_EVENT_LIMIT) return e;
        e.events.push_back(Event{data[at], data[at + 1], data[at + 2], data[at + 3]});
    }
}

std::vector<Event> roll_events(const ProgramState& s)
{
    std::vector<Event> events;
    for (const RollEvent* e = s.first_event(); e; e = e->next)
        events.push_back(Event{e->note_char, e->dynamics_char, e->time_char, e->octave_char});
    return events;
}

// The playback keys, chosen by the input so that transposition, repetition and a bad key
// entry all come up.
const char* const PLAYBACK_KEYS[] = {"\r", "G\r", "*\r", "-1C\r", "+2\r", "*Bb\r", "5\r", "+C\r"};

std::vector<Planned> playback_plan(std::size_t choice)
{
    return std::vector<Planned>{{f_key(1)}} + typed(PLAYBACK_KEYS[choice % std::size(PLAYBACK_KEYS)]) +
           std::vector<Planned>{{ch(KEY_CTRL_C), 150 * MS}};
}

// Scans both ways, a review, deletions, setting and note keys on the cursor event, insertions;
// `choice` (from the input) adds an insertion at the front, more scanning and deleting, and a
// review that reaches nine events back.
std::vector<Planned> editing_plan(std::size_t choice)
{
    const Planned stop_soon{ch(KEY_CTRL_C), 120 * MS};
    std::vector<Planned> keys = {{f_key(5)}};
    if (choice & 1) keys = keys + std::vector<Planned>{{f_key(6)}} + typed("1 ") + std::vector<Planned>{{f_key(6)}};
    keys = keys + std::vector<Planned>{{f_key(2)}, stop_soon, {f_key(10)}, stop_soon};
    if (choice & 2) keys = keys + std::vector<Planned>{{f_key(2)}, {ch(KEY_CTRL_C), 400 * MS}};
    keys = keys + std::vector<Planned>{{f_key(4)}, {ch(KEY_CTRL_C)}};
    for (std::size_t i = 0; i <= (choice >> 2 & 3); ++i) keys.push_back({f_key(8)});
    keys = keys + typed("GXQ") + std::vector<Planned>{{f_key(6)}} + typed("W {E") +
           std::vector<Planned>{{f_key(6)}, {f_key(8)}, {f_key(8)}, {f_key(10)}, stop_soon};
    if (choice & 16)
        keys = keys + std::vector<Planned>{{f_key(2)}, {ch(KEY_CTRL_C), 2000 * MS}, {f_key(4)}, {ch(KEY_CTRL_C)}};
    return keys;
}

// How long the roll in the program sounds once through, at its tempo.
std::uint64_t roll_sound_clocks(const ProgramState& s)
{
    const SoundContext context{&s.ToneTable, s.timer_clock, s.tempo};
    PlaySettings settings;
    std::uint64_t total = 0;
    for (const RollEvent* e = s.first_event(); e; e = e->next)
        total +=
            decode_event(EventKeys{e->note_char, e->dynamics_char, e->time_char, e->octave_char}, {}, context, settings)
                .length_clocks;
    return total;
}

class Scenario {
public:
    Scenario(test::FedMachine& machine, Typist& typist, const std::uint8_t* data, std::size_t size)
        : m_(machine), t_(typist), data_(data), size_(size), s_(machine.program->state)
    {}

    std::string run()
    {
        const Expected want = expected_load(data_, size_);
        // Now and then the user lists drive C: before typing the name.
        const std::vector<Planned> listing = checksum() % 5 == 0 ? typed("?c") : std::vector<Planned>{};
        if (!step("load", {{f_key(9)}}, listing + typed("FUZZ.ROL\r"))) return finding_;
        check_load(want, "FUZZ.ROL");
        if (!finding_.empty()) return finding_;
        if (!s_.first_event()) return without_roll();

        const std::vector<Event> loaded = roll_events(s_);
        if (!save_as("SAVED1.ROL") || !reload("SAVED1.ROL", loaded)) return finding_;

        const std::size_t choice = checksum();
        if (!step("playback", {}, playback_plan(choice))) return finding_;
        if (s_.mode != Mode::Idle) fail("playback ended in mode " + std::to_string(mode_number(s_.mode)));
        if (!finding_.empty()) return finding_;

        if (!step("editing", {}, editing_plan(choice >> 3))) return finding_;
        // An insertion into a full store meets " No Space! " and goes back to Edit; the plan's
        // F6 after it then turns insertion on again, so editing may end in Insert, and only so.
        const bool full = t_.answered(" No Space!");
        if (s_.mode == Mode::Insert && full && m_.program->events.in_use() != SCENARIO_EVENT_LIMIT)
            fail("editing ended in Insert after \" No Space! \" with the store not full");
        if (s_.mode != Mode::Edit && s_.mode != Mode::Idle && !(s_.mode == Mode::Insert && full))
            fail("editing ended in mode " + std::to_string(mode_number(s_.mode)));
        if (!finding_.empty()) return finding_;
        if (s_.first_event() && !step("playback after editing", {}, playback_plan(choice >> 8))) return finding_;

        if (s_.first_event()) {
            const std::vector<Event> edited = roll_events(s_);
            if (!save_as("SAVED2.ROL") || !reload("SAVED2.ROL", edited)) return finding_;
        }
        if (test::read_bytes(m_.drive_c.file("FUZZ.ROL")) != std::vector<std::uint8_t>(data_, data_ + size_))
            fail("the loaded file changed");
        return finding_;
    }

private:
    bool step(const char* name, const std::vector<Planned>& first, const std::vector<Planned>& rest)
    {
        t_.plan(first + rest, roll_sound_clocks(s_));
        t_.resume();
        const auto why = m_.run_commands();
        if (!t_.finding().empty()) return fail(std::string(name) + ": " + t_.finding());
        if (why != platform::RunEnded::Why::NoMoreKeys) return fail(std::string(name) + ": the run ended");
        std::string problem = check_roll_links(*m_.program);
        if (problem.empty()) problem = test::check_program_bounds(*m_.program);
        if (problem.empty() && m_.pc->dos().open_files() != 0) problem = "a file was left open";
        if (problem.empty()) problem = leftover_files();
        if (!problem.empty()) return fail(std::string(name) + ": " + problem);
        return true;
    }

    // Keeps the first finding; false, so that a step can return it.
    bool fail(const std::string& problem)
    {
        if (finding_.empty()) finding_ = problem;
        return false;
    }

    std::string leftover_files() const
    {
        for (const std::string& name : test::dir_entries(m_.drive_c.path()))
            if (name != "FUZZ.ROL" && name != "SAVED1.ROL" && name != "SAVED2.ROL") return "unexpected file " + name;
        return {};
    }

    std::size_t checksum() const
    {
        std::size_t sum = 0;
        for (std::size_t i = 0; i < size_; ++i) sum += data_[i];
        return sum;
    }

    void check_load(const Expected& want, const char* name)
    {
        if (s_.mode != Mode::Idle)
            fail(std::string("after loading ") + name + ": mode " + std::to_string(mode_number(s_.mode)));
        if (want.tempo_read && s_.tempo != want.tempo)
            fail("tempo " + std::to_string(s_.tempo) + " after loading, not " + std::to_string(want.tempo));
        if (want.key_read && s_.roll_key != want.key)
            fail("roll key " + std::to_string(s_.roll_key) + " after loading, not " + std::to_string(want.key));
        if (!want.loads) {
            if (s_.first_event() || m_.program->events.in_use() != 0) fail("a failed load left events behind");
            if (s_.roll_name) fail("a failed load left a roll name");
            return;
        }
        if (!s_.roll_name || std::strcmp(s_.roll_name, name) != 0) fail(std::string("the roll is not named ") + name);
        if (roll_events(s_) != want.events)
            fail("the roll holds " + std::to_string(roll_length(s_)) + " events, not the " +
                 std::to_string(want.events.size()) + " of the file");
        const RollEvent* last = &s_.roll_head;
        while (last->next) last = last->next;
        if (s_.current_event != last) fail("after loading, the cursor is not on the last event");
        if (::strnlen(s_.composer_field, sizeof s_.composer_field) > 11 ||
            ::strnlen(s_.date_field, sizeof s_.date_field) > 9)
            fail("a composer or date text longer than its field");
    }

    bool save_as(const char* name)
    {
        // The name on offer is dropped by typing another; the texts on offer are kept with Enter.
        if (!step("save", {{f_key(7)}}, typed(std::string(name) + "\r\r\r"))) return false;
        if (s_.mode != Mode::Idle)
            return fail(std::string("saving ") + name + " ended in mode " + std::to_string(mode_number(s_.mode)));
        if (!s_.roll_name || std::strcmp(s_.roll_name, name) != 0)
            return fail(std::string("the roll was not renamed ") + name);
        const std::string path = m_.drive_c.file(name);
        if (!std::filesystem::exists(path)) return fail(std::string(name) + " was not saved");
        if (test::read_bytes(path) != test::roll_file_bytes(s_))
            return fail(std::string(name) + " does not hold the roll in memory");
        if (m_.pc->video().cell(12, 5).ch != ' ') return fail("the changed mark stayed after a save");
        return true;
    }

    bool reload(const char* name, const std::vector<Event>& events)
    {
        const std::string composer = s_.composer_field, date = s_.date_field;
        const std::uint16_t tempo = s_.tempo;
        const std::int16_t key = s_.roll_key;
        if (!step("reload", {{f_key(9)}}, typed(std::string(name) + "\r"))) return false;  // Y to the discard
        Expected want;
        want.loads = want.tempo_read = want.key_read = true;
        want.tempo = tempo;
        want.key = key;
        want.events = events;
        check_load(want, name);
        if (composer != s_.composer_field || date != s_.date_field) fail(std::string(name) + ": the texts changed");
        return finding_.empty();
    }

    // A file that fails to load, or loads empty: the commands that need a roll refuse, and the
    // settings stay sound for the next notes.
    std::string without_roll()
    {
        const std::vector<Planned> keys = {{f_key(1)}, {f_key(5)}, {f_key(7)}, {ch('Z')},
                                           {ch('B')},  {ch('<')},  {ch('Q')},  {f_key(2)}};
        if (!step("without a roll", {}, keys)) return finding_;
        if (s_.first_event()) fail("a roll appeared");
        return finding_;
    }

    test::FedMachine& m_;
    Typist& t_;
    const std::uint8_t* data_;
    std::size_t size_;
    ProgramState& s_;
    std::string finding_ = {};
};

}  // namespace

std::string run_roll_file_scenario(const std::uint8_t* data, std::size_t size)
{
    return trace_roll_file_scenario(data, size, host::literal_loops_requested()).finding;
}

ScenarioTrace trace_roll_file_scenario(const std::uint8_t* data, std::size_t size, bool literal_loops)
{
    Typist typist;
    test::FedMachine m(typist, SCENARIO_EVENT_LIMIT, nullptr, literal_loops);
    test::write_bytes(m.drive_c.file("FUZZ.ROL"), std::vector<std::uint8_t>(data, data + size));
    m.start();
    typist.watch(*m.program);
    ScenarioTrace trace;
    trace.finding = Scenario(m, typist, data, size).run();
    trace.sound = m.sound.digest.value;
    trace.screen = m.screen.digest.value;
    test::Digest files;
    for (const std::string& name : test::dir_entries(m.drive_c.path())) {
        for (char c : name) files.add(static_cast<unsigned char>(c));
        if (std::filesystem::is_regular_file(m.drive_c.file(name)))
            for (std::uint8_t b : test::read_bytes(m.drive_c.file(name))) files.add(b);
    }
    trace.files = files.value;
    trace.end_clocks = m.pc->now();
    trace.port_accesses = m.pc->port_accesses();
    return trace;
}

}  // namespace velmaro::fuzz
