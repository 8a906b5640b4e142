#pragma once
// A roll played by the program itself, headless: loaded through F9, played through F1 with the
// given answer to "In Key of:", its sound recorded from the first note's first pulse until the
// last sound has died away.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/note_record.h"
#include "platform/audio_sink.h"
#include "platform/clock.h"

namespace engine {

// The recording starts this long before the first note's first pulse.
inline constexpr std::uint64_t RENDER_LEAD_CLOCKS = platform::TIMER_HZ / 2000;  // 0.5 ms
// Time given to the last sound to die away; the sound file then ends with its last sound.
inline constexpr std::uint64_t RENDER_TAIL_CLOCKS = platform::TIMER_HZ / 2;

struct RenderRequest {
    std::string roll;      // any host path, or "-" for standard input
    std::string key_spec;  // the answer to "In Key of:", empty for the roll's own key
    int repeat = 1;        // times the roll is played (more than once through the program's "*")
    int volume = 0;        // -4 to +4, set with the { } keys before playing
    // Keep the record of the run (RenderOutcome::notes and taken); a roll that sounds no note is
    // then no error.
    bool record = false;
    // The roll's bytes when they have been read already (`roll` then only names it).
    const std::vector<std::uint8_t>* bytes = nullptr;
};

struct RenderOutcome {
    int status = 0;                        // 0, 1 a runtime error, 2 a usage error
    std::string subject;                   // what the error is about (the roll, --key)
    std::string error;                     // the cause, one line
    std::uint64_t first_pulse_clocks = 0;  // of the run's virtual time
    std::uint64_t end_clocks = 0;          // the run's end, after the last note
    // With RenderRequest::record, in the run's virtual time: every note sounded, and every event
    // that playback took up.
    std::vector<engine::SoundedNote> notes;
    std::vector<engine::TakenEvent> taken;
};

// Called now and then with the part of the roll played so far (0 to 1).
using RenderProgress = std::function<void(double)>;

// Renders into `sink`, which receives the speaker's level changes shifted so that time 0 is
// RENDER_LEAD_CLOCKS before the first pulse, and is finished only on success.
RenderOutcome render_roll(const RenderRequest& request, platform::AudioSink& sink, const RenderProgress& progress = {});
// The same run with no sound kept, for its record alone (RenderRequest::record is taken as set):
// first_pulse_clocks is then the first note's start.
RenderOutcome record_roll(const RenderRequest& request);

// What a render says of a key answer (RenderRequest::key_spec) that "In Key of:" refuses, by the
// program's own check and before any roll plays; empty for one it takes.
std::string refused_key(const std::string& key_spec);

}  // namespace engine
