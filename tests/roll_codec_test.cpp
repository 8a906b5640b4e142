// The roll codec: the bytes of the format, what a whole file decodes to, and that it reads
// every file exactly as the program's load does.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/command_loop.h"
#include "engine/roll_input.h"
#include "files/roll_codec.h"
#include "tests/harness.h"

namespace velmaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The macro has to expand to a string literal, since the path is formed by joining adjacent
// literals.
const std::string SONG_FIXTURE = VELMARO_SOURCE_DIR "/tests/fixtures/song.rol";
const std::string CORPUS = VELMARO_SOURCE_DIR "/tests/fuzz_corpus";

// Tempo 410 is stored as 9Ah 01h and key -1 as FFh FFh, in the last four bytes of the 24-byte
// header.
RollHeader song_header()
{
    RollHeader h;
    // The copy takes ten characters and the literal's own closing zero, which fills the 11-byte
    // field. The zero after "Ann" ends the visible text; "nnes B" is a stale tail that must
    // survive encoding.
    std::memcpy(h.composer.data(), "Ann\0nnes B", 11);
    // An octal escape takes at most three digits, so \0005 is a zero byte followed by the
    // character 5. With the closing zero that makes 9 bytes.
    std::memcpy(h.date.data(), "1-2-86\0005", 9);
    h.tempo = 410;
    h.key = -1;
    return h;
}

// Each entry holds note, dynamics, time and octave, in file order. The end record is not listed,
// because the encoder adds it.
const std::vector<EventKeys> SONG_EVENTS = {
    {' ', ';', 'C', 'F'}, {'\t', ';', 'C', 'F'}, {'\r', ';', 'C', 'F'}, {' ', ';', 'Z', 'F'},
    {'Q', ';', 'Z', 'F'}, {'P', '`', 'Z', 'F'},  {' ', '`', 'Z', 'F'},
};

TEST(RollCodec, EncodesTheFileWrittenByHandAndDecodesItBack)
{
    // The expected size is 24 header bytes, 7 records of 4 and an end record of 4, 56 in all.
    const Bytes bytes = encode_roll(song_header(), SONG_EVENTS);
    EXPECT_EQ(bytes, test::read_bytes(SONG_FIXTURE));
    const DecodedRoll roll = decode_roll(bytes);
    EXPECT_EQ(roll.damage, DecodedRoll::Damage::None);
    EXPECT_EQ(roll.fields_read, 4);
    EXPECT_TRUE(roll.end_record);
    EXPECT_EQ(roll.events, SONG_EVENTS);
    EXPECT_EQ(field_text(roll.header.composer), "Ann");
    EXPECT_EQ(field_text(roll.header.date), "1-2-86");
    // field_text stops at the first zero byte, so only comparing the whole array shows a lost
    // tail.
    EXPECT_EQ(roll.header.composer, song_header().composer);  // the tail is kept
    EXPECT_EQ(roll.header.tempo, 410);
    EXPECT_EQ(roll.header.key, -1);
}

TEST(RollCodec, EveryKindOfEndAndDamage)
{
    const Bytes song = test::read_bytes(SONG_FIXTURE);
    // n must not exceed the length of the song, or the range runs past its end.
    const auto cut = [&](std::size_t n) { return Bytes(song.begin(), song.begin() + static_cast<long>(n)); };
    // 32 bytes are the header and two whole records. Offset 29 is the second record's dynamics
    // byte; a zero there makes that record the end, so one event remains.
    Bytes zero_inside = cut(32);
    zero_inside[29] = 0;
    const auto plus = [](Bytes bytes, const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return bytes;
    };
    // damage_offset is where the broken field or record starts, not where the bytes run out: a
    // file of 30 bytes breaks in the record that starts at 28.
    struct Case {
        const char* what;
        Bytes bytes;
        DecodedRoll::Damage damage;
        int fields;
        std::size_t events;
        bool end_record;
        std::size_t damage_offset;
    };
    using D = DecodedRoll::Damage;
    // A file may stop at a record boundary without an end record: 52 bytes are 24 + 7 * 4, and all
    // seven events count. A partial last record is damage unless it holds a zero, which makes it
    // the end.
    for (const Case& c : std::vector<Case>{
             // clang-format off
             {"empty", {}, D::EndsInHeader, 0, 0, false, 0},
             {"inside the composer", cut(5), D::EndsInHeader, 0, 0, false, 0},
             {"inside the tempo", cut(21), D::EndsInHeader, 2, 0, false, 20},
             {"inside the key", cut(23), D::EndsInHeader, 3, 0, false, 22},
             {"header alone", cut(24), D::None, 4, 0, false, 0},
             {"inside the second record", cut(30), D::EndsInRecord, 4, 1, false, 28},
             {"no end record", cut(52), D::None, 4, 7, false, 0},
             {"a zero inside a record", zero_inside, D::None, 4, 1, true, 0},
             {"bytes after the end record", plus(song, {'Q', ';', 'C', 'F'}), D::None, 4, 7, true, 0},
             {"a zero in a record cut short", plus(cut(24), {0, 'Q'}), D::None, 4, 0, true, 0},
             // clang-format on
         }) {
        const DecodedRoll roll = decode_roll(c.bytes);
        EXPECT_EQ(roll.damage, c.damage) << c.what;
        EXPECT_EQ(roll.fields_read, c.fields) << c.what;
        EXPECT_EQ(roll.events.size(), c.events) << c.what;
        EXPECT_EQ(roll.end_record, c.end_record) << c.what;
        // The offset has a meaning only with damage; the zeros in the other rows are fillers.
        if (c.damage != D::None) {
            EXPECT_EQ(roll.damage_offset, c.damage_offset) << c.what;
        }
    }
    // A field cut short keeps what was read of it.
    EXPECT_EQ(field_text(decode_roll(cut(5)).header.composer), "Ann");
    // At 23 bytes the tempo at offsets 20 and 21 is whole and only the key is cut, so the tempo
    // must survive.
    EXPECT_EQ(decode_roll(cut(23)).header.tempo, 410);
}

// An upload is taken only when it is a roll: the header whole, its fields text, its key a key, its
// records whole and no more of them than a roll holds. The program's own rolls and those with odd
// but loadable headers pass.
TEST(RollCodec, AFileFromElsewhereIsARollOnlyByItsSizeAndHeader)
{
    const Bytes song = test::read_bytes(SONG_FIXTURE);
    // This overwrites in place and never grows the copy, so at plus the length of bytes must stay
    // within the song.
    const auto with = [&](std::size_t at, const Bytes& bytes) {
        Bytes changed = song;
        std::copy(bytes.begin(), bytes.end(), changed.begin() + static_cast<long>(at));
        return changed;
    };
    // These 28 bytes have the length of a header and one record, so the size alone cannot refuse
    // them.
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H',
                       'D',  'R', 0,   0,   0,    1,    0,    0,    0, 1, 8, 6,  0,   0};
    // Forty letters also have a valid length, and both text fields pass. The key bytes 61h 61h
    // read as 24929, which is what gives the file away.
    Bytes text(40, 'a');
    const struct {
        const char* what;
        Bytes bytes;
        std::size_t event_limit;
        std::string fault;  // a part of the words, or empty: a roll
    } cases[] = {
        {"the program's own roll", song, 1000, ""},
        {"a header alone", Bytes(song.begin(), song.begin() + 24), 1000, ""},
        {"a composer with no zero byte", with(0, Bytes(11, 'x')), 1000, ""},
        {"a tempo beyond the program's", with(20, {0xFF, 0xFF}), 1000, ""},
        {"the key of C flat", with(22, {0xFF, 0xFF}), 1000, ""},
        {"an empty file", {}, 1000, "0 bytes, too short"},
        {"a PNG picture", png, 1000, "composer field holds no text"},
        {"a line of text", text, 1000, "key field holds no key (24929)"},
        {"a date with a control code", with(11, {'1', '\n'}), 1000, "date field holds no text"},
        {"a key of 13", with(22, {13, 0}), 1000, "no key (13)"},
        {"a record cut short", Bytes(song.begin(), song.begin() + 30), 1000, "inside event record 2"},
        {"more events than a roll holds", song, 6, "7 events, more than a roll holds (6)"},
    };
    for (const auto& c : cases) {
        const std::string fault = engine::not_a_roll(c.bytes, c.event_limit);
        // An empty string is found in any text, so an accepted roll needs the exact comparison;
        // the search below would pass whatever the fault.
        if (c.fault.empty())
            EXPECT_EQ(fault, "") << c.what;
        else
            EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    }
}

TEST(RollCodec, TheLoadedTempoIsBroughtIntoRange)
{
    // Values from 50 to 990 pass unchanged and others move to the nearer limit: 5 becomes 50, 2000
    // becomes 990.
    for (const auto& [stored, loaded] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
             {0, 50}, {5, 50}, {50, 50}, {410, 410}, {990, 990}, {2000, 990}, {65535, 990}})
        EXPECT_EQ(loaded_tempo(stored), loaded) << stored;
}

// The program loading every file of the fuzzing corpus through F9 ends with the roll, tempo and
// key that the codec decodes, or with " Load Error! " exactly when the codec finds damage.
TEST(RollCodec, ReadsEveryCorpusFileAsTheProgramLoadsIt)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS)) {
        const std::string name = entry.path().filename().string();
        const Bytes bytes = test::read_bytes(entry.path().string());
        const DecodedRoll roll = decode_roll(bytes);

        // A new machine for each file keeps the fields of one load from showing up in the next.
        test::Machine m;
        m.start_quickly();
        test::write_bytes(m.drive_c.file("R.ROL"), bytes);
        m.press_f(9);
        m.press("R.ROL\r");
        m.run_command_loop();
        const ProgramState& s = m.state();
        std::vector<EventKeys> loaded;
        // The fields are gathered in the order of EventKeys, so the two lists compare directly.
        for (const RollEvent* e = s.first_event(); e; e = e->next)
            loaded.push_back({e->note_char, e->dynamics_char, e->time_char, e->octave_char});
        // The message is looked for in the recorded frames, as it need not be on the screen once
        // the loop has ended.
        const bool load_error = test::first_showing(m.screen, " Load Error! ", 11, 0) != nullptr;
        EXPECT_EQ(load_error, roll.damage != DecodedRoll::Damage::None) << name;
        // After an error the program holds no roll, while the codec still returns the events
        // before the damage, so the lists are comparable only after a good load.
        if (!load_error) {
            EXPECT_EQ(loaded, roll.events) << name;
        }
        // Fields read whole before the damage are kept by the program, so they are compared even
        // after a load error. The codec keeps the stored tempo, hence loaded_tempo here.
        if (roll.fields_read >= 3) {
            EXPECT_EQ(s.tempo, loaded_tempo(roll.header.tempo)) << name;
        }
        if (roll.fields_read >= 4) {
            EXPECT_EQ(s.roll_key, roll.header.key) << name;
        }
        if (roll.fields_read >= 1) {
            EXPECT_EQ(std::string(s.composer_field), field_text(roll.header.composer)) << name;
        }
        ++files;
    }
    // Without this, an empty corpus folder would pass with nothing compared.
    EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace velmaro
