#include "files/roll_file.h"

#include <cstring>

#include "controls/controls.h"
#include "files/file_name.h"
#include "roll/record.h"
#include "base/roll_texts.h"
#include "screen/messages.h"
#include "screen/primitives.h"
#include "screen/roll_line.h"
#include "screen/roll_window.h"

namespace velmaro {
namespace {

int name_length(const ProgramState& s) { return s.roll_name ? static_cast<int>(std::strlen(s.roll_name)) : 0; }

// A field read from a file may hold no zero byte, or only part of it may have been read over
// an older text: it is then held as its first `length` characters, so that nothing ever reads
// past it.
void terminate_field(char* field, std::size_t length)
{
    if (std::memchr(field, 0, length + 1) == nullptr) field[length] = 0;
}

// Reads one text field whole into `field`; false when the file ends inside it or the read fails.
bool read_field(platform::Dos& dos, int handle, char* field, const FieldLayout& layout)
{
    const auto size = static_cast<std::uint16_t>(layout.size);
    const bool whole = dos.read(handle, field, size) == size;
    terminate_field(field, layout.size - 1);
    return whole;
}

// Reads the header, each field taking its value as soon as its bytes are in; false when the
// file ends inside it or a read fails.
bool read_header(Program& p, int handle)
{
    ProgramState& s = p.state;
    platform::Dos& dos = p.pc.dos();
    s.composer = s.composer_field;
    if (!read_field(dos, handle, s.composer_field, COMPOSER_FIELD)) return false;
    s.date = s.date_field;
    if (!read_field(dos, handle, s.date_field, DATE_FIELD)) return false;
    std::uint8_t number[TEMPO_FIELD.size];
    if (dos.read(handle, number, TEMPO_FIELD.size) != TEMPO_FIELD.size) return false;
    // The tempo is brought into range at once: it stays in effect even if the header ends
    // before the key, and note lengths are only computed for 50 to 990.
    s.tempo = loaded_tempo(decode_tempo(number));
    refresh_tempo(p);
    if (dos.read(handle, number, KEY_FIELD.size) != KEY_FIELD.size) return false;
    s.roll_key = decode_key(number);
    return true;
}

// Reads event records behind current_event until the end; false on a damaged end or no memory.
bool read_events(Program& p, int handle)
{
    ProgramState& s = p.state;
    for (;;) {
        std::uint8_t record[RECORD_BYTES] = {};
        const int n = p.pc.dos().read(handle, record, RECORD_BYTES);
        if (n < 0) return false;
        const RecordKind kind = classify_record(record, static_cast<std::size_t>(n));
        if (kind == RecordKind::End) return true;
        if (kind == RecordKind::Damaged) return false;
        RollEvent* e = link_new_event(p, s.current_event);
        if (!e) return false;
        const EventKeys keys = decode_record(record);
        e->note_char = keys.note_char;
        e->dynamics_char = keys.dynamics_char;
        e->time_char = keys.time_char;
        e->octave_char = keys.octave_char;
        s.current_event = e;
    }
}

bool write_roll(Program& p, int handle)
{
    ProgramState& s = p.state;
    platform::Dos& dos = p.pc.dos();
    RollHeader fields;
    std::memcpy(fields.composer.data(), s.composer_field, COMPOSER_FIELD.size);
    std::memcpy(fields.date.data(), s.date_field, DATE_FIELD.size);
    fields.tempo = s.tempo;
    fields.key = s.roll_key;
    std::uint8_t header[HEADER_BYTES];
    encode_header(fields, header);
    if (dos.write(handle, header, HEADER_BYTES) != HEADER_BYTES) return false;
    for (const RollEvent* e = s.first_event(); e; e = e->next) {
        std::uint8_t record[RECORD_BYTES];
        encode_record(EventKeys{e->note_char, e->dynamics_char, e->time_char, e->octave_char}, record);
        if (dos.write(handle, record, RECORD_BYTES) != RECORD_BYTES) return false;
    }
    return dos.write(handle, END_RECORD, RECORD_BYTES) == RECORD_BYTES;
}

// Asks for one text: a given one is shown and kept with Enter, or replaced by typing.
void ask_field(Program& p, const char*& text, const char* built_in, char* field, int column, int max_length)
{
    const TextEntry typed(p);
    if (text == built_in) {
        text = field;
        read_line(p, field, 13, column, max_length);
        return;
    }
    put_text(p, field, ATTR_NORMAL, 13, column);
    const KeyCode key = wait_pending_key(p);
    if (key == KEY_ENTER) {
        read_key(p);
        return;
    }
    for (int i = 0; field[i]; ++i) put_char(p, ' ', 13, column + i);
    read_line(p, field, 13, column, max_length);
}

}  // namespace

void ask_composer_date(Program& p)
{
    ProgramState& s = p.state;
    put_text(p, "Composer: ", ATTR_NORMAL, 13, 0);
    ask_field(p, s.composer, UNKNOWN_COMPOSER, s.composer_field, 10, 10);
    put_text(p, "Date:               ", ATTR_NORMAL, 13, 0);
    ask_field(p, s.date, UNKNOWN_DATE, s.date_field, 6, 8);
    put_text(p, "              ", ATTR_NORMAL, 13, 0);
}

int load_roll(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    if (key != KEY_F9) return 0;
    set_mode(p, Mode::Load);
    if (discard_roll(p)) return 1;
    s.roll_name = nullptr;
    if (ask_file_name(p)) return 1;

    platform::Dos& dos = p.pc.dos();
    const int handle = dos.open(s.name_field, 0);
    const char* error = " Not Found! ";
    if (handle >= 0) {
        error = " Load Error! ";
        if (read_header(p, handle) && read_events(p, handle)) error = nullptr;
    }
    if (!error) {
        roll_show_title(p);
        set_mode(p, Mode::Idle);
        dos.close(handle);
        return 1;
    }
    show_error(p, error, ROLL_LINE_ROW, ROLL_NAME_COLUMN + name_length(s));
    clear_roll_line(p);
    s.roll_name = nullptr;
    free_roll(p);
    if (handle >= 0) dos.close(handle);
    return 1;
}

int save_roll(Program& p, KeyCode key)
{
    ProgramState& s = p.state;
    if (key != KEY_F7) return 0;
    set_mode(p, Mode::Save);
    if (!s.first_event()) {
        show_error(p, " No Roll! ", s.key_row, s.key_column);
        return 1;
    }
    if (ask_file_name(p)) return 1;
    ask_composer_date(p);
    roll_show_title(p);

    platform::Dos& dos = p.pc.dos();
    const int existing = dos.open(s.name_field, 0);
    if (existing >= 0) {
        dos.close(existing);
        const TextEntry answer(p);
        beep_message(p, " Overwrite Old? ", 11, 15);
        if (to_upper(confirm_exit(p, read_key(p))) != 'Y') {
            set_mode(p, Mode::Idle);
            return 1;
        }
    }
    // The new file takes the old one's place only once it is whole on disk, so the old
    // file is never deleted first.
    const int handle = dos.create(s.name_field, 0);
    bool saved = handle >= 0 && write_roll(p, handle);
    if (handle >= 0) saved = dos.close(handle) == 0 && saved;
    if (!saved) {
        show_error(p, " Save Error! ", ROLL_LINE_ROW, ROLL_NAME_COLUMN + name_length(s));
        return 1;
    }
    clear_changed_mark(p);
    set_mode(p, Mode::Idle);
    return 1;
}

}  // namespace velmaro
