/*
 * Turns setting keys into program state and keeps the matching indicators in step. Each handler
 * returns 0 for a key outside its own set before touching any state, so that the key can be
 * offered elsewhere, and 1 once it has taken it. The last key of each kind is remembered, which
 * lets a repeated key skip the redraw. Tempo and volume changes finish through refresh_tempo and
 * select_dynamics, so the values derived from them follow at once.
 */
#include "controls/controls.h"

#include "screen/primitives.h"
#include "screen/roll_line.h"
#include "sound/note.h"

namespace velmaro {
namespace {

constexpr std::uint8_t FULL_BLOCK = 219;
constexpr std::uint8_t LIGHT_SHADE = 176;
constexpr int RANGE_ROW = 23;

void fill(Program& p, std::uint8_t glyph, int row, int from, int to)
{
    for (int column = from; column <= to; ++column) put_char(p, glyph, row, column);
}

// A bar graph of five cells, bottom row 19 upwards, in two columns.
void draw_bar(Program& p, int level, int column)
{
    // Level 2 fills rows 19, 18 and 17 and shades 16 and 15; level 0 still fills one row.
    for (int j = 0; j <= 4; ++j) {
        const std::uint8_t glyph = j <= level ? FULL_BLOCK : LIGHT_SHADE;
        put_char(p, glyph, 19 - j, column);
        put_char(p, glyph, 19 - j, column + 1);
    }
}

// In Edit mode a setting key rewrites the event under the cursor and sounds it again.
void edit_mode_effect(Program& p, std::uint8_t RollEvent::*field, KeyCode key)
{
    ProgramState& s = p.state;
    // roll_head is the list's anchor, so a cursor resting on it has no event to rewrite.
    if (s.mode != Mode::Edit || !s.current_event || s.current_event == &s.roll_head) return;
    mark_roll_changed(p);
    s.current_event->*field = key;
    note_key(p, s.current_event->note_char);
}

}  // namespace

int select_octave(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    const int octave = key_position(OCTAVE_KEYS, key);
    if (octave < 0) return 0;
    if (key != s.last_octave_key) {
        s.last_octave_key = key;
        // The range is twelve columns wide but moves in steps of six, so neighbours share a half:
        // octave 2 covers 31 to 42, octave 3 covers 37 to 48.
        const int start = 19 + 6 * octave;
        // Move only what changes: a step of one octave redraws one half of each bar.
        if (s.octave - 1 != octave) {
            fill(p, LIGHT_SHADE, RANGE_ROW, s.range_column, s.range_column + 5);
            fill(p, FULL_BLOCK, RANGE_ROW, start + 6, start + 11);
        }
        if (s.octave + 1 != octave) {
            fill(p, LIGHT_SHADE, RANGE_ROW, s.range_column + 6, s.range_column + 11);
            fill(p, FULL_BLOCK, RANGE_ROW, start, start + 5);
        }
        // Stored after the drawing, which needs the old octave and column: from 2 to 3 it shades
        // 31 to 36, fills 43 to 48 and leaves 37 to 42 alone.
        s.octave = static_cast<std::uint16_t>(octave);
        s.range_column = static_cast<std::int16_t>(start);
    }
    // Kept outside the test above, so a key repeating the current setting is still written to the
    // event.
    edit_mode_effect(p, &RollEvent::octave_char, key);
    return 1;
}

int select_time(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    const int index = key_position(TIME_KEYS, key);
    if (index < 0) return 0;
    if (key != s.last_time_key) {
        s.last_time_key = key;
        draw_bar(p, index, 13);
        s.note_ticks = compute_note_ticks(s.timer_clock, index, s.tempo);
    }
    edit_mode_effect(p, &RollEvent::time_char, key);
    return 1;
}

int select_dynamics(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    const int level = key_position(DYNAMICS_KEYS, key);
    if (level < 0) return 0;
    // The volume test lets change_volume redraw the bar by passing the same key again.
    if (key != s.last_dynamics_key || s.volume != s.drawn_volume) {
        s.last_dynamics_key = key;
        s.drawn_volume = s.volume;
        s.dynamics_level = static_cast<std::int16_t>(level);
        draw_bar(p, effective_level(s), 65);
    }
    edit_mode_effect(p, &RollEvent::dynamics_char, key);
    return 1;
}

void refresh_tempo(Program& p)
{
    ProgramState& s = p.state;
    const int index = key_position(TIME_KEYS, s.last_time_key);
    s.note_ticks = compute_note_ticks(s.timer_clock, index < 0 ? 2 : index, s.tempo);
    const int t = s.tempo;
    put_char(p, t > 99 ? static_cast<std::uint8_t>('0' + t / 100 % 10) : ' ', 21, 12);
    // A zero in the tens place shows only after a hundreds digit: 405 gives '4', '0', '5', while 5
    // gives two blanks and '5'.
    put_char(p, t % 100 > 9 ? static_cast<std::uint8_t>('0' + t / 10 % 10) : (t >= 100 ? '0' : ' '), 21, 13);
    put_char(p, static_cast<std::uint8_t>('0' + t % 10), 21, 14);
}

int change_tempo(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    if (key == '<') {
        s.tempo = static_cast<std::uint16_t>(s.tempo < TEMPO_MIN + 10 ? TEMPO_MIN : s.tempo - 10);
    } else if (key == '>') {
        s.tempo = static_cast<std::uint16_t>(s.tempo + 10 > TEMPO_MAX ? TEMPO_MAX : s.tempo + 10);
    } else {
        return 0;
    }
    refresh_tempo(p);
    return 1;
}

int change_volume(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    if (key == '{') {
        // The range -4 to 4 keeps the shown volume to a sign and one digit; at a limit the key is
        // still taken.
        if (s.volume > -4) --s.volume;
    } else if (key == '}') {
        if (s.volume < 4) ++s.volume;
    } else {
        return 0;
    }
    put_char(p, s.volume >= 0 ? '+' : '-', 21, 75);
    put_char(p, static_cast<std::uint8_t>('0' + (s.volume >= 0 ? s.volume : -s.volume)), 21, 76);
    // In Edit mode this also writes the last dynamics key to the current event and sounds it.
    select_dynamics(p, s.last_dynamics_key);
    return 1;
}

}  // namespace velmaro
