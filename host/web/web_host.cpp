#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "host/common/key_card.h"
#include "host/common/pacing.h"
#include "platform/clock.h"

namespace host::web {
namespace {

// The cursor blinks as the window's does, as a VGA's: 8 frames on and 8 off at 70 Hz.
constexpr double BLINK_MS = 8 * 1000.0 / 70;

// The page's side (web/velmaro.js sets Module.velmaro).
EM_JS(void, js_show_picture, (const std::uint8_t* rgba, int width, int height, int x, int y, int w, int h), {
    if (Module.velmaro) Module.velmaro.show(rgba, width, height, x, y, w, h);
});
// Sleeps in the browser until `ms` have passed (never, when negative) or js_wake is called.
EM_ASYNC_JS(void, js_sleep_until_woken, (double ms), {
    await new Promise(function(resolve) {
        var timer = ms >= 0 ? setTimeout(wake, ms) : 0;
        function wake()
        {
            clearTimeout(timer);
            Module.velmaroWake = null;
            resolve();
        }
        Module.velmaroWake = wake;
    });
});
EM_JS(void, js_reading_text, (int reading), {
    if (Module.velmaro) Module.velmaro.readingText(reading != 0);
});
EM_JS(void, js_wake, (), {
    if (Module.velmaroWake) Module.velmaroWake();
});
// A MIDI message to the page's output, heard when the worklet plays the sample `sample` of its
// stream, or (with none) at `at_ms` on performance.now's clock.
EM_JS(void, js_midi_send, (int status, int data1, int data2, double sample, double at_ms), {
    if (Module.velmaro) Module.velmaro.midiSend(status, data1, data2, sample, at_ms);
});
EM_JS(double, js_audio_posted, (), { return Module.velmaro ? Module.velmaro.audio.posted : 0; });
EM_JS(int, js_audio_running, (), { return Module.velmaro && Module.velmaro.audioRunning() ? 1 : 0; });
EM_JS(double, js_audio_queued, (), { return Module.velmaro ? Module.velmaro.audioQueued() : 0; });
EM_JS(void, js_post_samples, (const float* samples, int count, int audible), {
    if (Module.velmaro) Module.velmaro.postSamples(HEAPF32.slice(samples >> 2, (samples >> 2) + count), audible != 0);
});
EM_JS(void, js_sound_pauses, (), {
    if (Module.velmaro) Module.velmaro.soundPauses();
});
EM_JS(double, js_underruns, (), { return Module.velmaro ? Module.velmaro.audio.underruns : 0; });
EM_JS(void, js_wake_audio, (), {
    if (Module.velmaro) Module.velmaro.wakeAudio();
});
// The drives' store (host/web/drive_store.js): the file `from` kept in IndexedDB as `to`, or `path`
// removed from it; 1 once the browser has it on its disk.
EM_ASYNC_JS(int, js_keep_file, (const char* from, const char* to), {
    var bytes;
    try {
        bytes = FS.readFile(UTF8ToString(from));
    } catch (e) {
        return 0;
    }
    return await Module.velmaroDrives.keep(UTF8ToString(to), bytes) ? 1 : 0;
});
EM_ASYNC_JS(int, js_forget_file, (const char* path),
            { return await Module.velmaroDrives.forget(UTF8ToString(path)) ? 1 : 0; });
EM_ASYNC_JS(int, js_open_drives, (const char* root), {
    var opened = await Module.velmaroDrives.open(UTF8ToString(root));
    if (!opened) console.error('velmaro: the drives cannot be kept in this browser:', Module.velmaroDrives.failure());
    return opened ? 1 : 0;
});

std::uint32_t to_rgba(std::uint32_t argb)
{
    // ImageData wants R, G, B, A in that byte order: on a little-endian machine, 0xAABBGGRR.
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

double now_ms() { return emscripten_get_now(); }

}  // namespace

void WebScreen::show_card(bool shown)
{
    if (shown == card_shown_) return;
    card_shown_ = shown;
    draw();
}

void WebScreen::present(const platform::ScreenView& view)
{
    if (view.cells != nullptr) std::copy_n(view.cells, cells_.size(), cells_.begin());
    view_ = view;
    view_.cells = cells_.data();
    phase_ = cursor_phase();
    shown_once_ = true;
    draw();
}

bool WebScreen::cursor_phase() const
{
    if (!blink_) return true;
    return std::fmod(now_ms(), 2 * BLINK_MS) < BLINK_MS;
}

bool WebScreen::cursor_shown() const
{
    return shown_once_ && view_.video_enabled && view_.cursor_visible && view_.cursor_row >= 0 &&
           view_.cursor_row < platform::SCREEN_ROWS && view_.cursor_column >= 0 &&
           view_.cursor_column < platform::SCREEN_COLUMNS && host::window::cursor_lines(view_.cursor_shape).shown;
}

void WebScreen::blink_tick()
{
    if (!blink_ || !cursor_shown() || card_shown_) return;
    const bool phase = cursor_phase();
    if (phase == phase_) return;
    phase_ = phase;
    draw();
}

double WebScreen::until_blink_ms() const
{
    if (!blink_ || !cursor_shown()) return -1;
    // Just past the change, so that the phase has turned when the program looks.
    return BLINK_MS - std::fmod(now_ms(), BLINK_MS) + 0.5;
}

WebScreen::DrawnCursor WebScreen::wanted_cursor() const
{
    if (!cursor_shown() || !phase_ || card_shown_) return {};
    const host::window::CursorLines lines = host::window::cursor_lines(view_.cursor_shape);
    return {view_.cursor_row, view_.cursor_column, lines.first, lines.last};
}

WebScreen::CursorState WebScreen::cursor() const
{
    const DrawnCursor drawn = wanted_cursor();
    return {view_.cursor_row, view_.cursor_column, drawn.first, drawn.last};
}

void WebScreen::draw(bool whole)
{
    using host::window::CELL_HEIGHT;
    using host::window::CELL_WIDTH;
    constexpr int COLUMNS = platform::SCREEN_COLUMNS;
    shown_ = cells_;
    if (card_shown_) host::window::put_card(shown_, host::key_card(host::FrontEndKind::web));
    const DrawnCursor cursor = wanted_cursor();
    const bool video = view_.video_enabled;
    // The rectangle of cells drawn anew.
    int top = platform::SCREEN_ROWS, left = COLUMNS, bottom = -1, right = -1;
    const auto redraw = [&](int row, int column) {
        const platform::Cell cell = shown_[static_cast<std::size_t>(row * COLUMNS + column)];
        picture_.draw_cell(row, column, cell);
        if (row == cursor.row && column == cursor.column)
            picture_.draw_cursor(row, column, cell, host::window::CursorLines{true, cursor.first, cursor.last});
        top = std::min(top, row);
        bottom = std::max(bottom, row);
        left = std::min(left, column);
        right = std::max(right, column);
    };
    if (!video) {
        // The PC's screen is black while its video is off.
        if (drawn_video_ || !drawn_once_ || whole) {
            picture_.fill(host::window::vga_colour(0));
            top = left = 0;
            bottom = platform::SCREEN_ROWS - 1;
            right = COLUMNS - 1;
        }
    } else if (whole || !drawn_once_ || !drawn_video_) {
        for (int row = 0; row < platform::SCREEN_ROWS; ++row)
            for (int column = 0; column < COLUMNS; ++column) redraw(row, column);
    } else {
        for (int row = 0; row < platform::SCREEN_ROWS; ++row)
            for (int column = 0; column < COLUMNS; ++column) {
                const auto at = static_cast<std::size_t>(row * COLUMNS + column);
                if (shown_[at].ch != drawn_[at].ch || shown_[at].attr != drawn_[at].attr) redraw(row, column);
            }
        if (!(cursor == drawn_cursor_)) {
            if (drawn_cursor_.row >= 0) redraw(drawn_cursor_.row, drawn_cursor_.column);
            if (cursor.row >= 0) redraw(cursor.row, cursor.column);
        }
    }
    drawn_ = shown_;
    drawn_cursor_ = video ? cursor : DrawnCursor{};
    drawn_video_ = video;
    drawn_once_ = true;
    if (bottom < 0) return;
    const int x = left * CELL_WIDTH, y = top * CELL_HEIGHT;
    const int width = (right - left + 1) * CELL_WIDTH, height = (bottom - top + 1) * CELL_HEIGHT;
    auto* out = reinterpret_cast<std::uint32_t*>(rgba_.data());
    for (int py = y; py < y + height; ++py)
        for (int px = x; px < x + width; ++px)
            out[py * host::window::PICTURE_WIDTH + px] = to_rgba(picture_.at(px, py));
    show(x, y, width, height);
}

void WebScreen::show(int x, int y, int width, int height)
{
    js_show_picture(rgba_.data(), host::window::PICTURE_WIDTH, host::window::PICTURE_HEIGHT, x, y, width, height);
}

platform::KeyEvent WebKeys::take()
{
    const platform::KeyEvent key = keys_.front();
    keys_.pop_front();
    ++taken_;
    waits_at_take_ = waits_;
    return key;
}

void WebKeys::push(platform::KeyEvent key)
{
    history_.push_back(key);
    if (history_.size() > HISTORY) history_.pop_front();
    const host::HostKeys::Answer answer = host_keys_.answer(key);
    if (answer.closes_card) screen_.show_card(false);
    switch (answer.action) {
    case host::HostKeys::Action::program:
        keys_.push_back(key);
        wake_waiting();
        break;
    case host::HostKeys::Action::show_card: screen_.show_card(true); break;
    case host::HostKeys::Action::repaint: screen_.repaint(); break;
    case host::HostKeys::Action::suspend:
    case host::HostKeys::Action::full_screen:
    case host::HostKeys::Action::nothing: break;
    }
}

void WebKeys::program_reads_text(bool reading)
{
    reading_text_ = reading;
    js_reading_text(reading ? 1 : 0);
}

std::optional<platform::KeyEvent> WebKeys::poll(std::uint64_t)
{
    if (keys_.empty()) return std::nullopt;
    return take();
}

std::optional<platform::KeyEvent> WebKeys::typed(std::uint64_t)
{
    if (keys_.empty()) return std::nullopt;
    return take();
}

void WebKeys::wake()
{
    woken_ = true;
    wake_waiting();
}

bool WebKeys::take_wake()
{
    const bool woken = wait_woken_;
    wait_woken_ = false;
    return woken;
}

std::optional<platform::TimedKey> WebKeys::wait(std::uint64_t now_clocks)
{
    ++waits_;
    while (keys_.empty()) {
        if (woken_) {
            woken_ = false;
            wait_woken_ = true;
            return std::nullopt;
        }
        const double again_ms = idle_ ? idle_() : -1;
        if (!keys_.empty() || woken_) continue;
        // The browser runs (events, frames, the worklet's messages) until a key, a job from the
        // page or the next blink: while nothing changes, the wait costs nothing. The sound stops
        // here until the next key: the worklet's queue that runs dry meanwhile is no underrun.
        yield_to_browser();
        js_sound_pauses();
        js_sleep_until_woken(again_ms);
    }
    return platform::TimedKey{take(), now_clocks};
}

namespace {
WebAudioSink* the_sink = nullptr;  // the one the program plays through, whose sound goes out at a yield
}  // namespace

void yield_to_browser()
{
    if (the_sink) the_sink->post();
}

WebAudioSink::WebAudioSink() { the_sink = this; }

WebAudioSink::~WebAudioSink()
{
    if (the_sink == this) the_sink = nullptr;
}

bool WebAudioSink::running() { return js_audio_running() != 0; }

void WebAudioSink::render_to(std::uint64_t clocks)
{
    renderer_.render_to(clocks, chunk_);
    rendered_clocks_ = clocks;
    // Woken late, the program finds the worklet's queue short: what it renders then goes out as
    // it comes, a few milliseconds at a time, not at the end of the run, which may be too late.
    if (chunk_.size() < looked_at_ + POST_SOON) return;
    looked_at_ = chunk_.size();
    if (js_audio_queued() < SHORT_QUEUE_SECONDS) post();
}

double WebAudioSink::sample_at(std::uint64_t clocks) const
{
    if (!running()) return -1;
    const double after = (static_cast<double>(clocks) - static_cast<double>(rendered_clocks_)) * SAMPLE_RATE_HZ /
                         static_cast<double>(platform::TIMER_HZ);
    return std::max(0.0, js_audio_posted() + static_cast<double>(chunk_.size()) + after);
}

void WebAudioSink::finish(std::uint64_t clocks)
{
    renderer_.finish(clocks, chunk_);
    rendered_clocks_ = clocks;
    post();
}

void WebAudioSink::post()
{
    if (chunk_.empty()) return;
    // Below this the speaker's sound is gone (-80 dB of full scale): silence to the page, which
    // rests the audio context after a while of it.
    constexpr float AUDIBLE = 1e-4f;
    const bool audible = std::any_of(chunk_.begin(), chunk_.end(), [](float s) { return std::fabs(s) > AUDIBLE; });
    if (audible && !running()) js_wake_audio();  // a resting context resumes for the sound
    if (running()) js_post_samples(chunk_.data(), static_cast<int>(chunk_.size()), audible ? 1 : 0);
    chunk_.clear();
    looked_at_ = 0;
}

std::uint64_t WebAudioSink::underruns() const { return static_cast<std::uint64_t>(js_underruns()); }

double WebAudioSink::queued_seconds() const
{
    // What is rendered and not yet posted is queued too: it goes out before the program sleeps.
    return js_audio_queued() + static_cast<double>(chunk_.size()) / SAMPLE_RATE_HZ;
}

namespace {

// A sleep ends early when a key comes (WebKeys::push wakes it), so the program takes it at once.
PacingClock browser_clock()
{
    return {
        [] { return std::chrono::nanoseconds(static_cast<std::int64_t>(now_ms() * 1e6)); },
        [](std::chrono::nanoseconds duration) {
            yield_to_browser();
            js_sleep_until_woken(std::max(1.0, std::chrono::duration<double, std::milli>(duration).count()));
        },
    };
}

// The lead on the worklet's queue. The page's main thread wakes later than a native audio thread
// (after the page's other work, as the browser's timers allow: up to 30 ms late on a busy
// machine), so a refill leaves 40 ms where the native lead leaves 12, which ran dry there.
constexpr PacingLead PAGE_LEAD{std::chrono::milliseconds(80), std::chrono::milliseconds(40)};

}  // namespace

WebPacer::WebPacer(WebAudioSink& sink)
    : device_(make_pacer(sink, false, browser_clock(), PAGE_LEAD)), clock_(make_clock_pacer(browser_clock()))
{}

void WebPacer::pace(std::uint64_t now_clocks)
{
    if (WebAudioSink::running()) {
        device_->pace(now_clocks);
        clock_->resync(now_clocks);
    } else {
        clock_->pace(now_clocks);
    }
}

std::uint64_t WebPacer::resync(std::uint64_t now_clocks)
{
    if (WebAudioSink::running()) return device_->resync(now_clocks);
    return clock_->resync(now_clocks);
}

std::chrono::nanoseconds WebPacer::heard_at(std::uint64_t clocks) const
{
    return WebAudioSink::running() ? device_->heard_at(clocks) : clock_->heard_at(clocks);
}

void WebMidiOut::send(std::uint64_t at_clocks, int status, int data1, int data2)
{
    js_midi_send(status | channel_, data1 & 0x7F, data2 & 0x7F, sink_.sample_at(at_clocks),
                 static_cast<double>(pacer_.heard_at(at_clocks).count()) / 1e6);
}

void WebMidiOut::note_on(std::uint64_t at_clocks, int note, int velocity) { send(at_clocks, 0x90, note, velocity); }

void WebMidiOut::note_off(std::uint64_t at_clocks, int note) { send(at_clocks, 0x80, note, 0); }

void wake_waiting() { js_wake(); }

bool open_drives() { return js_open_drives(DRIVES_ROOT) != 0; }

int WebFileSystem::create_temp(const std::string& path, std::string& temp_path, std::string& target_path)
{
    const int fd = PosixFileSystem::create_temp(path, temp_path, target_path);
    if (fd >= 0) temps_.insert(temp_path);
    return fd;
}

bool WebFileSystem::rename(const std::string& from, const std::string& to)
{
    // The store first: when the browser does not keep the file, the old one stays in both, and
    // the close that asked for the rename fails as on a full disk.
    yield_to_browser();
    if (js_keep_file(from.c_str(), to.c_str()) == 0) return false;
    const bool done = PosixFileSystem::rename(from, to);
    if (done) temps_.erase(from);
    return done;
}

bool WebFileSystem::remove(const std::string& path)
{
    // A save's own file beside its name was never in the store.
    if (temps_.erase(path) == 0) {
        yield_to_browser();
        if (js_forget_file(path.c_str()) == 0) return false;
    }
    return PosixFileSystem::remove(path);
}

}  // namespace host::web
