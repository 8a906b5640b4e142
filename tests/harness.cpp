/*
 * Runs the program on a simulated PC for tests and turns what it did into values that a test can
 * compare. ProgramOnPc joins keys, display, sound, files and a temporary drive C into one run;
 * Machine and FedMachine add their recorders, and FedMachine takes its keys from a KeyFeed that
 * decides them as time passes. A test starts the program, runs it, and then reads cells, frames,
 * notes or file bytes. Other helpers load expected screens, make file operations fail on demand,
 * and check that the program's state and the fixed parts of its screen stay within bounds.
 */
#include "tests/harness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sndfile.h>
#include <unistd.h>

#include "core/command_loop.h"
#include "core/startup.h"
#include "host/system/loops.h"
#include "host/common/cp437.h"
#include "roll/record.h"

namespace velmaro::test {

TempDir::TempDir()
{
    // mkdtemp replaces the six X's in place, so the name must end in them and sit in a buffer it
    // may write to.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmaro-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports a failure there instead of throwing, which a
    // destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ProgramOnPc::ProgramOnPc(platform::KeySource& keys, platform::Display* display, platform::AudioSink& audio,
                         std::size_t event_limit, platform::FileSystem* files, std::optional<bool> literal_loops)
{
    // Mapped before the run is built from drives, so drive C is there from the program's first
    // file access.
    drives.map('C', drive_c.path());
    // A null files means default_files, and an empty literal_loops leaves the choice to the host's
    // own setting. A test that needs one kind of loop must pass a value.
    runner = std::make_unique<engine::ProgramRun>(
        platform::HostPorts{.keys = keys,
                            .display = display,
                            .audio = audio,
                            .pacer = pacing,
                            .drives = drives,
                            .files = files ? *files : default_files,
                            .literal_loops = literal_loops.value_or(host::literal_loops_requested())},
        event_limit);
    // Both pointers lead into the run that runner owns, so they hold only as long as that run
    // does.
    pc = &runner->pc();
    program = &runner->program();
}

platform::RunEnded::Why ProgramOnPc::run(const std::function<void(Program&)>& body) { return runner->run(body).why; }

platform::RunEnded::Why ProgramOnPc::run_command_loop()
{
    // Enters the command loop directly, without the start-up. Call start_quickly first if the
    // screen and state must be ready.
    return run([](Program& p) { command_loop(p); });
}

Machine::Machine(std::size_t event_limit, platform::FileSystem* files, std::optional<bool> literal_loops)
    : ProgramOnPc(keys, &screen, sound, event_limit, files, literal_loops)
{
    // The PC exists only after the base constructor has built the run, so the recorder gets its
    // pointer here and not earlier.
    screen.pc = pc;
}

// A note of a single pulse has no period, since notes() leaves it 0 until a second pulse comes. A
// bell cut that short is known by its width instead, 600 to 700 with both ends included.
bool is_bell(const Note& n) { return n.period == BELL_DIVISOR || (n.pulses == 1 && n.width >= 600 && n.width <= 700); }

// Counts frames, not places: a frame adds one if the whole text stands at this position in this
// attribute.
int ScreenRecorder::count(const std::string& text, std::uint8_t attr, int row, int column) const
{
    int n = 0;
    for (const Frame& f : frames) {
        bool match = true;
        for (std::size_t i = 0; i < text.size() && match; ++i) {
            // Cells lie row by row, 80 to a row, so row 2, column 5 is index 165. A text that
            // passes column 79 goes on in the next row.
            const platform::Cell& c = f.cells[static_cast<std::size_t>(row * 80 + column) + i];
            match = c.ch == static_cast<std::uint8_t>(text[i]) && c.attr == attr;
        }
        n += match;
    }
    return n;
}

// Without a body the run takes its own default course, unlike run_command_loop, which hands it
// only the loop.
platform::RunEnded::Why Machine::start_and_run() { return runner->run().why; }

void Machine::start_quickly()
{
    // The test's script is set aside so that the start-up cannot use up its keys. The contents are
    // swapped and keys stays the same object, because the run was built on it.
    host::ScriptedKeys saved;
    std::swap(saved, keys);
    keys.add_char('x');  // cuts every pause of the notice short
    start_up(*program);
    // The script returns before the buffer is emptied, and that emptying stops as soon as no key
    // is buffered.
    keys = std::move(saved);
    // The 'x' is still in the BIOS buffer: take it away.
    while (pc->keys_buffered()) pc->keyboard_read();
}

// Both ends are included, and from greater than to gives an empty text. The characters are raw
// code page 437 bytes, not UTF-8.
std::string Machine::row_text(int row, int from, int to) const
{
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(pc->video().cell(row, c).ch);
    return s;
}

std::uint8_t Machine::ch(int row, int column) const { return pc->video().cell(row, column).ch; }
std::uint8_t Machine::attr(int row, int column) const { return pc->video().cell(row, column).attr; }

// Turns the speaker's level changes into notes. Rises at 0, 1000 and 2000, each 500 wide, make one
// note of period 1000 with 3 pulses; a rise at 3500 comes 1500 later and starts another. A
// from_change above 0 skips the sound made before that change.
std::vector<Note> Machine::notes(std::size_t from_change) const
{
    // Within a note the pulses rise exactly one period apart, the first included (the second
    // must be as wide as the first; the last may be cut short, as the bell's is): anything else
    // starts the next note.
    std::vector<Note> out;
    const auto& c = sound.changes;
    std::uint64_t last_rise = 0;
    for (std::size_t i = from_change; i + 1 < c.size(); ++i) {
        // A pulse is a high change followed directly by a low one. A level still high at the end
        // of the list has no width yet and is not counted.
        if (!c[i].high || c[i + 1].high) continue;
        const std::uint64_t rise = c[i].at, width = c[i + 1].at - c[i].at;
        bool same_note = false;
        if (!out.empty()) {
            const Note& n = out.back();
            const std::uint64_t interval = rise - last_rise;
            // The second pulse sets the period, so it is only held to the first one's width and to
            // 65536 clocks, the longest period of the PC's 16-bit timer. From the third on, the
            // interval must match exactly and the width no longer matters.
            same_note = n.pulses == 1 ? interval <= 65536 && width == n.width : interval == n.period;
        }
        if (same_note) {
            Note& n = out.back();
            ++n.pulses;
            if (n.pulses == 2) {
                n.second = rise;
                n.period = rise - last_rise;
            }
            n.last = rise;
        } else {
            // Second rise and period stay 0 until another pulse joins, which is how a single pulse
            // can be told from a tone.
            out.push_back(Note{rise, 0, 0, rise, width, 1});
        }
        // Updated for each pulse, also one that starts a note, so the next interval is measured
        // from the pulse just before it.
        last_rise = rise;
    }
    return out;
}

namespace {

// The code points of a UTF-8 text (the fixture files are ours: no need to reject bad bytes).
std::u32string decode_utf8(const std::string& text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the number of bytes that follow, and the mask below keeps its data
        // bits. For C2 A4: one more byte, 2 << 6 is 0x80, and with 0x24 from the second byte that
        // makes U+00A4.
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The bound on the index keeps a sequence cut off at the end of the text from reading past
        // it.
        for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// In a picture file U+00A4 (which code page 437 lacks) stands for the blank glyph 255.
constexpr char32_t BLANK_GLYPH_STAND_IN = U'\u00A4';

std::string describe(const platform::Cell& cell)
{
    // Glyph 255 is shown as the picture files write it, so a message can be compared with the file
    // by eye.
    const char32_t glyph = cell.ch == 255 ? BLANK_GLYPH_STAND_IN : host::cp437_to_unicode(cell.ch);
    return "'" + encode_utf8(glyph) + "' (" + std::to_string(cell.ch) + ") attr " + std::to_string(cell.attr);
}

}  // namespace

std::vector<float> read_wav(const std::string& path)
{
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A file that cannot be opened gives no samples and no exception, so callers should check for
    // an empty result.
    if (!file) return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// The file holds a "chars" block, an "attrs" block and a cursor line, in that order. Whatever does
// not fit throws with the path and line number, so a damaged fixture cannot pass as a screen.
ScreenPicture read_screen_picture(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    ScreenPicture picture;
    // 25 rows of 80 cells, sized at once because the two blocks fill in ch and attr by index.
    picture.cells.resize(2000);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        throw std::runtime_error(path + ":" + std::to_string(number) + ": " + why);
    };
    // The 25 rows that follow a heading, without their bars.
    auto rows = [&](const char* heading, const std::function<void(int, int, char32_t)>& cell) {
        // Skips blank lines and # lines before the heading and counts them too, so that error
        // messages name the right line. Between the 25 rows nothing is skipped.
        while (std::getline(in, line) && (++number, line.empty() || line[0] == '#')) {}
        if (line != heading) fail(std::string("expected \"") + heading + "\"");
        for (int row = 0; row < 25; ++row) {
            if (!std::getline(in, line)) fail("missing rows");
            ++number;
            // Decoded before it is measured, because one glyph may take several bytes: 80 cells
            // and two bars make 82 code points.
            const std::u32string text = decode_utf8(line);
            if (text.size() != 82 || text.front() != U'|' || text.back() != U'|') fail("not 80 cells between bars");
            for (int column = 0; column < 80; ++column) cell(row, column, text[static_cast<std::size_t>(column) + 1]);
        }
    };
    rows("chars", [&](int row, int column, char32_t glyph) {
        std::optional<std::uint8_t> code =
            glyph == BLANK_GLYPH_STAND_IN ? std::optional<std::uint8_t>(255) : host::unicode_to_cp437(glyph);
        if (!code) fail("column " + std::to_string(column) + " has no code page 437 glyph");
        picture.cells[static_cast<std::size_t>(row * 80 + column)].ch = *code;
    });
    rows("attrs", [&](int row, int column, char32_t letter) {
        // 0 marks an unknown letter, so a picture cannot ask for attribute 0. A new letter needs a
        // value other than 0 here.
        const std::uint8_t attr = letter == U'.' ? 7 : letter == U'R' ? 112 : letter == U'B' ? 15 : 0;
        if (attr == 0) fail("column " + std::to_string(column) + " has an unknown attribute letter");
        picture.cells[static_cast<std::size_t>(row * 80 + column)].attr = attr;
    });
    std::string word, shown;
    // Read word by word, so blank lines before the cursor line do no harm, but a # line there is
    // an error.
    if (!(in >> word >> picture.cursor_row >> picture.cursor_column >> shown) || word != "cursor" ||
        (shown != "visible" && shown != "hidden"))
        fail("expected \"cursor ROW COLUMN visible|hidden\"");
    picture.cursor_visible = shown == "visible";
    return picture;
}

// An empty result means that the screens are equal. The list got must hold all 2000 cells in row
// order, as video_cells builds it.
std::string screen_differences(const ScreenPicture& want, const std::vector<platform::Cell>& got, int limit)
{
    std::string out;
    int differences = 0;
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            const platform::Cell& w = want.cell(row, column);
            const platform::Cell& g = got[static_cast<std::size_t>(row * 80 + column)];
            if (w.ch == g.ch && w.attr == g.attr) continue;
            // Counts on past the limit so that the last line can tell the rest: 12 differences
            // with a limit of 10 list ten and report 2 more.
            if (++differences <= limit)
                out += "row " + std::to_string(row) + " column " + std::to_string(column) + ": want " + describe(w) +
                       ", got " + describe(g) + "\n";
        }
    }
    if (differences > limit) out += "... " + std::to_string(differences - limit) + " more cells differ\n";
    return out;
}

std::vector<platform::Cell> video_cells(const platform::Pc& pc)
{
    std::vector<platform::Cell> cells;
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) cells.push_back(pc.video().cell(row, column));
    return cells;
}

// Builds the bytes expected of a saved roll straight from the state: 11 of composer, 9 of date, 2
// each for tempo and key, 4 for each event and 4 at the end. Two events make 24 + 8 + 4 = 36
// bytes.
std::vector<std::uint8_t> roll_file_bytes(const ProgramState& s)
{
    std::vector<std::uint8_t> bytes(s.composer_field, s.composer_field + 11);
    bytes.insert(bytes.end(), s.date_field, s.date_field + 9);
    for (int v : {static_cast<int>(s.tempo), static_cast<int>(s.roll_key)}) {
        // Low byte first: a tempo of 300, 0x012C, is written as 2C 01.
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    for (const RollEvent* e = s.first_event(); e; e = e->next)
        bytes.insert(bytes.end(), {e->note_char, e->dynamics_char, e->time_char, e->octave_char});
    bytes.insert(bytes.end(), {0, 0, 0, 26});
    return bytes;
}

std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators pass on each byte, while formatted reading would drop white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> dir_entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // The directory iterator promises no order, so sorting lets a test compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

int FaultyFiles::create_temp(const std::string& path, std::string& temp_path, std::string& target_path)
{
    // On a forced failure the real call is not made, and both output paths stay as the caller left
    // them.
    return fail_create ? -1 : host::PosixFileSystem::create_temp(path, temp_path, target_path);
}

long FaultyFiles::write(int fd, const void* buffer, std::size_t count)
{
    // A negative budget means no limit. Otherwise the budget is spent like a filling disk: with 10
    // left, a write of 8 succeeds, the next 8 writes only 2, and the one after returns -1.
    if (write_budget < 0) return host::PosixFileSystem::write(fd, buffer, count);
    const std::size_t allowed = std::min(count, static_cast<std::size_t>(write_budget));
    const long n = allowed > 0 ? host::PosixFileSystem::write(fd, buffer, allowed) : -1;
    if (n > 0) write_budget -= n;
    return n;
}

long FaultyFiles::read(int fd, void* buffer, std::size_t count)
{
    // Unlike write, this gives no short read: a request larger than the budget fails whole, even
    // if the file has fewer bytes left than were asked for.
    if (read_budget >= 0 && static_cast<std::size_t>(read_budget) < count) return -1;
    const long n = host::PosixFileSystem::read(fd, buffer, count);
    if (n > 0) {
        // Counted with or without a budget, by the bytes that really came and not those requested.
        bytes_read += n;
        if (read_budget >= 0) read_budget -= n;
    }
    return n;
}

bool FaultyFiles::sync(int fd) { return !fail_sync && host::PosixFileSystem::sync(fd); }

bool FaultyFiles::rename(const std::string& from, const std::string& to)
{
    // A forced failure leaves both names untouched, as the real rename is never reached.
    return !fail_rename && host::PosixFileSystem::rename(from, to);
}

namespace {
// A null attr accepts any attribute; otherwise each character of the text must have that one.
bool frame_shows(const ScreenRecorder::Frame& f, const std::string& text, const std::uint8_t* attr, int row, int column)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const platform::Cell& cell = f.cell(row, column + static_cast<int>(i));
        if (cell.ch != static_cast<std::uint8_t>(text[i]) || (attr && cell.attr != *attr)) return false;
    }
    return true;
}
}  // namespace

// Gathers the different cursor positions over the matching frames. As a set it keeps a position
// once, however many frames repeat it.
std::set<std::pair<int, int>> cursors_showing(const ScreenRecorder& screen, const std::string& text, std::uint8_t attr,
                                              int row, int column)
{
    std::set<std::pair<int, int>> at;
    for (const auto& f : screen.frames)
        if (frame_shows(f, text, &attr, row, column)) at.insert({f.cursor_row, f.cursor_column});
    return at;
}

// The result points into the recorder's own frames, so use it before more are recorded. Null means
// that no frame showed the text.
const ScreenRecorder::Frame* first_showing(const ScreenRecorder& screen, const std::string& text, int row, int column)
{
    for (const auto& f : screen.frames)
        if (frame_shows(f, text, nullptr, row, column)) return &f;
    return nullptr;
}

std::string frame_text(const ScreenRecorder::Frame& frame, int row, int from, int to)
{
    std::string text;
    for (int column = from; column <= to; ++column) text += static_cast<char>(frame.cell(row, column).ch);
    return text;
}

std::optional<platform::KeyEvent> KeyFeed::poll(std::uint64_t now_clocks)
{
    // Until ask_at_ the last decision still stands, so decide is not asked again. Once the feed
    // has ended it stays ended.
    if (ended_ || now_clocks < ask_at_) return std::nullopt;
    const Decision d = decide(now_clocks, false);
    switch (d.kind) {
    case Decision::Key:
        resting_ = false;
        ++given_;
        return d.key;
    // At least one clock ahead, so a decision whose time is already past is not asked for twice at
    // the same moment.
    case Decision::Later: ask_at_ = std::max(d.at_clocks, now_clocks + 1); return std::nullopt;
    case Decision::End: ended_ = true; return std::nullopt;
    }
    return std::nullopt;
}

// The blocking counterpart of poll. With now at 100 and ask_at_ at 500 it asks at 500; told to
// wait until 800 it asks again at 800, and a key given then is returned with time 800. No key
// means that the feed has ended.
std::optional<platform::TimedKey> KeyFeed::wait(std::uint64_t now_clocks)
{
    // Nothing happens while the program is blocked, so time can jump to the next decision.
    std::uint64_t t = std::max(now_clocks, ask_at_);
    while (!ended_) {
        const Decision d = decide(t, true);
        if (d.kind == Decision::Key) {
            resting_ = false;
            ++given_;
            // The waiting is over, so the next poll may ask at once.
            ask_at_ = 0;
            return platform::TimedKey{d.key, t};
        }
        if (d.kind == Decision::End)
            ended_ = true;
        else
            t = std::max(d.at_clocks, t + 1);
    }
    return std::nullopt;
}

FedMachine::FedMachine(KeyFeed& key_feed, std::size_t event_limit, platform::FileSystem* files,
                       std::optional<bool> literal_loops)
    : ProgramOnPc(key_feed, &screen, sound, event_limit, files, literal_loops), feed(key_feed)
{
    screen.pc = pc;
}

void DigestDisplay::present(const platform::ScreenView& view)
{
    ++frames;
    // The time goes into the digest as well, so the same pictures shown at other moments give
    // another digest. Without a PC it counts as 0.
    digest.add(pc ? pc->now() : 0);
    for (int i = 0; i < platform::SCREEN_ROWS * platform::SCREEN_COLUMNS; ++i)
        digest.add(static_cast<std::uint64_t>(view.cells[i].ch) << 8 | view.cells[i].attr);
    // Row, column and the two flags occupy separate bits, so no two cursor states on the screen
    // give the same number.
    digest.add(static_cast<std::uint64_t>(view.cursor_row) << 32 | static_cast<std::uint64_t>(view.cursor_column) << 8 |
               (view.cursor_visible ? 2u : 0u) | (view.video_enabled ? 1u : 0u));
}

// The feed stays connected during the start-up, unlike the script in start_quickly. Keys left in
// the buffer are then thrown away so that the first command does not read them.
void FedMachine::start()
{
    start_up(*program);
    while (pc->keys_buffered()) pc->keyboard_read();
}

platform::RunEnded::Why FedMachine::run_commands()
{
    // The loop has no exit of its own; the run ends from inside a pass, and its reason is what the
    // caller gets.
    return run([this](Program& p) {
        for (;;) {
            // Told before each pass, while the buffer still shows whether a key is left over from
            // the pass before.
            feed.pass_starts(pc->keys_buffered() == 0);
            command_pass(p);
        }
    });
}

namespace {

// All four edges belong to the area: with the message line at 11, 0 to 15, column 15 may change
// and column 16 may not.
struct Area {
    int top, left, bottom, right;
};

// What operations may change after start-up; everything else stays as draw_screen left it.
// clang-format off
constexpr Area CHANGING_AREAS[] = {
    {2, 17, 10, 62},   // roll window
    {4, 1, 8, 13},     // main menu labels
    {4, 66, 8, 78},    // edit menu labels
    {11, 0, 11, 15},   // message line
    {12, 0, 14, 19},   // prompt lines
    {12, 66, 12, 77},  // exit hint
    {15, 19, 19, 60},  // keyboard
    {15, 13, 19, 14},  // time value bar
    {21, 12, 21, 14},  // tempo
    {15, 65, 19, 66},  // dynamics bar
    {21, 75, 21, 76},  // volume
    {23, 19, 23, 60},  // octave range bar
};
// clang-format on

bool may_change(int row, int column)
{
    for (const Area& a : CHANGING_AREAS)
        if (row >= a.top && row <= a.bottom && column >= a.left && column <= a.right) return true;
    return false;
}

// The (row, column) of every fixed cell, worked out once: the check runs before every key.
const std::vector<std::pair<int, int>>& fixed_cells()
{
    static const std::vector<std::pair<int, int>> cells = [] {
        std::vector<std::pair<int, int>> out;
        for (int row = 0; row < platform::ROWS; ++row)
            for (int column = 0; column < platform::COLUMNS; ++column)
                if (!may_change(row, column)) out.emplace_back(row, column);
        return out;
    }();
    return cells;
}

}  // namespace

// Stops at the first fixed cell that differs and describes it; an empty text means none did. The
// start screen should be taken after the start-up, since the changing areas are reckoned from
// there.
std::string check_fixed_cells(const platform::TextVideo& start, const platform::TextVideo& now)
{
    for (const auto& [row, column] : fixed_cells()) {
        const platform::Cell& a = start.cell(row, column);
        const platform::Cell& b = now.cell(row, column);
        if (a.ch != b.ch || a.attr != b.attr)
            return "cell (" + std::to_string(row) + ", " + std::to_string(column) + ") changed from " +
                   std::to_string(a.ch) + "/" + std::to_string(a.attr) + " to " + std::to_string(b.ch) + "/" +
                   std::to_string(b.attr);
    }
    return {};
}

// Names the first broken rule, or returns an empty text if all hold. It only reads the state, so
// it can be called between any two keys.
std::string check_program_bounds(const Program& p)
{
    const ProgramState& s = p.state;
    const platform::TextVideo& video = p.pc.video();
    const platform::CursorInfo cursor = video.cursor(0);
    if (video.off_screen_writes() != 0) return std::to_string(video.off_screen_writes()) + " writes off the screen";
    if (cursor.row >= platform::ROWS || cursor.column >= platform::COLUMNS)
        return "cursor at (" + std::to_string(cursor.row) + ", " + std::to_string(cursor.column) + ")";
    // Compares by order, so Idle must stay the first and ScanRev the last of the modes; one added
    // outside them would be reported.
    if (s.mode < Mode::Idle || s.mode > Mode::ScanRev) return "mode " + std::to_string(mode_number(s.mode));
    if (s.tempo < 50 || s.tempo > 990) return "tempo " + std::to_string(s.tempo);
    if (s.volume < -4 || s.volume > 4) return "volume " + std::to_string(s.volume);
    if (s.octave > 5) return "octave " + std::to_string(s.octave);
    if (s.dynamics_level < 0 || s.dynamics_level > 4) return "dynamics level " + std::to_string(s.dynamics_level);
    if (s.note_ticks <= 0) return "note_ticks " + std::to_string(s.note_ticks);
    if (s.key_row < 0 || s.key_row >= platform::ROWS || s.key_column < 0 || s.key_column >= platform::COLUMNS)
        return "key cursor at (" + std::to_string(s.key_row) + ", " + std::to_string(s.key_column) + ")";
    if (p.pc.dos().open_files() > 1) return std::to_string(p.pc.dos().open_files()) + " files open";
    return {};
}

}  // namespace velmaro::test
