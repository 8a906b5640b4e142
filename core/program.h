#pragma once
// The program-wide state, kept for the whole run, and the Program that every operation is given.
#include <array>
#include <cstdint>

#include "platform/pc.h"
#include "roll/roll_event.h"

namespace velmaro {

// An 8-bit key code: the character byte, or 70 + scan code for F1..F10; 0 for other extended keys.
using KeyCode = std::uint8_t;

inline constexpr KeyCode KEY_F1 = 129, KEY_F2 = 130, KEY_F3 = 131, KEY_F4 = 132, KEY_F5 = 133;
inline constexpr KeyCode KEY_F6 = 134, KEY_F7 = 135, KEY_F8 = 136, KEY_F9 = 137, KEY_F10 = 138;
inline constexpr KeyCode KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_ENTER = 13, KEY_ESC = 27, KEY_CTRL_C = 3;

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

// Key strings shared by several subsystems.
inline constexpr char NOTE_KEYS[] = "\t1Q2WE4R5T6YU8I9OP-[=]\\\r";
inline constexpr char OCTAVE_KEYS[] = "ASDFGH";
inline constexpr char TIME_KEYS[] = "ZXCVB";
inline constexpr char DYNAMICS_KEYS[] = "KL;'`";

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
