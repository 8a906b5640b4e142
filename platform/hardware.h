#pragma once
// The PC's registers by name: the values the program writes and the fields the emulated PC decodes.
#include <cstdint>

namespace platform {

// Timer control word, written to port 43h:
//   bits 7-6  channel   (10: channel 2)
//   bits 5-4  access    (00: latch the count; 11: low byte, then high byte)
//   bits 3-1  mode      (010: rate generator; 011: square wave; 110 and 111 are 2 and 3 again)
//   bit  0    counting  (0: binary)
struct TimerControl {
    static constexpr unsigned CHANNEL_2 = 2;
    static constexpr unsigned ACCESS_LATCH = 0;
    static constexpr unsigned ACCESS_LOW_HIGH = 3;
    static constexpr int MODE_RATE_GENERATOR = 2;
    static constexpr int MODE_SQUARE_WAVE = 3;

    static constexpr unsigned channel(std::uint8_t word) { return static_cast<unsigned>(word) >> 6u; }
    static constexpr unsigned access(std::uint8_t word) { return (static_cast<unsigned>(word) >> 4u) & 3u; }
    static constexpr int mode(std::uint8_t word) { return (word >> 1) & 7; }

    // The words the program and the BIOS write, as channel, access, mode, binary.
    static constexpr std::uint8_t LATCH_2 = 0x80;           // 10 00 000 0
    static constexpr std::uint8_t RATE_GENERATOR_2 = 0xB4;  // 10 11 010 0
    static constexpr std::uint8_t SQUARE_WAVE_2 = 0xB6;     // 10 11 011 0
};
static_assert(TimerControl::channel(TimerControl::LATCH_2) == TimerControl::CHANNEL_2 &&
              TimerControl::access(TimerControl::LATCH_2) == TimerControl::ACCESS_LATCH);
static_assert(TimerControl::access(TimerControl::RATE_GENERATOR_2) == TimerControl::ACCESS_LOW_HIGH &&
              TimerControl::mode(TimerControl::RATE_GENERATOR_2) == TimerControl::MODE_RATE_GENERATOR);
static_assert(TimerControl::access(TimerControl::SQUARE_WAVE_2) == TimerControl::ACCESS_LOW_HIGH &&
              TimerControl::mode(TimerControl::SQUARE_WAVE_2) == TimerControl::MODE_SQUARE_WAVE);

// System control port 61h:
//   bit 0  gate of timer channel 2 (1: counting)
//   bit 1  speaker data (1: the timer's output reaches the speaker)
struct SystemControl {
    static constexpr std::uint8_t TIMER2_GATE = 0x01;
    static constexpr std::uint8_t SPEAKER_DATA = 0x02;
};

// The display adapter's registers, at offsets from the base port that the BIOS keeps in its
// data area (word 0040h:0063h): 3D4h on a colour adapter, 3B4h on a monochrome one.
struct Crtc {
    static constexpr std::uint16_t BIOS_DATA_SEGMENT = 0x0040;
    static constexpr std::uint16_t BASE_PORT_OFFSET = 0x0063;
    static constexpr std::uint16_t COLOUR_BASE = 0x3D4;
    static constexpr std::uint16_t MODE_CONTROL = 4;  // base + 4, written
    static constexpr std::uint16_t STATUS = 6;        // base + 6, read
};

// Mode control register (base + 4):
//   bit 0  80 x 25 text (0: 40 x 25)
//   bit 3  video signal enabled
//   bit 5  attribute bit 7 blinks (0: it brightens the background)
struct ModeControl {
    static constexpr std::uint8_t TEXT_80 = 0x01;
    static constexpr std::uint8_t VIDEO_ENABLE = 0x08;
    static constexpr std::uint8_t BLINK = 0x20;

    static constexpr std::uint8_t TEXT_80_VIDEO_OFF = TEXT_80 | BLINK;
    static constexpr std::uint8_t TEXT_80_VIDEO_ON = TEXT_80 | BLINK | VIDEO_ENABLE;
};
static_assert(ModeControl::TEXT_80_VIDEO_OFF == 0x21 && ModeControl::TEXT_80_VIDEO_ON == 0x29);

// Status register (base + 6), read:
//   bit 0     display enable off (the beam is in a retrace)
//   bits 7-4  unused, read as 1
struct DisplayStatus {
    static constexpr std::uint8_t RETRACE = 0x01;
    static constexpr std::uint8_t UNUSED_BITS = 0xF0;
};

// Cursor shape (BIOS video function 1), a word:
//   high byte  start line; its bit 5 (2000h) hides the cursor
//   low byte   end line
struct CursorShape {
    static constexpr std::uint16_t HIDDEN = 0x2000;
    static constexpr std::uint16_t UNDERLINE = 0x0607;  // lines 6 to 7, what a text mode set gives
    // Start line 0, end line 103: an underline read back wrong by some BIOSes, taken to be one.
    static constexpr std::uint16_t MISREAD_UNDERLINE = 0x0067;
};

}  // namespace platform
