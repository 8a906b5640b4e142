#include "app/timeline.h"

#include "core/startup.h"
#include "platform/clock.h"
#include "roll/key_prompt.h"

namespace app {

using namespace velmaro;

Timeline make_timeline(const DecodedRoll& roll, int volume)
{
    Timeline t;
    t.header = roll.header;
    t.header_fields = roll.fields_read;
    t.tempo = loaded_tempo(roll.header.tempo);
    ProgramState s;
    set_timer_clock(s, NOMINAL_CALIBRATION);
    build_tone_table(s);
    const SoundContext context{&s.ToneTable, s.timer_clock, t.tempo};
    PlaySettings settings;
    settings.volume = volume;
    t.events.reserve(roll.events.size());
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < roll.events.size(); ++i) {
        TimedEvent e;
        e.keys = roll.events[i];
        e.played = i > 0 || playback_plays_first_event(e.keys);
        // The start event is passed over, and its settings are never selected.
        PlaySettings passed = settings;
        e.sound = decode_event(e.keys, {}, context, e.played ? settings : passed);
        if (e.played) {
            e.start_clocks = at;
            at += e.sound.length_clocks;
            t.notes += e.sound.rest ? 0 : 1;
        }
        t.events.push_back(e);
    }
    t.total_clocks = at;
    return t;
}

std::string key_text(std::int16_t key)
{
    if (key == -1) return "Cb";
    if (key == 12) return "B#";
    char name[3];
    key_name(key, name);
    return name[0] ? name : std::to_string(key);
}

std::string note_text(const DecodedEvent& d)
{
    if (d.rest) return "rest";
    return std::string(d.note_name) + std::to_string(d.octave_row + 1);
}

std::string value_text(int note_value) { return note_value == 1 ? "1" : "1/" + std::to_string(note_value); }

double clocks_to_ms(std::uint64_t clocks)
{
    return static_cast<double>(clocks) * 1000.0 / static_cast<double>(platform::TIMER_HZ);
}

}  // namespace app
