#include "host/terminal/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/common/cp437.h"
#include "host/common/front_end.h"
#include "host/common/key_card.h"
#include "host/system/log.h"
#include "host/system/signals.h"
#include "host/system/stop.h"
#include "host/terminal/curses_wide.h"
#include "host/terminal/key_translate.h"
#include "host/terminal/layout.h"
#include "host/terminal/style.h"
#include "platform/scan_codes.h"

namespace host {

using platform::Cell;
using platform::KeyEvent;
using platform::SCREEN_COLUMNS;
using platform::SCREEN_ROWS;
using platform::ScreenView;
using platform::TimedKey;

namespace {

// Long enough for a key's escape sequence to arrive whole, short enough that ESC feels instant.
constexpr int ESC_DELAY_MS = 25;
// How often a blocked wait looks at the stop flag.
constexpr int WAIT_SLICE_MS = 50;
// Each look for typed keys is a system call. The PC asks about every half millisecond of its
// time, and after each pacing sleep its time runs in a burst: a look that found nothing answers
// for this long of real time.
constexpr auto LOOK_INTERVAL = std::chrono::microseconds(500);
constexpr std::uint32_t ALL_ROWS = (1u << SCREEN_ROWS) - 1;
constexpr std::uint32_t ESCAPE = 27;
// Keys the terminal answers itself: the program never sees them.
constexpr std::uint8_t CTRL_C = 3;

bool start_locale()
{
    std::setlocale(LC_ALL, "");
    // Curses needs the character set; numbers are formatted the one way the program expects.
    std::setlocale(LC_NUMERIC, "C");
    std::string codeset = nl_langinfo(CODESET);
    std::erase(codeset, '-');
    for (char& c : codeset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return codeset == "utf8";
}

// A terminfo string without its padding ("$<5>"), which is for curses' output routine only.
std::string without_padding(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
            const auto end = s.find('>', i);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// What endwin would send to leave the screen, for the crash handler to send in its place.
std::string leave_screen_strings()
{
    std::string out;
    for (const char* capability : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        const char* s = tigetstr(capability);
        if (s != nullptr && s != reinterpret_cast<char*>(-1)) out += without_padding(s);
    }
    return out;
}

// Curses itself: the tty's mode is saved first, for a crash to put back.
class CursesScreen {
public:
    CursesScreen()
    {
        check_terminal();
        if (::tcgetattr(STDOUT_FILENO, &shell_mode_) != 0)
            throw std::runtime_error("cannot read the terminal's settings");
        std::fflush(stdout);
        screen_ = newterm(nullptr, stdout, stdin);
        if (screen_ == nullptr) throw cannot_drive_terminal();
        set_term(screen_);
        // Until it has once left the screen and come back, curses writes out at every cursor
        // move: a frame went out as a write per row. Once round, a frame is one write.
        endwin();
        doupdate();
    }
    ~CursesScreen()
    {
        endwin();
        delscreen(screen_);
    }
    CursesScreen(const CursesScreen&) = delete;
    CursesScreen& operator=(const CursesScreen&) = delete;

    const termios& shell_mode() const { return shell_mode_; }

private:
    termios shell_mode_ = {};
    SCREEN* screen_ = nullptr;
};

class CrashGuard {
public:
    explicit CrashGuard(const CursesScreen& screen)
    {
        arm_crash_restore(STDOUT_FILENO, screen.shell_mode(), leave_screen_strings());
    }
    ~CrashGuard() { disarm_crash_restore(); }
    CrashGuard(const CrashGuard&) = delete;
    CrashGuard& operator=(const CrashGuard&) = delete;
};

struct WindowDeleter {
    void operator()(WINDOW* window) const { delwin(window); }
};

// Sequences that terminals commonly send for these keys, bound when the terminal's description
// lacks them: a TERM that does not quite match the terminal (xterm's inside tmux, say) must not
// turn Home into ESC [ 1 ~.
struct KeySequence {
    const char* sequence;
    int code;
};
// clang-format off
constexpr KeySequence COMMON_SEQUENCES[] = {
    {"\033[A", KEY_UP},     {"\033OA", KEY_UP},     {"\033[B", KEY_DOWN},    {"\033OB", KEY_DOWN},
    {"\033[C", KEY_RIGHT},  {"\033OC", KEY_RIGHT},  {"\033[D", KEY_LEFT},    {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME},   {"\033OH", KEY_HOME},   {"\033[1~", KEY_HOME},   {"\033[7~", KEY_HOME},
    {"\033[F", KEY_END},    {"\033OF", KEY_END},    {"\033[4~", KEY_END},    {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC},    {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},   {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},
    {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
    {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},  {"\033[[C", KEY_F(3)},   {"\033[[D", KEY_F(4)},
    {"\033[[E", KEY_F(5)},  {"\033[Z", KEY_BTAB},
};
// clang-format on

void bind_common_sequences()
{
    for (const KeySequence& key : COMMON_SEQUENCES)
        if (key_defined(key.sequence) == 0) define_key(key.sequence, key.code);
}

bool terminal_hung_up()
{
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

// An eventfd that any thread may make readable.
class Wakeup {
public:
    Wakeup() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Wakeup()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    int fd() const { return fd_; }
    void raise() const
    {
        const std::uint64_t one = 1;
        // A write that fails finds the counter raised already: it is readable all the same.
        if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0) return;
    }
    // True when it was raised since the last take.
    bool take() const
    {
        std::uint64_t count = 0;
        return fd_ >= 0 && ::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    }

private:
    int fd_ = -1;
};

struct Terminal::Impl {
    Impl();
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void present(const ScreenView& view);
    std::optional<KeyEvent> next_key(int timeout_ms);
    std::optional<KeyEvent> typed_key();
    void sleep_unless_typed(std::chrono::nanoseconds duration);

    // How one attribute byte is drawn, worked out on first use.
    struct Look {
        attr_t attrs = A_NORMAL;
        short pair = 0;
        bool invisible = false;
        bool known = false;
    };

    const Look& look_of(std::uint8_t attr);
    short pair_for(short foreground, short background);
    void draw_row(int row, int first = 0, int end = SCREEN_COLUMNS);
    void draw(std::uint32_t rows);
    void place_cursor();
    void set_cursor_visibility(int visibility);
    void show_notice();
    void show_card();
    void layout_changed();
    void repaint();
    bool covered() const { return !place.fits || host_keys.card_shown(); }
    bool host_takes(KeyEvent key);
    void answer_notice(KeyEvent key);
    void suspend();
    std::optional<KeyEvent> read_pc_key(int timeout_ms);
    std::optional<CursesInput> read_input(int timeout_ms);
    struct EscapeStep {
        bool done = false;                 // false: the sequence goes on, nothing more yet
        std::optional<KeyEvent> key = {};  // once done; nothing for a sequence dropped whole
    };
    EscapeStep continue_escape(int timeout_ms);

    // Construction order matters: the locale before curses, standard error away before curses
    // starts, the crash guard once curses knows the terminal's strings.
    bool utf8 = start_locale();
    StderrToLog log;
    CursesScreen screen;
    CrashGuard crash{screen};
    std::unique_ptr<WINDOW, WindowDeleter> keys;  // reading refreshes a window; this one is never drawn

    int colours = 0;
    std::array<wchar_t, 256> glyphs = {};
    std::array<Look, 256> looks = {};
    std::array<short, 16 * 8> pairs = {};  // by foreground * 8 + background; 0 = not made yet
    short next_pair = 1;

    std::array<Cell, SCREEN_ROWS* SCREEN_COLUMNS> shown = {};  // the last view's cells
    struct Span {
        int first = 0;
        int end = SCREEN_COLUMNS;
    };
    std::array<Span, SCREEN_ROWS> changed_cells = {};  // in each row the last view changed
    bool have_view = false;
    bool video_on = true;
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = true;
    int cursor_visibility = -1;  // what curs_set last set; -1 not yet
    ScreenPlace place = {};
    bool leaving = false;      // Ctrl-C pressed at the notice: Y leaves
    HostKeys host_keys{{.shell = true}};  // F12, Ctrl-L and Ctrl-Z: a terminal has a shell to suspend to
    bool row_hint_logged = false;
    bool full_redraw = true;             // the next draw repaints every row
    std::optional<CursesInput> pending;  // read after an ESC, a key of its own
    // The bytes after an ESC come in their own time: the keyboard never holds the PC up waiting
    // for them (a service held up would starve the sound), and the sequence goes on at the next
    // look. A key of its own once ESCDELAY passes with nothing more.
    std::optional<EscapeSequence> escape;
    std::chrono::steady_clock::time_point escape_deadline = {};
    std::chrono::milliseconds escape_delay{ESC_DELAY_MS};
    std::chrono::steady_clock::time_point last_empty_look = {};
    bool input_ready = false;  // a sleep ended on a key typed: look at once

    // Readable once another source of keys has one (Terminal::wake, from any thread); emptied by
    // whoever sees it. A wait and a sleep watch it beside standard input.
    Wakeup wakeup;
    bool woken = false;  // the last wait ended on it
    // Waits at most `timeout_ms` for typed input or a wake; true for a wake (taken).
    bool input_or_wake(int timeout_ms);
};

Terminal::Impl::Impl()
{
    // Curses itself waits for the rest of a sequence after an ESC, holding the PC up meanwhile:
    // it waits no time (it still reads the bytes that have come), and the wait is ours, at the
    // next looks. ESCDELAY in the environment says how long.
    if (std::getenv("ESCDELAY") != nullptr) escape_delay = std::chrono::milliseconds(std::max(get_escdelay(), 0));
    set_escdelay(0);
    raw();  // Ctrl-C, Ctrl-S, Ctrl-Z arrive as keys
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keys.reset(newwin(1, 1, 0, 0));
    if (!keys) throw std::runtime_error("cannot set up the terminal's keyboard");
    keypad(keys.get(), TRUE);
    bind_common_sequences();

    if (has_colors() && start_color() == OK) colours = COLORS;
    for (int code = 0; code < 256; ++code) {
        const auto pc = static_cast<std::uint8_t>(code);
        const auto glyph = static_cast<wchar_t>(cp437_to_unicode(pc));
        // A glyph that this locale draws two columns wide (East Asian widths) would shift the row.
        glyphs[pc] = utf8 && ::wcwidth(glyph) == 1 ? glyph : static_cast<wchar_t>(cp437_to_ascii(pc));
    }
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "velmaro: terminal %dx%d, TERM=%s, %d colours, %s\n", COLS, LINES,
                 term != nullptr ? term : "(not set)", colours, utf8 ? "UTF-8" : "not UTF-8: ASCII stand-ins");
    layout_changed();
}

Terminal::Impl::~Impl() { set_cursor_visibility(1); }

const Terminal::Impl::Look& Terminal::Impl::look_of(std::uint8_t attr)
{
    Look& look = looks[attr];
    if (look.known) return look;
    const CellStyle style = cell_style(attr, colours);
    look.attrs = A_NORMAL;
    if (style.reverse) look.attrs |= A_REVERSE;
    if (style.bold) look.attrs |= A_BOLD;
    if (style.blink) look.attrs |= A_BLINK;
    look.pair = style.coloured ? pair_for(style.foreground, style.background) : 0;
    look.invisible = style.invisible;
    look.known = true;
    return look;
}

short Terminal::Impl::pair_for(short foreground, short background)
{
    short& pair = pairs[static_cast<std::size_t>(foreground * 8 + background)];
    if (pair == 0 && next_pair < COLOR_PAIRS && init_pair(next_pair, foreground, background) == OK) pair = next_pair++;
    return pair;  // 0, the terminal's own colours, when the pairs have run out
}

// The cells from `first` up to `end` of a row.
void Terminal::Impl::draw_row(int row, int first, int end)
{
    std::array<cchar_t, SCREEN_COLUMNS> line = {};
    const Cell* cells = &shown[static_cast<std::size_t>(row * SCREEN_COLUMNS)];
    for (int column = first; column < end; ++column) {
        const Cell cell = cells[column];
        const Look& look = look_of(cell.attr);
        const wchar_t text[2] = {look.invisible ? L' ' : glyphs[cell.ch], L'\0'};
        setcchar(&line[static_cast<std::size_t>(column - first)], text, look.attrs, look.pair, nullptr);
    }
    mvwadd_wchnstr(stdscr, place.top + row, place.left + first, line.data(), end - first);
}

void Terminal::Impl::draw(std::uint32_t rows)
{
    for (int row = place.first_row; row < SCREEN_ROWS; ++row)
        if (rows & (1u << row))
            draw_row(row, changed_cells[static_cast<std::size_t>(row)].first,
                     changed_cells[static_cast<std::size_t>(row)].end);
    place_cursor();
    wnoutrefresh(stdscr);
    doupdate();
}

void Terminal::Impl::place_cursor()
{
    const bool on_screen = cursor_visible && cursor_row >= place.first_row && cursor_row < SCREEN_ROWS &&
                           cursor_column >= 0 && cursor_column < SCREEN_COLUMNS;
    if (on_screen) wmove(stdscr, place.top + cursor_row, place.left + cursor_column);
    set_cursor_visibility(on_screen ? 1 : 0);
}

void Terminal::Impl::set_cursor_visibility(int visibility)
{
    if (visibility == cursor_visibility) return;
    curs_set(visibility);
    cursor_visibility = visibility;
}

void Terminal::Impl::show_notice()
{
    const auto lines = size_notice(COLS, LINES, leaving, utf8 ? L"\u00D7" : L"x");
    int row = std::max(0, (LINES - static_cast<int>(lines.size())) / 2);
    for (const std::wstring& text : lines) {
        const int width = std::min(static_cast<int>(text.size()), COLS);
        mvwaddnwstr(stdscr, row++, (COLS - width) / 2, text.c_str(), width);
    }
}

// A box over the middle of the screen, in reverse video.
void Terminal::Impl::show_card()
{
    const auto& lines = key_card(FrontEndKind::terminal);
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    const int width = static_cast<int>(longest) + 4;
    const int height = static_cast<int>(lines.size()) + 2;
    const int shown_rows = SCREEN_ROWS - place.first_row;
    const int top = place.top + place.first_row + std::max(0, (shown_rows - height) / 2);
    const int left = place.left + (SCREEN_COLUMNS - width) / 2;
    const wchar_t* const edges = utf8 ? L"\u250C\u2500\u2510\u2502\u2514\u2518" : L"+-+|++";
    const auto put = [&](int row, const std::wstring& text) {
        wattr_set(stdscr, A_REVERSE, 0, nullptr);
        mvwaddnwstr(stdscr, row, left, text.c_str(), static_cast<int>(text.size()));
        wattr_set(stdscr, A_NORMAL, 0, nullptr);
    };
    const std::wstring rule(static_cast<std::size_t>(width - 2), edges[1]);
    put(top, edges[0] + rule + edges[2]);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::wstring text(lines[i].begin(), lines[i].end());
        text.resize(longest, L' ');
        put(top + 1 + static_cast<int>(i), edges[3] + (L" " + text + L" ") + edges[3]);
    }
    put(top + height - 1, edges[4] + rule + edges[5]);
}

void Terminal::Impl::layout_changed()
{
    place = place_screen(COLS, LINES);
    if (place.fits) leaving = false;
    if (place.fits && place.first_row > 0 && !row_hint_logged) {
        std::fprintf(stderr, "velmaro: the terminal has %d rows, so the title row is left out; %d show it\n", LINES,
                     SCREEN_ROWS);
        row_hint_logged = true;
    }
    repaint();
}

// Everything painted afresh from the cells kept: after a resize, on Ctrl-L, after a suspend and
// once the key card goes.
void Terminal::Impl::repaint()
{
    werase(stdscr);
    clearok(curscr, TRUE);  // the terminal may have reflowed what it showed: paint it all afresh
    full_redraw = true;
    if (!place.fits) {
        show_notice();
    } else {
        if (have_view && video_on) {
            for (int row = place.first_row; row < SCREEN_ROWS; ++row) draw_row(row);
            full_redraw = false;
        }
        if (host_keys.card_shown()) show_card();
    }
    if (!covered() && have_view && video_on) {
        place_cursor();
    } else {
        set_cursor_visibility(0);
    }
    wnoutrefresh(stdscr);
    doupdate();
}

void Terminal::Impl::present(const ScreenView& view)
{
    if (view.cells == nullptr) return;
    const bool cursor_moved =
        view.cursor_row != cursor_row || view.cursor_column != cursor_column || view.cursor_visible != cursor_visible;
    const bool video_switched = view.video_enabled != video_on;
    if (view.dirty_rows == 0 && !cursor_moved && !video_switched && have_view) return;

    // Keep the cells even when they cannot be shown: a resize or the video coming back on
    // draws from them.
    const std::uint32_t rows = have_view ? view.dirty_rows & ALL_ROWS : ALL_ROWS;
    // Only the cells that differ from those shown go to curses: a note changes a few.
    const auto same = [](Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; };
    std::uint32_t changed = 0;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        if (!(rows & (1u << row))) continue;
        const Cell* from = view.cells + row * SCREEN_COLUMNS;
        Cell* to = &shown[static_cast<std::size_t>(row * SCREEN_COLUMNS)];
        Span span;
        if (have_view) {
            while (span.first < SCREEN_COLUMNS && same(from[span.first], to[span.first])) ++span.first;
            if (span.first == SCREEN_COLUMNS) continue;
            while (same(from[span.end - 1], to[span.end - 1])) --span.end;
        }
        std::copy(from + span.first, from + span.end, to + span.first);
        changed_cells[static_cast<std::size_t>(row)] = span;
        changed |= 1u << row;
    }
    have_view = true;
    video_on = view.video_enabled;
    cursor_row = view.cursor_row;
    cursor_column = view.cursor_column;
    cursor_visible = view.cursor_visible;

    if (covered()) return;  // the notice or the card stays up; the cells are kept for later
    if (!video_on) {
        // The PC's screen is black while its video is off.
        if (video_switched) {
            werase(stdscr);
            set_cursor_visibility(0);
            wnoutrefresh(stdscr);
            doupdate();
            full_redraw = true;
        }
        return;
    }
    if (full_redraw) {
        changed = ALL_ROWS;
        changed_cells.fill(Span{});
    }
    full_redraw = false;
    draw(changed);
}

std::optional<CursesInput> Terminal::Impl::read_input(int timeout_ms)
{
    if (pending) {
        const CursesInput input = *pending;
        pending.reset();
        return input;
    }
    untouchwin(keys.get());  // so that wget_wch never refreshes it over the screen
    wtimeout(keys.get(), timeout_ms);
    wint_t code = 0;
    const int result = wget_wch(keys.get(), &code);
    if (result == ERR) return std::nullopt;
    return CursesInput{result == KEY_CODE_YES, static_cast<std::uint32_t>(code)};
}

// Takes what came after the ESC so far, waiting at most `timeout_ms` and never past the
// sequence's deadline; each byte of a sequence under way gets as long again for the next.
Terminal::Impl::EscapeStep Terminal::Impl::continue_escape(int timeout_ms)
{
    using std::chrono::steady_clock;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(escape_deadline - steady_clock::now());
        const int wait_ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, timeout_ms));
        const auto next = read_input(wait_ms);
        if (next && escape->take(*next)) {
            escape_deadline = steady_clock::now() + escape_delay;
            continue;
        }
        if (!next && steady_clock::now() < escape_deadline) return {};
        const EscapeSequence::Result result = escape->finish();
        escape.reset();
        pending = result.given_back;
        return {true, result.key};
    }
}

std::optional<KeyEvent> Terminal::Impl::next_key(int timeout_ms)
{
    for (;;) {
        const auto key = read_pc_key(timeout_ms);
        if (!key || !host_takes(*key)) return key;
    }
}

std::optional<KeyEvent> Terminal::Impl::typed_key()
{
    const auto now = std::chrono::steady_clock::now();
    if (!pending && !input_ready && !escape && now - last_empty_look < LOOK_INTERVAL) return std::nullopt;
    input_ready = false;
    auto key = next_key(0);
    if (!key) last_empty_look = now;
    return key;
}

void Terminal::Impl::sleep_unless_typed(std::chrono::nanoseconds duration)
{
    if (pending || input_ready) return;
    if (escape)
        duration = std::min(duration, std::chrono::nanoseconds(escape_deadline - std::chrono::steady_clock::now()));
    if (duration.count() <= 0) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const timespec limit = {static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
    pollfd input[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeup.fd(), POLLIN, 0}};
    if (::ppoll(input, 2, &limit, nullptr) <= 0) return;  // the time is up, or a signal came
    if (input[1].revents & POLLIN) {
        wakeup.take();  // the other source's key is taken at the next look
        return;
    }
    if (input[0].revents & POLLIN) {
        input_ready = true;
        return;
    }
    // Hung up: the poll would end at once every time. The wait for a key sees to the stop.
    std::this_thread::sleep_for(duration);
}

bool Terminal::Impl::host_takes(KeyEvent key)
{
    if (!place.fits) {
        answer_notice(key);
        return true;
    }
    const HostKeys::Answer answer = host_keys.answer(key);
    if (answer.closes_card && answer.action != HostKeys::Action::suspend) repaint();
    switch (answer.action) {
    case HostKeys::Action::program: return false;
    case HostKeys::Action::full_screen:  // a terminal has none to give
    case HostKeys::Action::nothing: break;
    case HostKeys::Action::repaint:
        if (!answer.closes_card) repaint();
        break;
    case HostKeys::Action::suspend: suspend(); break;
    case HostKeys::Action::show_card:
        show_card();
        set_cursor_visibility(0);
        wnoutrefresh(stdscr);
        doupdate();
        break;
    }
    return true;
}

// While the notice is up the program gets no keys: only Ctrl-C then Y, which leaves.
void Terminal::Impl::answer_notice(KeyEvent key)
{
    if (leaving && (key.ch == 'y' || key.ch == 'Y')) {
        request_leave();
        return;
    }
    leaving = key.ch == CTRL_C;
    repaint();
}

// As a terminal program does on Ctrl-Z: the shell's terminal back, stopped with the rest of the
// job until `fg`, then the screen painted again.
void Terminal::Impl::suspend()
{
    endwin();
    struct sigaction stop = {}, previous = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, &previous);
    ::kill(0, SIGTSTP);
    ::sigaction(SIGTSTP, &previous, nullptr);
    cursor_visibility = -1;  // the shell may have left it either way
    keypad(keys.get(), TRUE);
    repaint();
}

std::optional<KeyEvent> Terminal::Impl::read_pc_key(int timeout_ms)
{
    for (;;) {
        if (escape) {
            const EscapeStep step = continue_escape(timeout_ms);
            if (!step.done) return std::nullopt;
            if (step.key) return step.key;
            continue;  // a sequence not understood, dropped whole
        }
        const auto input = read_input(timeout_ms);
        if (!input) return std::nullopt;
        if (input->function_key && input->code == static_cast<std::uint32_t>(KEY_RESIZE)) {
            layout_changed();
            continue;
        }
        if (!input->function_key && input->code == ESCAPE) {
            escape.emplace();
            escape_deadline = std::chrono::steady_clock::now() + escape_delay;
            continue;
        }
        if (auto key = translate_key(*input)) return key;
        if (input->function_key) {
            // Keys beyond KEY_MAX come from the terminal's description and have only a name.
            const char* name = keyname(static_cast<int>(input->code));
            if (name != nullptr)
                if (auto key = translate_key_name(name)) return key;
        }
    }
}

Terminal::Terminal() : impl_(std::make_unique<Impl>()) {}

Terminal::~Terminal() = default;

void Terminal::present(const ScreenView& view) { impl_->present(view); }

std::optional<KeyEvent> Terminal::poll(std::uint64_t /*now_clocks*/) { return impl_->typed_key(); }

std::optional<KeyEvent> Terminal::typed(std::uint64_t /*now_clocks*/) { return impl_->typed_key(); }

void Terminal::sleep_unless_typed(std::chrono::nanoseconds duration) { impl_->sleep_unless_typed(duration); }

bool Terminal::Impl::input_or_wake(int timeout_ms)
{
    pollfd input[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeup.fd(), POLLIN, 0}};
    if (::poll(input, 2, timeout_ms) <= 0) return false;
    return (input[1].revents & POLLIN) && wakeup.take();
}

void Terminal::wake() { impl_->wakeup.raise(); }

bool Terminal::take_wake()
{
    const bool woken = impl_->woken;
    impl_->woken = false;
    return woken;
}

std::optional<TimedKey> Terminal::wait(std::uint64_t now_clocks)
{
    for (;;) {
        if (stop_requested()) return std::nullopt;
        // Curses may hold a key given back or part of a sequence, which come in their own time;
        // else the wait is on standard input and the wake alike.
        const bool own_time = impl_->pending || impl_->escape;
        impl_->input_ready = false;
        if (!own_time && impl_->input_or_wake(WAIT_SLICE_MS)) {
            impl_->woken = true;
            return std::nullopt;
        }
        if (const auto key = impl_->next_key(own_time ? WAIT_SLICE_MS : 0)) return TimedKey{*key, now_clocks};
        if (terminal_hung_up()) {
            request_stop(SIGHUP);  // the same as being told so
            return std::nullopt;
        }
    }
}

}  // namespace host
