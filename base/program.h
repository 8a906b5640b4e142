#pragma once
// The program-wide state, kept for the whole run, and the Program that every operation is given.
#include <array>
#include <cstdint>

#include "base/notation.h"
#include "base/roll_event.h"
#include "platform/pc.h"

namespace velmaro {

enum class Mode : std::int16_t {
    Idle = 0,
    Playback = 1,
    Record = 2,
    Edit = 3,
    Save = 4,
    Load = 5,
    ScanFwd = 6,
    Review = 7,
    Insert = 8,
    Delete = 9,
    ScanRev = 10,
};
// The mode's number, for traces and messages.
constexpr int mode_number(Mode mode) { return static_cast<int>(mode); }

inline constexpr std::uint8_t ATTR_NORMAL = 7;
inline constexpr std::uint8_t ATTR_REVERSE = 112;
inline constexpr std::uint8_t ATTR_BRIGHT = 15;

inline constexpr int ROLL_LINES = 9;

struct ProgramState {
    Mode mode = Mode::Idle;

    // Start-up: calibration and tone tables.
    double timer_clock = 0.0;
    std::uint16_t idle_divisor = 0;
    std::uint16_t ToneTable[7][12] = {};
    std::int16_t start_drive = 0;

    // Note sounding.
    std::uint8_t last_note_key = 0;
    std::int16_t shown_note_index = 0;
    std::int16_t shown_note_octave = 0;

    // Performance controls.
    std::uint16_t octave = 0;
    std::uint8_t last_octave_key = 0;
    std::int16_t range_column = 19;
    std::uint8_t last_time_key = 0;
    std::int32_t note_ticks = 0;
    std::uint16_t tempo = 400;
    std::int16_t volume = 0;
    std::uint8_t last_dynamics_key = 0;
    std::int16_t dynamics_level = 0;
    std::int16_t drawn_volume = 0;

    // Keyboard picture: where the cursor rests between keys.
    std::int16_t key_row = 0;
    std::int16_t key_column = 0;

    // Roll window: the columns each line may hold something in, and the next scroll's rectangle.
    std::array<std::uint8_t, ROLL_LINES> line_left = {17, 17, 17, 17, 17, 17, 17, 17, 17};
    std::array<std::uint8_t, ROLL_LINES> line_right = {62, 62, 62, 62, 62, 62, 62, 62, 62};
    std::uint8_t scroll_left = 17;
    std::uint8_t scroll_right = 62;
    bool title_shown = false;

    // Menu panel: the mode whose active label is on the screen.
    Mode shown_mode = Mode::Idle;

    // The roll: roll_head.next is first_event.
    RollEvent roll_head = {};
    RollEvent* current_event = nullptr;
    const char* roll_name = nullptr;
    const char* composer = nullptr;
    const char* date = nullptr;

    // The answer to "In Key of:".
    std::int16_t repeat_playback = 0;
    std::int16_t key_octave_shift = 0;
    std::int16_t key_semitone_shift = 0;
    std::int16_t roll_key = 0;

    // Roll files and names. One spare zero byte each, so that a field read whole from a file
    // is always a terminated text.
    char composer_field[11 + 1] = {};
    char date_field[9 + 1] = {};
    char name_field[15] = {};

    RollEvent*& first_event() { return roll_head.next; }
    RollEvent* first_event() const { return roll_head.next; }
};

struct Program {
    Program(platform::Pc& machine, std::size_t event_limit = EventPool::DEFAULT_LIMIT);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    ProgramState state;
    platform::Pc& pc;
    EventPool events;
};

// A key handler: 1 when the key was its own and it handled it, 0 (nothing changed) otherwise.
using KeyHandler = int (*)(Program&, KeyCode);

}  // namespace velmaro
