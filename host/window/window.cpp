#include "host/window/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include "host/common/front_end.h"
#include "host/common/key_card.h"
#include "host/system/log.h"
#include "host/system/stop.h"
#include "host/window/window_keys.h"
#include "host/window/x11_connection.h"
#include "platform/scan_codes.h"

namespace host::window {
namespace {

constexpr std::uint32_t ALL_ROWS = (1u << platform::SCREEN_ROWS) - 1;
// What the PC's keyboard buffer holds: keys beyond it are dropped, as a PC drops them.
constexpr std::size_t KEY_QUEUE_LIMIT = 15;
// A VGA blinks the cursor every 16 frames of its 70 Hz text mode: 8 frames on, 8 off.
constexpr std::uint64_t BLINK_HALF_MS = 8 * 1000 / 70;
// How often a blocked wait looks at the stop flag while nothing blinks.
constexpr int WAIT_SLICE_MS = 200;
constexpr platform::KeyEvent CTRL_C = {46, 3};
// The largest window opened at start-up: twice the VGA's size.
constexpr int START_SCALE_LIMIT = 2;

// Whether the user named the video driver `driver` (SDL_VIDEODRIVER, a name or a list of names).
bool named_by_user(const char* driver)
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked == nullptr || driver == nullptr) return false;
    const std::string list = asked;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        if (SDL_strcasecmp(list.substr(at, end - at).c_str(), driver) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Why no display could be reached: SDL tried its drivers in turn and says only which one it ended on.
std::string no_display_reason()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != 0) return std::string("cannot reach the display ") + value;
    }
    return "no display (DISPLAY is not set)";
}

struct SdlVideo {
    SdlVideo()
    {
        // Our own handlers stay: SDL must not turn SIGINT or SIGTERM into a quit event.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            throw WindowUnavailable(std::string("cannot open a window: ") + SDL_GetError());
        // With no display SDL falls back on a driver whose windows nobody sees, which would run on
        // taking no keys: that is no window, unless the user asked for it by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool unseen =
            driver != nullptr && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0);
        if (unseen && !named_by_user(driver)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            std::fprintf(stderr, "velmaro: SDL found no display and fell back on its %s video driver\n", driver);
            throw WindowUnavailable("cannot open a window: " + no_display_reason());
        }
    }
    ~SdlVideo()
    {
        if (!abandoned) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    // Its display is gone: SDL would wait there for ever to see its windows go (SDL_DestroyWindow
    // waits for the unmapping), so it is left as it is for the process's end to take away.
    bool abandoned = false;
};

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

int start_scale()
{
    SDL_Rect usable = {};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    const int fits = std::min(usable.w / PICTURE_WIDTH, usable.h / PICTURE_HEIGHT);
    return std::clamp(fits, 1, START_SCALE_LIMIT);
}

struct CursorState {
    bool drawn = false;
    int row = 0;
    int column = 0;
    CursorLines lines = {};
    bool operator==(const CursorState&) const = default;
};

}  // namespace

Placement place_picture(int width, int height)
{
    const int scale = std::max(1, std::min(width / PICTURE_WIDTH, height / PICTURE_HEIGHT));
    return {scale, (width - PICTURE_WIDTH * scale) / 2, (height - PICTURE_HEIGHT * scale) / 2};
}

struct Window::Impl {
    explicit Impl(WindowOptions o);

    void present(const platform::ScreenView& view);
    void show(bool whole = false);
    void copy_scaled(SDL_Surface& surface, const Placement& p, const SDL_Rect& part);
    bool update_cursor();
    void tick();
    void pump(int timeout_ms);
    void handle(const SDL_Event& event);
    void typed(platform::KeyEvent key);
    void queue(platform::KeyEvent key);
    void redraw();
    void show_card(bool shown);
    void sleep_unless_typed(std::chrono::nanoseconds duration);
    void closed();
    void open_window();
    void toggle_full_screen();
    void display_lost();
    int wait_timeout_ms() const;
    bool cursor_wanted() const { return video_on && have_view && cursor_visible && !card_shown; }

    WindowOptions options;
    StderrToLog log;  // what the libraries print goes to the log, from SDL's first look for a display on
    SdlVideo video;
    std::unique_ptr<SDL_Window, WindowDeleter> window;
    std::uint32_t window_id = 0;

    VgaPicture picture;
    std::array<platform::Cell, platform::SCREEN_ROWS* platform::SCREEN_COLUMNS> cells = {};  // what the picture shows
    bool have_view = false;
    bool video_on = true;
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = true;
    std::uint16_t cursor_shape = 0x0607;
    bool blink_on = true;
    CursorState cursor = {};  // the cursor as drawn into the picture
    std::uint64_t presents = 0;
    SDL_Rect changed = {};  // the part of the picture not yet in the window

    void draw_cell(int row, int column);

    // The key card, drawn over the picture until the next key; the PC's cells stay as they are.
    HostKeys host_keys{{.full_screen = true}};
    bool card_shown = false;  // the card drawn over the picture
    CardBox card = {};
    std::array<platform::Cell, platform::SCREEN_ROWS* platform::SCREEN_COLUMNS> card_cells = {};

    std::deque<platform::KeyEvent> keys = {};
    bool reading_text = false;  // the program reads text: keys come as the layout types them
    bool drop_text = false;     // the next text event belongs to a key taken from its position
    int closes = 0;  // closes since the last key typed
    // the window's size before it took the whole screen
    int windowed_width = 0, windowed_height = 0;

    // Another source of keys has one (Window::wake, from any thread): an event of our own that
    // ends SDL's wait, sent once until it is seen.
    std::uint32_t wake_event = SDL_RegisterEvents(1);
    std::atomic<bool> wake_sent = false;
    bool woken = false;       // seen, not yet told to a wait
    bool wait_woken = false;  // the last wait ended on it
};

Window::Impl::Impl(WindowOptions o) : options(std::move(o))
{
    if (!options.on_second_close) options.on_second_close = [] { request_stop(SIGHUP); };
    if (!options.clock_ms) options.clock_ms = [] { return static_cast<std::uint64_t>(SDL_GetTicks64()); };
    open_window();
    show(true);
}

void Window::Impl::open_window()
{
    const int scale = start_scale();
    window.reset(SDL_CreateWindow("VELMARO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, PICTURE_WIDTH * scale,
                                  PICTURE_HEIGHT * scale, SDL_WINDOW_RESIZABLE));
    if (!window) throw WindowUnavailable(std::string("cannot open a window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(window.get(), PICTURE_WIDTH, PICTURE_HEIGHT);
    std::vector<std::uint32_t> icon = icon_pixels();
    if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), ICON_SIZE, ICON_SIZE, 32, ICON_SIZE * 4,
                                                                  SDL_PIXELFORMAT_ARGB8888)) {
        SDL_SetWindowIcon(window.get(), surface);
        SDL_FreeSurface(surface);
    }
    window_id = SDL_GetWindowID(window.get());
    // The picture goes straight into the window's own pixels, scaled here by whole numbers: only
    // the cells that changed (a blinking cursor's, mostly) travel to the display.
    // SDL's own pixels, not a texture of a GPU renderer (which X11 gets by default): a partial update
    // then costs what the part costs.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const SDL_Surface* surface = SDL_GetWindowSurface(window.get());
    if (surface == nullptr) throw WindowUnavailable(std::string("cannot draw in a window: ") + SDL_GetError());
    if (surface->format->BytesPerPixel != 4)
        throw WindowUnavailable("cannot draw in a window: its pixels are not 32-bit");
    watch_x_connection(window.get());
    SDL_StartTextInput();
}

// The window went from outside with its display connection (killed by another client, or the
// server gone). The close button's question cannot be asked with no window to ask in, and SDL
// cannot open another once its display is gone: the run stops as at a second close, a hang-up.
void Window::Impl::display_lost()
{
    (void)window.release();
    video.abandoned = true;
    std::fprintf(stderr, "velmaro: no window left to ask in: the run stops as at a hang-up\n");
    options.on_second_close();
}

// Redraws one cell from `cells`, or from the card where it covers the cell, and adds it to what the
// window must take.
void Window::Impl::draw_cell(int row, int column)
{
    const auto at = static_cast<std::size_t>(row * platform::SCREEN_COLUMNS + column);
    picture.draw_cell(row, column, card_shown && card.covers(row, column) ? card_cells[at] : cells[at]);
    const SDL_Rect cell = {column * CELL_WIDTH, row * CELL_HEIGHT, CELL_WIDTH, CELL_HEIGHT};
    if (changed.w == 0) {
        changed = cell;
        return;
    }
    SDL_UnionRect(&changed, &cell, &changed);
}

void Window::Impl::present(const platform::ScreenView& view)
{
    if (view.cells == nullptr) return;
    const bool redraw_all = !have_view || view.video_enabled != video_on;
    video_on = view.video_enabled;
    bool touched = redraw_all;
    const std::uint32_t rows = redraw_all ? ALL_ROWS : view.dirty_rows & ALL_ROWS;
    for (int row = 0; row < platform::SCREEN_ROWS; ++row) {
        if (!(rows & (1u << row))) continue;
        for (int column = 0; column < platform::SCREEN_COLUMNS; ++column) {
            const auto at = static_cast<std::size_t>(row * platform::SCREEN_COLUMNS + column);
            const platform::Cell cell = view.cells[at];
            if (!redraw_all && cell.ch == cells[at].ch && cell.attr == cells[at].attr) continue;
            cells[at] = cell;
            if (redraw_all || !video_on) continue;
            draw_cell(row, column);
            if (cursor.drawn && cursor.row == row && cursor.column == column) cursor.drawn = false;
            touched = true;
        }
    }
    have_view = true;
    cursor_row = view.cursor_row;
    cursor_column = view.cursor_column;
    cursor_visible = view.cursor_visible;
    cursor_shape = view.cursor_shape;
    if (redraw_all) redraw();
    touched = update_cursor() || touched;
    if (touched) show();
}

// The whole picture afresh from the cells kept, the card over them while it shows; the cursor is
// drawn again by update_cursor.
void Window::Impl::redraw()
{
    if (video_on) {
        for (int row = 0; row < platform::SCREEN_ROWS; ++row)
            for (int column = 0; column < platform::SCREEN_COLUMNS; ++column) draw_cell(row, column);
    } else {
        picture.fill(vga_colour(0));  // the PC's screen is black while its video is off
        changed = {0, 0, PICTURE_WIDTH, PICTURE_HEIGHT};
        if (card_shown)
            for (int row = card.top; row < card.top + card.rows; ++row)
                for (int column = card.left; column < card.left + card.columns; ++column) draw_cell(row, column);
    }
    cursor.drawn = false;
}

void Window::Impl::show_card(bool shown)
{
    if (shown == card_shown) return;
    card_shown = shown;
    if (shown) {
        const auto& lines = key_card(FrontEndKind::window);
        card = card_box(lines);
        put_card(card_cells, lines);
    }
    redraw();
    update_cursor();
    show();
}

// Brings the cursor drawn into the picture in line with the screen and the blink; true if it changed.
bool Window::Impl::update_cursor()
{
    CursorState wanted;
    const bool on_screen = cursor_row >= 0 && cursor_row < platform::SCREEN_ROWS && cursor_column >= 0 &&
                           cursor_column < platform::SCREEN_COLUMNS;
    if (cursor_wanted() && on_screen && (blink_on || !options.blink)) {
        wanted.lines = cursor_lines(cursor_shape);
        wanted.drawn = wanted.lines.shown;
        wanted.row = cursor_row;
        wanted.column = cursor_column;
    }
    if (!wanted.drawn) wanted = {};
    if (wanted == cursor) return false;
    if (cursor.drawn) draw_cell(cursor.row, cursor.column);
    if (wanted.drawn) {
        draw_cell(wanted.row, wanted.column);
        picture.draw_cursor(wanted.row, wanted.column,
                            cells[static_cast<std::size_t>(wanted.row * platform::SCREEN_COLUMNS + wanted.column)],
                            wanted.lines);
    }
    cursor = wanted;
    return true;
}

// Puts the changed part of the picture into the window and shows it; `whole`: the window's every
// pixel, the black border around the picture included (after a resize or an expose).
void Window::Impl::show(bool whole)
{
    SDL_Surface* surface = SDL_GetWindowSurface(window.get());
    if (surface == nullptr) return;  // none while minimised: the expose that follows shows it all
    const Placement p = place_picture(surface->w, surface->h);
    if (whole) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        changed = {0, 0, PICTURE_WIDTH, PICTURE_HEIGHT};
    }
    if (changed.w == 0) return;
    copy_scaled(*surface, p, changed);
    if (whole) {
        SDL_UpdateWindowSurface(window.get());
    } else {
        SDL_Rect out = {p.x + changed.x * p.scale, p.y + changed.y * p.scale, changed.w * p.scale, changed.h * p.scale};
        const SDL_Rect all = {0, 0, surface->w, surface->h};
        if (SDL_IntersectRect(&out, &all, &out)) SDL_UpdateWindowSurfaceRects(window.get(), &out, 1);
    }
    changed = {};
    ++presents;
}

// Each picture pixel becomes a scale x scale block of the surface: nearest neighbour, so sharp at
// every size. Blocks outside the surface are left out.
void Window::Impl::copy_scaled(SDL_Surface& surface, const Placement& p, const SDL_Rect& part)
{
    if (SDL_MUSTLOCK(&surface)) SDL_LockSurface(&surface);
    std::uint32_t last_in = 0;
    std::uint32_t last_out = SDL_MapRGB(surface.format, 0, 0, 0);
    for (int y = part.y; y < part.y + part.h; ++y) {
        for (int dy = 0; dy < p.scale; ++dy) {
            const int out_y = p.y + y * p.scale + dy;
            if (out_y < 0 || out_y >= surface.h) continue;
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface.pixels) +
                                                         static_cast<std::ptrdiff_t>(out_y) * surface.pitch);
            for (int x = part.x; x < part.x + part.w; ++x) {
                const std::uint32_t in = picture.at(x, y);
                if (in != last_in) {
                    last_in = in;
                    last_out = SDL_MapRGB(surface.format, static_cast<std::uint8_t>(in >> 16),
                                          static_cast<std::uint8_t>(in >> 8), static_cast<std::uint8_t>(in));
                }
                for (int dx = 0; dx < p.scale; ++dx) {
                    const int out_x = p.x + x * p.scale + dx;
                    if (out_x >= 0 && out_x < surface.w) row[out_x] = last_out;
                }
            }
        }
    }
    if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
}

void Window::Impl::tick()
{
    if (!options.blink) return;
    const bool phase = (options.clock_ms() / BLINK_HALF_MS) % 2 == 0;
    if (phase == blink_on) return;
    blink_on = phase;
    if (update_cursor()) show();
}

int Window::Impl::wait_timeout_ms() const
{
    if (!options.blink || !cursor_wanted()) return WAIT_SLICE_MS;
    return static_cast<int>(BLINK_HALF_MS - options.clock_ms() % BLINK_HALF_MS) + 1;
}

void Window::Impl::pump(int timeout_ms)
{
    SDL_Event event;
    bool got = timeout_ms > 0 ? SDL_WaitEventTimeout(&event, timeout_ms) != 0 : SDL_PollEvent(&event) != 0;
    while (got) {
        handle(event);
        got = SDL_PollEvent(&event) != 0;
    }
    if (x_connection_lost()) display_lost();
}

void Window::Impl::handle(const SDL_Event& event)
{
    if (event.type == wake_event && wake_event != static_cast<std::uint32_t>(-1)) {
        wake_sent = false;
        woken = true;
        return;
    }
    switch (event.type) {
    case SDL_KEYDOWN: {
        const PlaceResult result =
            translate_press({event.key.keysym.scancode, event.key.keysym.sym, event.key.keysym.mod, reading_text});
        drop_text = result.by_place;
        if (result.key) typed(*result.key);
        break;
    }
    case SDL_TEXTINPUT:
        if (drop_text) {
            drop_text = false;
            break;
        }
        for (const platform::KeyEvent key : translate_text(event.text.text)) typed(key);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID != window_id) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            closed();
        else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED)
            show(true);
        break;
    default: break;
    }
}

// The keys the window answers itself, which never reach the PC (host/common/front_end.h). A
// window has no shell to go back to: Ctrl-Z is the program's, like any key.
void Window::Impl::typed(platform::KeyEvent key)
{
    const HostKeys::Answer answer = host_keys.answer(key);
    if (answer.closes_card) show_card(false);
    switch (answer.action) {
    case HostKeys::Action::program: queue(key); return;
    case HostKeys::Action::show_card: show_card(true); break;
    case HostKeys::Action::repaint:
        redraw();
        update_cursor();
        show(true);
        break;
    case HostKeys::Action::full_screen: toggle_full_screen(); break;
    case HostKeys::Action::suspend:
    case HostKeys::Action::nothing: break;
    }
    closes = 0;
}

// The whole screen, the picture at the largest whole scale that fits it, centred; or the window
// back as it was.
void Window::Impl::toggle_full_screen()
{
    const bool full =
        (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (!full) SDL_GetWindowSize(window.get(), &windowed_width, &windowed_height);
    if (SDL_SetWindowFullscreen(window.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        std::fprintf(stderr, "velmaro: the window cannot take the whole screen: %s\n", SDL_GetError());
    // A window manager gives the window its size back; without one (or on a driver that only
    // sizes the window to the screen) the window does it itself.
    if (full) SDL_SetWindowSize(window.get(), windowed_width, windowed_height);
    show(true);
}

void Window::Impl::queue(platform::KeyEvent key)
{
    closes = 0;
    // Ctrl-C is the next key the program reads: the keys typed ahead of it go, as DOS drops them.
    if (key.ch == CTRL_C.ch) keys.clear();
    if (keys.size() < KEY_QUEUE_LIMIT) keys.push_back(key);
}

void Window::Impl::closed()
{
    if (closes > 0) {
        options.on_second_close();
        return;
    }
    host_keys.close_card();
    show_card(false);
    queue(CTRL_C);  // the program asks whether to leave
    closes = 1;
}

// Until `duration` has passed or a key is typed; the key stays for the next look. SDL waits in
// whole milliseconds, the nearest number, and again while half a millisecond or more is left (an
// event that brings no key, SDL's own clock of whole milliseconds): the sleep ends within half a
// millisecond of its time.
void Window::Impl::sleep_unless_typed(std::chrono::nanoseconds duration)
{
    using namespace std::chrono;
    const auto until = steady_clock::now() + duration;
    for (auto left = duration; keys.empty() && !woken; left = until - steady_clock::now()) {
        const auto ms = duration_cast<milliseconds>(left + microseconds(500)).count();
        if (ms < 1) {
            if (left == duration && left > nanoseconds{0}) std::this_thread::sleep_for(left);  // too short to wait on
            return;
        }
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(ms, WAIT_SLICE_MS))) != 0) handle(event);
        if (x_connection_lost()) display_lost();
    }
}

Window::Window(WindowOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Window::~Window() = default;

void Window::present(const platform::ScreenView& view) { impl_->present(view); }

std::optional<platform::KeyEvent> Window::poll(std::uint64_t /*now_clocks*/)
{
    impl_->pump(0);
    impl_->tick();
    if (impl_->keys.empty()) return std::nullopt;
    const platform::KeyEvent key = impl_->keys.front();
    impl_->keys.pop_front();
    return key;
}

std::optional<platform::KeyEvent> Window::typed(std::uint64_t now_clocks) { return poll(now_clocks); }

std::optional<platform::TimedKey> Window::wait(std::uint64_t now_clocks)
{
    for (;;) {
        if (stop_requested()) return std::nullopt;
        if (!impl_->keys.empty()) {
            const platform::KeyEvent key = impl_->keys.front();
            impl_->keys.pop_front();
            return platform::TimedKey{key, now_clocks};
        }
        if (impl_->woken) {
            impl_->woken = false;
            impl_->wait_woken = true;
            return std::nullopt;
        }
        impl_->pump(impl_->wait_timeout_ms());
        impl_->tick();
    }
}

void Window::program_reads_text(bool reading) { impl_->reading_text = reading; }

void Window::sleep_unless_typed(std::chrono::nanoseconds duration) { impl_->sleep_unless_typed(duration); }

void Window::wake()
{
    if (impl_->wake_event == static_cast<std::uint32_t>(-1) || impl_->wake_sent.exchange(true)) return;
    SDL_Event event = {};
    event.type = impl_->wake_event;
    if (SDL_PushEvent(&event) != 1) impl_->wake_sent = false;
}

bool Window::take_wake()
{
    const bool woken = impl_->wait_woken;
    impl_->wait_woken = false;
    return woken;
}

std::vector<std::uint32_t> Window::read_output(int& width, int& height)
{
    SDL_Surface* surface = SDL_GetWindowSurface(impl_->window.get());
    width = surface ? surface->w : 0;
    height = surface ? surface->h : 0;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (surface == nullptr) return pixels;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                                 static_cast<std::ptrdiff_t>(y) * surface->pitch);
        for (int x = 0; x < width; ++x) {
            std::uint8_t r = 0, g = 0, b = 0;
            SDL_GetRGB(row[x], surface->format, &r, &g, &b);
            pixels[static_cast<std::size_t>(y * width + x)] =
                0xFF000000u | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return pixels;
}

std::uint64_t Window::presents() const { return impl_->presents; }

std::uint32_t Window::sdl_id() const { return impl_->window_id; }

}  // namespace host::window
