#include "host/window/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <deque>
#include <string>

#include "host/system/stop.h"
#include "host/window/window_keys.h"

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

struct SdlVideo {
    SdlVideo()
    {
        // Our own handlers stay: SDL must not turn SIGINT or SIGTERM into a quit event.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            throw WindowUnavailable(std::string("cannot open a window: ") + SDL_GetError());
    }
    ~SdlVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
};

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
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

} // namespace

Placement place_picture(int width, int height)
{
    const int scale = std::max(1, std::min(width / PICTURE_WIDTH, height / PICTURE_HEIGHT));
    return {scale, (width - PICTURE_WIDTH * scale) / 2, (height - PICTURE_HEIGHT * scale) / 2};
}

struct Window::Impl {
    explicit Impl(WindowOptions o);

    void present(const platform::ScreenView& view);
    void show();
    bool update_cursor();
    void tick();
    void pump(int timeout_ms);
    void handle(const SDL_Event& event);
    void queue(platform::KeyEvent key);
    void closed();
    int wait_timeout_ms() const;
    bool cursor_wanted() const { return video_on && have_view && cursor_visible; }

    WindowOptions options;
    SdlVideo video;
    std::unique_ptr<SDL_Window, WindowDeleter> window;
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer;
    std::unique_ptr<SDL_Texture, TextureDeleter> texture;
    std::uint32_t window_id = 0;

    VgaPicture picture;
    std::array<platform::Cell, platform::SCREEN_ROWS * platform::SCREEN_COLUMNS> cells = {};  // what the picture shows
    bool have_view = false;
    bool video_on = true;
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = true;
    std::uint16_t cursor_shape = 0x0607;
    bool blink_on = true;
    CursorState cursor = {};  // the cursor as drawn into the picture
    std::uint64_t presents = 0;

    std::deque<platform::KeyEvent> keys = {};
    bool drop_text = false;  // the next text event belongs to a key taken from its position
    int closes = 0;          // closes since the last key typed
};

Window::Impl::Impl(WindowOptions o) : options(std::move(o))
{
    if (!options.on_second_close) options.on_second_close = [] { request_stop(SIGHUP); };
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    const int scale = start_scale();
    window.reset(SDL_CreateWindow("VELMARO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  PICTURE_WIDTH * scale, PICTURE_HEIGHT * scale,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window) throw WindowUnavailable(std::string("cannot open a window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(window.get(), PICTURE_WIDTH, PICTURE_HEIGHT);
    window_id = SDL_GetWindowID(window.get());
    renderer.reset(SDL_CreateRenderer(window.get(), -1, 0));
    if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer) throw WindowUnavailable(std::string("cannot draw in a window: ") + SDL_GetError());
    texture.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    PICTURE_WIDTH, PICTURE_HEIGHT));
    if (!texture) throw WindowUnavailable(std::string("cannot draw in a window: ") + SDL_GetError());
    SDL_StartTextInput();
    show();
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
            picture.draw_cell(row, column, cell);
            if (cursor.drawn && cursor.row == row && cursor.column == column) cursor.drawn = false;
            touched = true;
        }
    }
    have_view = true;
    cursor_row = view.cursor_row;
    cursor_column = view.cursor_column;
    cursor_visible = view.cursor_visible;
    cursor_shape = view.cursor_shape;
    if (redraw_all) {
        if (video_on) {
            for (int row = 0; row < platform::SCREEN_ROWS; ++row)
                for (int column = 0; column < platform::SCREEN_COLUMNS; ++column)
                    picture.draw_cell(row, column, cells[static_cast<std::size_t>(row * platform::SCREEN_COLUMNS + column)]);
        } else {
            picture.fill(vga_colour(0));  // the PC's screen is black while its video is off
        }
        cursor.drawn = false;
    }
    touched = update_cursor() || touched;
    if (touched) show();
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
    if (cursor.drawn)
        picture.draw_cell(cursor.row, cursor.column,
                          cells[static_cast<std::size_t>(cursor.row * platform::SCREEN_COLUMNS + cursor.column)]);
    if (wanted.drawn)
        picture.draw_cursor(wanted.row, wanted.column,
                            cells[static_cast<std::size_t>(wanted.row * platform::SCREEN_COLUMNS + wanted.column)],
                            wanted.lines);
    cursor = wanted;
    return true;
}

void Window::Impl::show()
{
    SDL_UpdateTexture(texture.get(), nullptr, picture.data(), PICTURE_WIDTH * 4);
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer.get(), &width, &height);
    const Placement p = place_picture(width, height);
    SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer.get());
    const SDL_Rect to = {p.x, p.y, PICTURE_WIDTH * p.scale, PICTURE_HEIGHT * p.scale};
    SDL_RenderCopy(renderer.get(), texture.get(), nullptr, &to);
    SDL_RenderPresent(renderer.get());
    ++presents;
}

void Window::Impl::tick()
{
    if (!options.blink) return;
    const bool phase = (SDL_GetTicks64() / BLINK_HALF_MS) % 2 == 0;
    if (phase == blink_on) return;
    blink_on = phase;
    if (update_cursor()) show();
}

int Window::Impl::wait_timeout_ms() const
{
    if (!options.blink || !cursor_wanted()) return WAIT_SLICE_MS;
    return static_cast<int>(BLINK_HALF_MS - SDL_GetTicks64() % BLINK_HALF_MS) + 1;
}

void Window::Impl::pump(int timeout_ms)
{
    SDL_Event event;
    bool got = timeout_ms > 0 ? SDL_WaitEventTimeout(&event, timeout_ms) != 0 : SDL_PollEvent(&event) != 0;
    while (got) {
        handle(event);
        got = SDL_PollEvent(&event) != 0;
    }
}

void Window::Impl::handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN: {
        const PressResult result = translate_press({event.key.keysym.scancode, event.key.keysym.sym, event.key.keysym.mod});
        drop_text = result.from_position;
        if (result.key) queue(*result.key);
        break;
    }
    case SDL_TEXTINPUT:
        if (drop_text) {
            drop_text = false;
            break;
        }
        for (const platform::KeyEvent key : translate_text(event.text.text)) queue(key);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID != window_id) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed();
        else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED)
            show();
        break;
    default: break;
    }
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
    queue(CTRL_C);  // the program asks whether to leave
    closes = 1;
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

std::optional<platform::TimedKey> Window::wait(std::uint64_t now_clocks)
{
    for (;;) {
        if (stop_requested()) return std::nullopt;
        if (!impl_->keys.empty()) {
            const platform::KeyEvent key = impl_->keys.front();
            impl_->keys.pop_front();
            return platform::TimedKey{key, now_clocks};
        }
        impl_->pump(impl_->wait_timeout_ms());
        impl_->tick();
    }
}

std::vector<std::uint32_t> Window::read_output(int& width, int& height)
{
    SDL_GetRendererOutputSize(impl_->renderer.get(), &width, &height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // What was presented is drawn again into the back buffer, to read it from there.
    const Placement p = place_picture(width, height);
    SDL_RenderClear(impl_->renderer.get());
    const SDL_Rect to = {p.x, p.y, PICTURE_WIDTH * p.scale, PICTURE_HEIGHT * p.scale};
    SDL_RenderCopy(impl_->renderer.get(), impl_->texture.get(), nullptr, &to);
    SDL_RenderReadPixels(impl_->renderer.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4);
    SDL_RenderPresent(impl_->renderer.get());
    return pixels;
}

std::uint64_t Window::presents() const { return impl_->presents; }

std::uint32_t Window::sdl_id() const { return impl_->window_id; }

} // namespace host::window
