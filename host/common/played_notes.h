#pragma once
// The notes a MIDI keyboard plays, from the messages its port brings (on the MIDI library's
// thread) to the key source that types them (on the program's). A note is taken at its note-on,
// or, when its length is wanted, at its note-off, with how long the key was held.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

namespace host {

struct PlayedNote {
    int note = 0;                      // the MIDI note number
    int velocity = 0;                  // 1 to 127
    std::chrono::nanoseconds held{0};  // from note-on to note-off, when taken at the note-off
};

class PlayedNotes {
public:
    // More notes than this waiting for the program are dropped, as a full keyboard buffer drops keys.
    static constexpr std::size_t LIMIT = 64;

    explicit PlayedNotes(bool at_release) : at_release_(at_release) {}
    PlayedNotes(const PlayedNotes&) = delete;
    PlayedNotes& operator=(const PlayedNotes&) = delete;

    // `wake` is called (from the thread that brings a message) after each note is queued.
    void on_note(std::function<void()> wake) { wake_ = std::move(wake); }
    // A MIDI message that came at `at` on the steady clock: note-ons and note-offs on any channel
    // count (a note-on of velocity 0 is a note-off), everything else is passed over.
    void message(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds at);
    // The first note queued, if any.
    std::optional<PlayedNote> take();
    bool empty();

private:
    void queue(const PlayedNote& note);

    const bool at_release_;
    std::function<void()> wake_;
    std::mutex mutex_;
    std::deque<PlayedNote> queue_;
    struct Held {
        bool down = false;
        int velocity = 0;
        std::chrono::nanoseconds since{0};
    };
    std::array<Held, 16 * 128> held_ = {};  // by channel × 128 + note
};

}  // namespace host
