#pragma once
// The web page's host: the PC's ports in a browser, through emscripten. The program runs on the
// page's main thread under Asyncify: where a terminal would sleep (the pacer, the wait for a key)
// the run yields to the browser with emscripten_sleep and resumes where it stopped.
//   screen: a 720x400 VGA picture (host/common/vga_picture.h) handed to the page's canvas
//   keys:   the page's keydown events, as PC keys, queued until the keyboard takes them
//   sound:  the band-limited renderer at 48 kHz, posted to the page's AudioWorklet
//   drives: A: to F: are folders in memory, each saved file written alone to IndexedDB
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/common/front_end.h"
#include "host/common/note_out.h"
#include "host/common/pacing.h"
#include "host/common/renderer.h"
#include "host/common/vga_picture.h"
#include "host/system/file_system.h"
#include "platform/audio_sink.h"
#include "platform/display.h"
#include "platform/key_source.h"
#include "platform/pacer.h"

namespace host::web {

// Where the drives' folders are in emscripten's file system: DRIVES_ROOT/A ... DRIVES_ROOT/F.
inline constexpr const char* DRIVES_ROOT = "/drives";
inline constexpr char FIRST_DRIVE = 'A';
inline constexpr char LAST_DRIVE = 'F';

// The canvas's picture: the screen drawn as the window draws it, as RGBA bytes for ImageData.
class WebScreen final : public platform::Display {
public:
    explicit WebScreen(bool blink) : blink_(blink) {}
    void present(const platform::ScreenView& view) override;
    // The key card (F12) over the screen, or not.
    void show_card(bool shown);
    bool card_shown() const { return card_shown_; }
    // The whole picture drawn and handed over again (Ctrl-L).
    void repaint() { draw(true); }
    // Redraws the cursor's cell when its blink phase has changed since the last picture.
    void blink_tick();
    // Milliseconds until the cursor's blink phase changes, or a negative number when nothing on
    // the screen changes with time (the cursor is steady, hidden or off the screen).
    double until_blink_ms() const;
    // The cells last shown, row-major, the card's over the screen's while it shows (for the page's
    // test hook).
    const std::vector<platform::Cell>& cells() const { return shown_; }
    // The cursor as last shown: row, column and the scan lines it covers (none: first > last; the
    // card hides it).
    struct CursorState {
        int row = 0, column = 0, first = 1, last = 0;
    };
    CursorState cursor() const;

private:
    // Draws what differs from the picture last handed over (the cells that changed, the cursor's
    // cells when it moved or blinked; everything when `whole`) and hands over that rectangle.
    void draw(bool whole = false);
    bool cursor_shown() const;
    bool cursor_phase() const;
    // Hands the page the picture, of which only the rectangle (in pixels) has changed.
    void show(int x, int y, int width, int height);

    // The cursor drawn in the picture: where, and its lines (none: first > last).
    struct DrawnCursor {
        int row = -1, column = -1, first = 1, last = 0;
        bool operator==(const DrawnCursor&) const = default;
    };
    DrawnCursor wanted_cursor() const;

    bool blink_ = true;
    bool card_shown_ = false;
    std::vector<platform::Cell> cells_ = std::vector<platform::Cell>(platform::SCREEN_ROWS * platform::SCREEN_COLUMNS);
    std::vector<platform::Cell> shown_ = cells_;  // cells_, and the card over them while it shows
    platform::ScreenView view_ = {};
    bool shown_once_ = false;
    bool phase_ = true;
    // What the picture shows: the cells, the cursor, the video signal; nothing yet at first.
    std::vector<platform::Cell> drawn_ = shown_;
    DrawnCursor drawn_cursor_ = {};
    bool drawn_video_ = false;
    bool drawn_once_ = false;
    host::window::VgaPicture picture_;
    std::vector<std::uint8_t> rgba_ = std::vector<std::uint8_t>(
        static_cast<std::size_t>(host::window::PICTURE_WIDTH * host::window::PICTURE_HEIGHT * 4));
};

// Keys from the page: its keydown handler, the touched screen, its buttons and its text field call
// velmaro_* (web_main.cpp), which hand them here. The keys the page answers itself
// (host::HostKeys: F12's key card, Ctrl-L) are answered on `screen`; the rest are queued.
class WebKeys final : public host::WakeableKeys {
public:
    // `idle` runs while the program waits for a key (blink, jobs from the page's buttons) and says
    // in how many milliseconds it wants to run again (negative: not until the page wakes it).
    // Between its runs the program sleeps in the browser until then, or until a key or a job
    // from the page wakes it (wake_waiting).
    WebKeys(WebScreen& screen, std::function<double()> idle) : screen_(screen), idle_(std::move(idle)) {}
    void push(platform::KeyEvent key);
    // The program reads text (a name, a field, an answer): the page's keys then give the layout's
    // characters, and the page opens its text field (a touch screen's keyboard).
    void program_reads_text(bool reading) override;
    bool reading_text() const { return reading_text_; }
    std::optional<platform::KeyEvent> poll(std::uint64_t now_clocks) override;
    std::optional<platform::KeyEvent> typed(std::uint64_t now_clocks) override;
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override;
    void program_idle(std::uint64_t) override { ++waits_; }
    // A MIDI keyboard's note has come (engine::MidiKeys types it): a wait under way ends.
    void wake() override;
    bool take_wake() override;
    // For the page's test hook: the keys taken so far, and how many times since the last of them
    // the program has waited for a key: blocked for one, or released its time slice with none
    // buffered (at a blinking question). From one on, the program has done what the key asked
    // and looks for the next one. Its polls while it works (between the notes it plays, in its
    // pauses) are no sign of that and are not counted.
    int taken() const { return taken_; }
    int waited_since_taken() const { return waits_ - waits_at_take_; }
    int queued() const { return static_cast<int>(keys_.size()); }
    // For the page's test hook: the keys the page handed over, the latest last (at most HISTORY).
    static constexpr std::size_t HISTORY = 32;
    const std::deque<platform::KeyEvent>& history() const { return history_; }

private:
    platform::KeyEvent take();

    WebScreen& screen_;
    host::HostKeys host_keys_{{}};  // a page has no shell to suspend to, and keeps its own full screen
    bool reading_text_ = false;
    std::function<double()> idle_;
    int taken_ = 0;
    int waits_ = 0;
    int waits_at_take_ = 0;
    std::deque<platform::KeyEvent> keys_ = {};
    std::deque<platform::KeyEvent> history_ = {};
    bool woken_ = false;       // woken, not yet told to a wait
    bool wait_woken_ = false;  // the last wait ended on it
};

// The speaker's sound, rendered at SAMPLE_RATE_HZ and posted to the page's AudioWorklet while the
// page's audio context runs (it starts with the first key); before that it is dropped. After a
// while of silence the page rests the context: silence is dropped then, and the program is paced
// on the browser's clock, until sound comes and resumes it. The
// samples of a run of the program are posted together when it yields to the browser (before
// every sleep: yield_to_browser), one message where a message a service would be a thousand a
// second; they could not play sooner, since the program runs ahead of the worklet's clock. Only a
// program woken so late that the worklet's queue is short posts as it renders.
class WebAudioSink final : public platform::AudioSink {
public:
    WebAudioSink();
    ~WebAudioSink() override;
    WebAudioSink(const WebAudioSink&) = delete;
    WebAudioSink& operator=(const WebAudioSink&) = delete;
    void speaker(std::uint64_t at_clocks, bool high) override { renderer_.speaker(at_clocks, high); }
    void render_to(std::uint64_t clocks) override;
    double queued_seconds() const override;
    bool paced_by_device() const override { return true; }
    void finish(std::uint64_t clocks) override;
    // How often the worklet's queue ran dry while the program's sound went on.
    std::uint64_t underruns() const override;
    // True while the page's audio context runs, so that the worklet's clock paces the program.
    static bool running();
    // Posts what has been rendered since the last post.
    void post();
    // The place in the worklet's stream of the sample that sounds virtual time `clocks`, while the
    // context runs (else -1): posted or not yet, it is heard when the worklet plays it.
    double sample_at(std::uint64_t clocks) const;

private:
    // While the worklet's queue is shorter than this, what is rendered is posted once there is
    // POST_SOON of it.
    static constexpr double SHORT_QUEUE_SECONDS = 0.02;
    static constexpr std::size_t POST_SOON = SAMPLE_RATE_HZ / 400;  // 2.5 ms

    SpeakerRenderer renderer_;
    std::vector<float> chunk_;
    std::size_t looked_at_ = 0;          // the chunk's size when the queue was last looked at
    std::uint64_t rendered_clocks_ = 0;  // the sound is rendered up to this virtual time
};

// Paced on the worklet's queue while the audio context runs, else on the browser's clock;
// both sleep by yielding to the browser.
class WebPacer final : public host::HostPacer {
public:
    explicit WebPacer(WebAudioSink& sink);
    void pace(std::uint64_t now_clocks) override;
    std::uint64_t resync(std::uint64_t now_clocks) override;
    // On the page's clock (performance.now, in nanoseconds), by whichever of the two paces now.
    std::chrono::nanoseconds heard_at(std::uint64_t clocks) const override;

private:
    std::unique_ptr<host::HostPacer> device_;
    std::unique_ptr<host::HostPacer> clock_;
};

// The program's notes to the MIDI output chosen on the page (Web MIDI), on `channel` (1 to 16),
// each at the moment it is heard: while the sound plays, the page stamps it with the moment the
// worklet plays its sample (on the audio clock, the device's latency included); otherwise with the
// moment the pacer gives, on the page's clock. The browser sends it then. With no output chosen
// they go nowhere; the page sends every note still on off, and All Notes Off, when the output
// changes, when the program ends and when the page goes.
class WebMidiOut final : public host::NoteOut {
public:
    WebMidiOut(int channel, const WebAudioSink& sink, const host::HostPacer& pacer)
        : channel_(static_cast<std::uint8_t>(channel - 1)), sink_(sink), pacer_(pacer)
    {}
    void note_on(std::uint64_t at_clocks, int note, int velocity) override;
    void note_off(std::uint64_t at_clocks, int note) override;

private:
    void send(std::uint64_t at_clocks, int status, int data1, int data2);

    std::uint8_t channel_;  // 0 to 15
    const WebAudioSink& sink_;
    const host::HostPacer& pacer_;
};

// The POSIX file system over emscripten's, each file that takes its name (a save's close) or is
// removed written alone to the drives' store in IndexedDB (host/web/drive_store.js) before it
// changes here, so that a saved roll stays across reloads and the page's other tabs see it. A
// file the browser does not keep fails its rename, and so the DOS's close: " Save Error! ".
class WebFileSystem final : public host::PosixFileSystem {
public:
    int create_temp(const std::string& path, std::string& temp_path, std::string& target_path) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;

private:
    std::set<std::string> temps_;  // the files of saves under way, which only this tab has
};

// Ends the sleep of a program waiting for a key (WebKeys::wait), so that it looks again at once.
void wake_waiting();

// What the program does before it sleeps in the browser: posts the sound it has rendered.
void yield_to_browser();

// Makes the drives' folders (DRIVES_ROOT/A ... F) and reads into them the files the drives' store
// holds; false when the browser has no store for them (every save then fails).
bool open_drives();

}  // namespace host::web
