#pragma once
// The emulated PC: virtual time in timer input clocks, ports, the interrupt flag, the BIOS
// video and keyboard services and DOS, connected to the host through its adapters.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/audio_sink.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/key_source.h"
#include "platform/pacer.h"
#include "platform/speaker.h"
#include "platform/stop_request.h"
#include "platform/timer.h"
#include "platform/video.h"

namespace platform {

inline constexpr std::uint16_t PORT_TIMER2 = 0x42;
inline constexpr std::uint16_t PORT_TIMER_CONTROL = 0x43;
inline constexpr std::uint16_t PORT_SYSTEM_CONTROL = 0x61;
inline constexpr std::uint16_t CRTC_BASE = Crtc::COLOUR_BASE;
inline constexpr std::uint64_t CLOCKS_PER_WIDTH_UNIT = 5;         // one turn of the pulse-width loop
inline constexpr std::uint64_t SERVICE_CLOCKS = TIMER_HZ / 1000;  // host service about every millisecond
inline constexpr std::size_t BIOS_KEY_BUFFER = 15;
inline constexpr std::uint8_t CTRL_C = 3;
// A keyboard status call takes a little time, so a loop that only polls the keyboard lets
// virtual time run on and sleeps with the pacer instead of spinning in place.
inline constexpr std::uint64_t KEY_STATUS_CLOCKS = 20;
// Before blocking for a key, time runs on this long while an audio device is the clock, so
// that the end of the last sound reaches the device instead of stopping short with a click.
inline constexpr std::uint64_t LINGER_CLOCKS = TIMER_HZ / 4;
// Every other frame of the display adapter's 70 Hz refresh: a host display shown at most this
// often draws a run of quick changes as one frame, and a lone change at once.
inline constexpr std::uint64_t FRAME_CLOCKS = TIMER_HZ / 35;

// The polling loops skip ahead to where they would end unless the build or the host asks for
// them to run literally, every port access made (for comparison, and to rule the shortcut out).
#ifdef VELMARO_LITERAL_LOOPS
inline constexpr bool LITERAL_LOOPS_BY_DEFAULT = true;
#else
inline constexpr bool LITERAL_LOOPS_BY_DEFAULT = false;
#endif

// When bit 0 of the display status register rises: once a scan line of
// line_clocks / line_divisor clocks from `first_rise` on, staying up for `retrace_clocks`.
// By default a line is 64.5 clocks, so 37 lines measure 2386 or 2387 clocks and the
// calibration reads 1193, in tune with a real PC's timer.
struct DisplayTiming {
    std::uint64_t first_rise = 0;
    std::uint64_t line_clocks = 129;
    std::uint64_t line_divisor = 2;
    std::uint64_t retrace_clocks = 12;
};

// The PC's ports to the world outside, implemented by the host (or by a test's fakes).
struct HostPorts {
    KeySource& keys;
    Display* display = nullptr;  // none in tests
    AudioSink& audio;
    Pacer& pacer;
    Drives& drives;
    FileSystem& files;
    const StopRequest* stop = nullptr;  // none: nothing outside ever asks the run to end
    std::uint8_t default_drive = 2;     // C:
    std::uint64_t key_poll_clocks = 0;  // ask the host for keys at most this often (0: every call)
    // Show the screen at most this often while the program runs (0: at every service); always
    // before waiting for a key and at the end.
    std::uint64_t present_clocks = 0;
    bool literal_loops = LITERAL_LOOPS_BY_DEFAULT;  // no fast path through the polling loops
    // Serve the host (render the sound, pace, take typed keys, ask whether to stop) this often. A
    // run with no display, no pacing and no typed keys may take it coarser: nothing it serves
    // changes the run.
    std::uint64_t service_clocks = SERVICE_CLOCKS;
};

class Pc {
public:
    explicit Pc(const HostPorts& host);
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // Time. Every port access costs one clock; BIOS video and DOS services cost none.
    std::uint64_t now() const { return now_; }
    void advance(std::uint64_t clocks)
    {
        if (clocks < next_service_ - now_) {  // the common case: no host service due yet
            now_ += clocks;
            return;
        }
        advance_to_service(clocks);
    }

    // The processor.
    void cli() { interrupts_ = false; }
    void sti() { interrupts_ = true; }
    bool interrupts_enabled() const { return interrupts_; }
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t value);
    void busy_loop(std::uint16_t iterations) { advance(iterations * CLOCKS_PER_WIDTH_UNIT); }
    std::uint16_t read_bios_word(std::uint16_t segment, std::uint16_t offset) const;
    // Every in and out so far.
    std::uint64_t port_accesses() const { return port_accesses_; }

    // Exact shortcuts through the program's polling loops: each ends where the literal loop
    // would, with the same port accesses counted, the same count read and the same host
    // services on the way; where that cannot be foreseen it does nothing and the loop runs.
    bool fast_loops() const { return !host_.literal_loops; }
    // The counter readings (latch channel 2 at port 43h, read port 42h twice) of a loop that
    // stops at the first count not below the one before (the first compared with 0FFFFh):
    // made at once; the count that stopped it.
    std::optional<std::uint16_t> read_count_until_rise();
    // The keyboard status calls (each followed by a release of the time slice) of a loop
    // polling an empty keyboard that must all answer "no key": made at once, leaving the first
    // that might not.
    void skip_empty_keyboard_status();
    // A loop whose every turn does the same one period of timer channel 2 later (a note's pulse
    // loop): the turn made after mark_turn() is made `more` times again at once, each a period
    // later, with its port accesses counted, its speaker changes given and the host's services
    // where they fall. False, and nothing done, unless that turn lasted exactly one period of a
    // timer counting steadily all through it (no count or reading half made) and left the
    // speaker bit clear, the interrupt flag and port 61h as it found them. The turn must make
    // nothing but port accesses.
    void mark_turn();
    bool repeat_turn(std::uint64_t more);

    // BIOS video (interrupt 10h): functions 0, 1, 2, 3, 5, 6, 7 and 9 act on the text video;
    // function 14 is teletype output.
    TextVideo& video() { return video_; }
    const TextVideo& video() const { return video_; }
    void teletype(std::uint8_t ch, std::uint8_t page, std::uint8_t color);

    // BIOS keyboard (interrupt 16h). Keys reach the buffer only while interrupts are enabled;
    // keys typed while they are disabled wait in the keyboard for the interrupt. The two hold
    // BIOS_KEY_BUFFER keys together: a key typed when they are full is lost. A Ctrl-C empties
    // both first, so that it is the next key the program reads.
    KeyEvent keyboard_read();                   // function 0: waits
    std::optional<KeyEvent> keyboard_status();  // function 1: does not remove
    // Interrupt 2Fh function 1680h: the program's loop has nothing to do until a key comes.
    // Ends the run when no key is buffered and the host says none will ever come; else, with no
    // key buffered or held, tells the host that the program waits for one.
    void release_time_slice();
    // Interrupt 2Fh with a multiplex number of those DOS leaves to programs, answered by the host's
    // keyboard: the program reads text from now on, or keys of the instrument again. The key source
    // is told of each change (KeySource::program_reads_text).
    void set_reading_text(bool reading);
    bool reading_text() const { return reading_text_; }

    Dos& dos() { return dos_; }

    // Hand the screen to the host display if anything changed.
    void flush_screen();
    // End of the run: the last sound is rendered, the screen shown.
    void finish();

    const Speaker& speaker() const { return speaker_; }
    const TimerChannel2& timer() const { return timer_; }
    void set_display_timing(const DisplayTiming& timing) { display_timing_ = timing; }
    std::size_t keys_buffered() const { return key_buffer_.size(); }

private:
    void advance_to_service(std::uint64_t clocks);
    void service();
    void end_if_stop_requested() const;
    void take_host_keys();
    void take_typed_keys();
    void key_typed(KeyEvent key);
    void serve_keyboard_interrupt();
    bool may_ask_host();
    void linger_for_sound();
    bool display_status_bit0(std::uint64_t t) const;

    HostPorts host_;
    std::uint64_t now_ = 0;
    std::uint64_t port_accesses_ = 0;
    std::uint64_t next_service_ = 0;
    bool interrupts_ = true;
    TimerChannel2 timer_;
    Speaker speaker_;
    TextVideo video_;
    Dos dos_;
    DisplayTiming display_timing_ = {};
    std::deque<KeyEvent> key_buffer_ = {};
    std::deque<KeyEvent> held_keys_ = {};  // typed while interrupts were disabled
    std::uint64_t last_key_poll_ = 0;
    bool polled_once_ = false;
    std::uint64_t last_present_ = 0;
    // The turn being marked: where it began, and the speaker changes made in it.
    struct Turn {
        std::uint64_t start_clocks = 0;
        std::uint64_t port_accesses = 0;
        std::uint8_t port61 = 0;
        bool interrupts = false;
        std::vector<SpeakerChange> changes;
    } turn_ = {};
    // A service took the host's turn for typed keys alone: the next keyboard call still asks the
    // host, without a turn of its own, so that a source whose keys come only when polled is heard
    // however the turns fall.
    bool poll_owed_ = false;
    bool reading_text_ = false;
};

}  // namespace platform
