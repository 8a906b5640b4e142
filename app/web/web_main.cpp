// The web page's executable: the emulated PC wired to the page's ports (host/web/web_host.h), as
// app/instrument.cpp wires the terminal's, and the entry points that the page's script calls
// (velmaro_*, exported by cmake/web.cmake).
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "engine/live_notes.h"
#include "engine/midi_keys.h"
#include "engine/render.h"
#include "engine/roll_input.h"
#include "engine/runner.h"
#include "host/common/pc_keys.h"
#include "host/common/played_notes.h"
#include "host/common/quantiser.h"
#include "host/common/vga_font.h"
#include "host/common/vga_picture.h"
#include "host/web/browser_keys.h"
#include "host/web/wav_pieces.h"
#include "host/web/web_host.h"
#include "screen/main_screen.h"
#include "screen/roll_line.h"

namespace {

using host::web::WebAudioSink;
using host::web::WebKeys;
using host::web::WebScreen;

EM_JS(int, js_blink_wanted, (), { return Module.velmaro && Module.velmaro.steadyCursor ? 0 : 1; });
// A render's WAV file comes to the page in pieces, then its header and name.
EM_JS(void, js_wav_piece, (const std::uint8_t* bytes, int count), {
    if (Module.velmaro) Module.velmaro.wavPiece(HEAPU8.slice(bytes, bytes + count));
});
EM_JS(void, js_wav_ready, (const std::uint8_t* header, int count, const char* name), {
    if (Module.velmaro) Module.velmaro.wavReady(HEAPU8.slice(header, header + count), UTF8ToString(name));
});
EM_JS(void, js_render_progress, (double part), {
    if (Module.velmaro) Module.velmaro.renderProgress(part);
});
EM_JS(void, js_render_failed, (const char* message), {
    if (Module.velmaro) Module.velmaro.renderFailed(UTF8ToString(message));
});
EM_JS(void, js_running, (int drives_kept), {
    if (Module.velmaro) Module.velmaro.running(Module, drives_kept ? "" : Module.velmaroDrives.failure());
});
EM_JS(void, js_ended, (int status), {
    if (Module.velmaro) Module.velmaro.ended(status);
});
// The page's MIDI options (its address's ?midi-channel=N, ?midi-in-lengths, ?midi-velocity):
// 0 the channel (1 to 16), 1 and 2 whether lengths and velocity are asked for.
EM_JS(int, js_midi_option, (int which), { return Module.velmaro ? Module.velmaro.midiOption(which) : 0; });
EM_JS(void, js_midi_log, (const char* line), {
    if (Module.velmaro) Module.velmaro.midiLog(UTF8ToString(line));
});

struct Page {
    std::unique_ptr<WebScreen> screen;
    std::unique_ptr<WebKeys> keys;
    engine::ProgramRun* run = nullptr;              // while the program runs
    std::unique_ptr<host::PlayedNotes> midi_notes;  // a MIDI keyboard's, from the page's MIDI input
    std::string render_path;  // a render the page asked for, done while the program waits for a key
};
Page page;

// The render the page asked for, as velmaro render does it, handed back as a WAV file in pieces
// as it goes, so that a long roll's sound is never held whole here. A long render lets the
// browser run now and then (the page shows how far it has got, and takes keys for later).
void render_requested()
{
    constexpr double YIELD_MS = 100;
    const std::string path = page.render_path;
    page.render_path.clear();
    host::web::WavPieces wav(
        [](const std::uint8_t* bytes, std::size_t count) { js_wav_piece(bytes, static_cast<int>(count)); });
    double yielded_at = emscripten_get_now();
    const engine::RenderOutcome outcome =
        engine::render_roll(engine::RenderRequest{.roll = path}, wav, [&yielded_at](double part) {
            if (emscripten_get_now() - yielded_at < YIELD_MS) return;
            js_render_progress(part);
            emscripten_sleep(0);
            yielded_at = emscripten_get_now();
        });
    if (outcome.status != 0 || wav.too_long()) {
        js_render_failed(outcome.status != 0 ? (outcome.subject + ": " + outcome.error).c_str()
                                             : "too long for a WAV file (at most 12 hours)");
        return;
    }
    const std::vector<std::uint8_t> header = host::web::WavPieces::header(wav.frames());
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.')) + ".wav";
    js_wav_ready(header.data(), static_cast<int>(header.size()), name.c_str());
}

// The page's buttons ask for work that runs while the program waits for a key, on its own stack.
// Returns when it wants to run again: at the cursor's next blink (negative: not until woken).
double idle()
{
    page.screen->blink_tick();
    if (!page.render_path.empty()) render_requested();
    return page.screen->until_blink_ms();
}

}  // namespace

extern "C" {

// A keydown of the page (KeyboardEvent's code, key and modifier bits, host/web/browser_keys.h):
// its PC keys go to the keyboard. 1 when the page should keep the event from the browser.
EMSCRIPTEN_KEEPALIVE int velmaro_key_down(const char* code, const char* key, unsigned modifiers)
{
    if (!page.keys) return 0;
    const host::web::BrowserKeys keys =
        host::web::translate_key_down({code, key, modifiers, page.keys->reading_text()});
    for (const platform::KeyEvent k : keys.keys) page.keys->push(k);
    return keys.taken ? 1 : 0;
}

// The screen touched or clicked at a cell: the key it shows there goes to the keyboard, as a key
// pressed. 1 when there is one.
EMSCRIPTEN_KEEPALIVE int velmaro_touch(int row, int column)
{
    if (!page.keys) return 0;
    const velmaro::KeyCode shown = velmaro::key_shown_at(row, column);
    if (shown == 0) return 0;
    page.keys->push(shown >= velmaro::KEY_F1 && shown <= velmaro::KEY_F10
                        ? host::web::touched_function_key(shown - velmaro::KEY_F1 + 1)
                        : host::web::touched_key(static_cast<char>(shown)));
    return 1;
}

// Text from the page's text field (an on-screen keyboard's): its characters as keys.
EMSCRIPTEN_KEEPALIVE void velmaro_text(const char* utf8)
{
    if (!page.keys) return;
    for (const platform::KeyEvent k : host::text_keys(utf8)) page.keys->push(k);
}

// The roll file at `path` rendered to a WAV file as velmaro render does; the page gets it back
// through Module.velmaro.wavReady (or renderFailed).
EMSCRIPTEN_KEEPALIVE void velmaro_request_render(const char* path)
{
    page.render_path = path;
    host::web::wake_waiting();
}

// Why the `count` bytes at `bytes`, a file the page is asked to upload, are no roll ("" when they are one).
EMSCRIPTEN_KEEPALIVE const char* velmaro_upload_fault(const std::uint8_t* bytes, int count)
{
    static std::string fault;
    fault = engine::not_a_roll({bytes, static_cast<std::size_t>(count)}, velmaro::EventPool::DEFAULT_LIMIT);
    return fault.c_str();
}

// 1 while the roll line shows the changed mark: the page asks before it is closed or reloaded.
EMSCRIPTEN_KEEPALIVE int velmaro_roll_changed()
{
    return page.run && velmaro::roll_changed(page.run->program()) ? 1 : 0;
}

// The test hook: the 2000 cells last shown (character, attribute), and the cursor.
EMSCRIPTEN_KEEPALIVE const platform::Cell* velmaro_cells()
{
    return page.screen ? page.screen->cells().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int velmaro_cursor(int what)
{
    if (!page.screen) return 0;
    const WebScreen::CursorState c = page.screen->cursor();
    switch (what) {
    case 0: return c.row;
    case 1: return c.column;
    case 2: return c.first;
    default: return c.last;
    }
}

// The test hook: 0 the keys taken, 1 the program's waits for a key since the last, 2 the keys queued.
EMSCRIPTEN_KEEPALIVE int velmaro_key_progress(int what)
{
    if (!page.keys) return 0;
    return what == 0 ? page.keys->taken() : what == 1 ? page.keys->waited_since_taken() : page.keys->queued();
}

// The test hook: the `back`-th latest key the page handed over (0 the latest) as scan code * 256 +
// character, or -1.
EMSCRIPTEN_KEEPALIVE int velmaro_key_history(int back)
{
    if (!page.keys || back < 0 || static_cast<std::size_t>(back) >= page.keys->history().size()) return -1;
    const platform::KeyEvent key =
        page.keys->history()[page.keys->history().size() - 1 - static_cast<std::size_t>(back)];
    return key.scan * 256 + key.ch;
}

// A message from the MIDI input chosen on the page (1 to 3 bytes), that came at `at_ms` on
// performance.now's clock: a keyboard's notes become the program's keys.
EMSCRIPTEN_KEEPALIVE void velmaro_midi_message(int status, int data1, int data2, int count, double at_ms)
{
    if (!page.midi_notes) return;
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
                                   static_cast<std::uint8_t>(data2)};
    page.midi_notes->message({bytes, static_cast<std::size_t>(std::clamp(count, 0, 3))},
                             std::chrono::nanoseconds(static_cast<std::int64_t>(at_ms * 1e6)));
}

// The glyphs (256 codes of 16 rows) and the palette the canvas is drawn with, for the test hook.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* velmaro_font() { return host::window::VGA_FONT[0].data(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t velmaro_colour(int index) { return host::window::vga_colour(index); }

}  // extern "C"

int main()
{
    const bool drives_kept = host::web::open_drives();
    platform::Drives drives;
    for (char letter = host::web::FIRST_DRIVE; letter <= host::web::LAST_DRIVE; ++letter) {
        const std::string dir = std::string(host::web::DRIVES_ROOT) + "/" + letter;
        ::mkdir(dir.c_str(), 0755);
        drives.map(letter, dir);
    }

    page.screen = std::make_unique<WebScreen>(js_blink_wanted() != 0);
    page.keys = std::make_unique<WebKeys>(*page.screen, idle);
    WebAudioSink audio;
    host::web::WebPacer pacer(audio);
    host::web::WebFileSystem files;
    // The notes the speaker sounds go to the page's MIDI output as they are heard; a MIDI
    // keyboard's notes come in as keys, in front of the page's own.
    host::web::WebMidiOut midi_out(std::clamp(js_midi_option(0), 1, 16), audio, pacer);
    engine::LiveSound live(audio, midi_out);
    const bool lengths = js_midi_option(1) != 0;
    page.midi_notes = std::make_unique<host::PlayedNotes>(lengths);
    page.midi_notes->on_note([] { page.keys->wake(); });
    engine::MidiKeys midi_keys(*page.keys, *page.midi_notes,
                               engine::MidiKeyOptions{.lengths = lengths, .velocity = js_midi_option(2) != 0},
                               [](const std::string& line) { js_midi_log(line.c_str()); });
    int status = 0;
    {
        engine::ProgramRun run(engine::interactive(platform::HostPorts{.keys = midi_keys,
                                                                       .display = page.screen.get(),
                                                                       .audio = live.sink(),
                                                                       .pacer = pacer,
                                                                       .drives = drives,
                                                                       .files = files}));
        live.start(run.program());
        midi_keys.watch(run.program());
        page.run = &run;
        js_running(drives_kept ? 1 : 0);
        status = run.run().exit_status();
        page.run = nullptr;
        run.finish();
    }
    js_ended(status);
    return status;
}
