/*
 * Asks for a key, checks the typed text against a small state table and turns it into an octave
 * and a semitone shift. In Playback the roll's own key is offered first, and Enter accepts it.
 * Otherwise ask_key reads a line and read_key_answer parses it, relying on check_key_spec having
 * accepted the text. The parsed key and shifts reach the program state only if the entry is valid.
 */
#include "roll/key_prompt.h"

#include <cstring>

#include "screen/messages.h"
#include "screen/primitives.h"

namespace velmaro {

int check_key_spec(const Program& p, const char* key_spec) { return check_key_spec(p.state.mode, key_spec); }

// Follows the table from state 0. "-2C#" passes through 1, 2, 3 and 4 and is valid; "+C" fails at
// position 2, because a sign must be followed by an octave digit.
int check_key_spec(Mode mode, const char* key_spec)
{
    const int length = static_cast<int>(std::strlen(key_spec));
    // Empty text is valid here, which lets a lone "*" mean repeating in the roll's own key.
    if (length == 0) return 0;
    std::uint16_t state = 0;
    for (int i = 0; i < length; ++i) {
        const int position = key_position(KEY_SPEC_CHARS, static_cast<KeyCode>(key_spec[i]));
        if (position < 0) return i + 1;
        state = KEY_SPEC_TRANSITIONS[state][KEY_SPEC_CLASSES[position]];
        if (state == 0) return i + 1;
        // States 1 and 2 follow a sign and an octave digit, which a key to record in cannot have.
        if (mode == Mode::Record && (state == 1 || state == 2)) return i + 1;
    }
    // Ending in state 1 means a sign with nothing after it. A digit alone ends in state 2 and is
    // complete: it shifts octaves and keeps the key.
    return state <= 1 ? length + 1 : 0;
}

namespace {

// Offers the roll's own key; true when Enter took it.
bool offer_roll_key(Program& p)
{
    ProgramState& s = p.state;
    char name[3];
    key_name(s.roll_key, name);
    const int cursor_column = name[1] == '#' ? 12 : 11;
    put_text(p, name, ATTR_NORMAL, 13, 10);
    put_text(p, "(* for repeating)", ATTR_NORMAL, 14, 0);
    set_cursor(p, 13, cursor_column);
    const KeyCode key = wait_pending_key(p);
    put_text(p, "                 ", ATTR_NORMAL, 14, 0);
    // Only Enter is read here; another key stays pending and becomes the start of the entry that
    // ask_key reads.
    if (key == KEY_ENTER) {
        read_key(p);
        s.key_semitone_shift = 0;
        return true;
    }
    put_char(p, ' ', 13, 10);
    put_char(p, ' ', 13, 11);
    return false;
}

}  // namespace

KeyAnswer read_key_answer(Mode mode, std::int16_t roll_key, const char* entry)
{
    KeyAnswer a;
    a.roll_key = roll_key;
    int sign = 1;
    std::int16_t semitone = roll_key;
    const char* answer = entry;
    if (mode == Mode::Playback && *answer == '*') {
        a.repeat = true;
        ++answer;
    }
    a.error_position = check_key_spec(mode, answer);
    if (a.error_position != 0) return a;
    if (*answer == '-') {
        sign = -1;
        ++answer;
    } else if (*answer == '+') {
        ++answer;
    }
    if (*answer >= '0' && *answer <= '9') a.octave_shift = static_cast<std::int16_t>(*answer++ - '0');
    if (*answer)
        semitone = static_cast<std::int16_t>(key_position(NOTE_NAMES, to_upper(static_cast<KeyCode>(*answer++))));
    if (*answer == '#') ++semitone;
    if (*answer == 'b') --semitone;
    if (mode == Mode::Record) a.roll_key = semitone;
    a.semitone_shift = mode == Mode::Playback ? static_cast<std::int16_t>(semitone - roll_key) : semitone;
    // The sign applies to the octaves alone: "-1G" goes one octave down, while the semitone shift
    // to G is the same as for "G".
    a.octave_shift = static_cast<std::int16_t>(a.octave_shift * sign);
    return a;
}

int ask_key(Program& p)
{
    const TextEntry entry_keys(p);
    ProgramState& s = p.state;
    s.repeat_playback = 0;
    put_text(p, "In Key of:    ", ATTR_NORMAL, 13, 0);
    s.key_octave_shift = 0;
    s.key_semitone_shift = s.roll_key;
    if (s.mode == Mode::Playback && offer_roll_key(p)) return 1;

    char entry[6] = {};
    read_line(p, entry, 13, 10, 5);
    if (entry[0] == 0) {
        set_mode(p, Mode::Idle);
        return 0;
    }
    const KeyAnswer answer = read_key_answer(s.mode, s.roll_key, entry);
    s.repeat_playback = answer.repeat ? 1 : 0;
    if (answer.error_position != 0) {
        // The entry starts at column 10 and error positions count from 1, not counting a "*". For
        // "*C+" the position is 2, giving column 12, where the "+" stands.
        show_error(p, " Invalid Key! ", 13, 9 + answer.error_position + s.repeat_playback);
        return 0;
    }
    s.roll_key = answer.roll_key;
    s.key_octave_shift = answer.octave_shift;
    s.key_semitone_shift = answer.semitone_shift;
    return 1;
}

}  // namespace velmaro
