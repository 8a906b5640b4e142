// Keys from curses to PC keys, and the code page 437 tables behind glyphs and typed characters.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "host/common/cp437.h"
#include "host/terminal/curses_wide.h"
#include "host/terminal/key_translate.h"

namespace {

using host::CursesInput;
using platform::KeyEvent;

// The flag marks `code` as one of curses' KEY_ numbers. Without it the same number would be read
// as a character, so a test input must say which of the two it is.
CursesInput key_code(int code) { return {true, static_cast<std::uint32_t>(code)}; }
// Takes control codes as well as printable characters: `character(3)` is Ctrl-C as the terminal
// sends it, and `character(27)` an ESC.
CursesInput character(char32_t c) { return {false, static_cast<std::uint32_t>(c)}; }

// Keys are compared as text, so a failure prints both sides readably: Ctrl-C gives "scan 46 ch 3".
// No key at all gives "nothing", which stays distinct from a key without scan code or character,
// "scan 0 ch 0".
std::string describe(const std::optional<KeyEvent>& key)
{
    if (!key) return "nothing";
    return "scan " + std::to_string(key->scan) + " ch " + std::to_string(key->ch);
}

// One row of the table below. An `expected` of nullopt means that the input is no key press, as
// for a resize; KeyEvent{0, 0} means that a key was pressed which the PC has no code for, as for
// the euro sign.
struct KeyCase {
    // Also becomes the test's name once the characters gtest refuses are replaced, so two rows
    // must still differ after that: "Shift-F1" and "Shift F1" would clash.
    const char* name;
    CursesInput input;
    std::optional<KeyEvent> expected;
};

// gtest prints a row through this when it lists or fails a test; without it the row would appear
// as raw bytes. It has to stay in the namespace of KeyCase to be found.
std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.name; }

// Holds no state; it only carries the row to TEST_P. The plain TESTs named TranslateKey further
// down do not use this class: they run as suite "TranslateKey", and the rows as
// "Keys/TranslateKey".
class TranslateKey : public testing::TestWithParam<KeyCase> {};

TEST_P(TranslateKey, GivesThePcKey)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(describe(host::translate_key(c.input)), describe(c.expected)) << c.name;
}

// Curses numbers modified function keys in blocks of twelve: from 13 with Shift, 25 with Ctrl, 37
// with Ctrl and Shift, 49 with Alt. KEY_F(38) is thus the second key of the fourth block, and its
// 95 is one more than the 94 of Ctrl-F1: Shift changes nothing once Ctrl is held. F11 and F12 do
// not follow on from F10's 68 but have codes of their own, 133 and 134.
INSTANTIATE_TEST_SUITE_P(
    Keys, TranslateKey,
    testing::Values(
        KeyCase{"F1", key_code(KEY_F(1)), KeyEvent{59, 0}}, KeyCase{"F2", key_code(KEY_F(2)), KeyEvent{60, 0}},
        KeyCase{"F5", key_code(KEY_F(5)), KeyEvent{63, 0}}, KeyCase{"F10", key_code(KEY_F(10)), KeyEvent{68, 0}},
        KeyCase{"F11", key_code(KEY_F(11)), KeyEvent{133, 0}}, KeyCase{"F12", key_code(KEY_F(12)), KeyEvent{134, 0}},
        KeyCase{"Shift-F1", key_code(KEY_F(13)), KeyEvent{84, 0}},
        KeyCase{"Shift-F10", key_code(KEY_F(22)), KeyEvent{93, 0}},
        KeyCase{"Shift-F12", key_code(KEY_F(24)), KeyEvent{136, 0}},
        KeyCase{"Ctrl-F1", key_code(KEY_F(25)), KeyEvent{94, 0}},
        KeyCase{"Ctrl-Shift-F2", key_code(KEY_F(38)), KeyEvent{95, 0}},
        KeyCase{"Alt-F1", key_code(KEY_F(49)), KeyEvent{104, 0}},
        KeyCase{"Alt-F12", key_code(KEY_F(60)), KeyEvent{140, 0}}, KeyCase{"Up", key_code(KEY_UP), KeyEvent{72, 0}},
        KeyCase{"Down", key_code(KEY_DOWN), KeyEvent{80, 0}}, KeyCase{"Left", key_code(KEY_LEFT), KeyEvent{75, 0}},
        KeyCase{"Right", key_code(KEY_RIGHT), KeyEvent{77, 0}}, KeyCase{"Home", key_code(KEY_HOME), KeyEvent{71, 0}},
        KeyCase{"Home as Find (vt220 keypad)", key_code(KEY_FIND), KeyEvent{71, 0}},
        KeyCase{"End", key_code(KEY_END), KeyEvent{79, 0}},
        KeyCase{"End as Select (vt220 keypad)", key_code(KEY_SELECT), KeyEvent{79, 0}},
        KeyCase{"PgUp", key_code(KEY_PPAGE), KeyEvent{73, 0}}, KeyCase{"PgDn", key_code(KEY_NPAGE), KeyEvent{81, 0}},
        KeyCase{"Ins", key_code(KEY_IC), KeyEvent{82, 0}}, KeyCase{"Del", key_code(KEY_DC), KeyEvent{83, 0}},
        KeyCase{"Shift-Left", key_code(KEY_SLEFT), KeyEvent{75, 0}},
        KeyCase{"Shift-Tab", key_code(KEY_BTAB), KeyEvent{15, 0}},
        KeyCase{"keypad Enter", key_code(KEY_ENTER), KeyEvent{28, 13}},
        // The keypad types digits, as on a PC with NumLock on, whatever terminfo calls its keys.
        KeyCase{"keypad 7 (upper left)", key_code(KEY_A1), KeyEvent{71, '7'}},
        KeyCase{"keypad 5 (centre)", key_code(KEY_B2), KeyEvent{76, '5'}},
        KeyCase{"keypad 3 (lower right)", key_code(KEY_C3), KeyEvent{81, '3'}},
        KeyCase{"Begin: a keypad 5 without NumLock", key_code(KEY_BEG), KeyEvent{76, 0}},
        KeyCase{"Enter as CR", character(13), KeyEvent{28, 13}},
        KeyCase{"Enter as LF", character(10), KeyEvent{28, 13}},
        KeyCase{"Backspace as KEY_BACKSPACE", key_code(KEY_BACKSPACE), KeyEvent{14, 8}},
        KeyCase{"Backspace as DEL", character(127), KeyEvent{14, 8}},
        KeyCase{"Backspace as BS", character(8), KeyEvent{14, 8}}, KeyCase{"Tab", character(9), KeyEvent{15, 9}},
        KeyCase{"ESC", character(27), KeyEvent{1, 27}}, KeyCase{"Ctrl-C", character(3), KeyEvent{46, 3}},
        KeyCase{"Ctrl-A", character(1), KeyEvent{30, 1}}, KeyCase{"space", character(' '), KeyEvent{57, ' '}},
        KeyCase{"a", character('a'), KeyEvent{30, 'a'}}, KeyCase{"Q", character('Q'), KeyEvent{16, 'Q'}},
        KeyCase{"1", character('1'), KeyEvent{2, '1'}}, KeyCase{"0", character('0'), KeyEvent{11, '0'}},
        KeyCase{"comma", character(','), KeyEvent{51, ','}},
        KeyCase{"question mark", character('?'), KeyEvent{53, '?'}},
        // A character outside ASCII is a key without a character: u umlaut is code page 437's
        // 129, which the program would take for F1.
        KeyCase{"u umlaut", character(U'\u00FC'), KeyEvent{0, 0}},
        KeyCase{"e acute", character(U'\u00E9'), KeyEvent{0, 0}},
        KeyCase{"sharp s", character(U'\u00DF'), KeyEvent{0, 0}},
        KeyCase{"euro sign", character(U'\u20AC'), KeyEvent{0, 0}},
        KeyCase{"CJK ideograph", character(U'\u4E2D'), KeyEvent{0, 0}},
        KeyCase{"C1 control", character(U'\u0085'), KeyEvent{0, 0}},
        // Typing the glyph of a control code must not act as that control key.
        KeyCase{"heart is code 3's glyph, not Ctrl-C", character(U'\u2665'), KeyEvent{0, 0}},
        KeyCase{"resize is no key", key_code(KEY_RESIZE), std::nullopt},
        KeyCase{"mouse is no key", key_code(KEY_MOUSE), std::nullopt}),
    [](const testing::TestParamInfo<KeyCase>& row) {
        // gtest accepts only letters, digits and underscores in a parameter's name, so "Home as
        // Find (vt220 keypad)" becomes "Home_as_Find__vt220_keypad_".
        std::string name = row.param.name;
        // By reference, so that the replacement lands in `name`. The cast in the test below
        // matters because isalnum is undefined for a negative char.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Scan codes 59 to 68 must mean F1 to F10 and nothing else, whichever way the input came: the
// first loop tries the function keys, modified ones included, and the second tries characters.
TEST(TranslateKey, OnlyF1ToF10GiveScanCodes59To68)
{
    for (int n = 1; n <= 63; ++n) {
        const auto key = host::translate_key(key_code(KEY_F(n)));
        // An ASSERT, not an EXPECT, since the lines after it read through the optional.
        ASSERT_TRUE(key) << "F" << n;
        EXPECT_EQ(key->ch, 0) << "F" << n;
        // Comparing two truth values checks both directions at once: F10 with 68 must be inside
        // the range, and F11 with 133 must be outside it.
        EXPECT_EQ(key->scan >= 59 && key->scan <= 68, n <= 10) << "F" << n << " gave " << int{key->scan};
    }
    // Starts at 0 to take in the control codes, and goes far past code page 437's accented
    // letters. Even a character with no PC key has to give some key here, if only KeyEvent{0, 0};
    // nullopt is not allowed.
    for (std::uint32_t c = 0; c < 0x3000; ++c) {
        const auto key = host::translate_key(character(c));
        ASSERT_TRUE(key) << "character " << c;
        EXPECT_FALSE(key->scan >= 59 && key->scan <= 68) << "character " << c;
        EXPECT_LT(key->ch, 128) << "character " << c << " would read as a function key";
    }
}

TEST(TranslateKey, EveryPrintableAsciiCharacterIsItselfOnAUsKey)
{
    // Collects the distinct keys used, which catches a character put on the wrong key even when
    // its `ch` is right. If '1' had the keypad's scan code 79 while '!' stayed on 2, the set would
    // hold 49 codes.
    std::set<std::uint8_t> scans;
    // Stops at 126, because 127 is DEL, which counts as Backspace. From 32 to 126 makes 95
    // characters.
    for (int c = ' '; c < 127; ++c) {
        const auto key = host::translate_key(character(static_cast<char32_t>(c)));
        ASSERT_TRUE(key) << char(c);
        EXPECT_EQ(key->ch, c);
        // Scan code 0 is what characters outside ASCII get; a printable ASCII one must name a real
        // key.
        EXPECT_NE(key->scan, 0) << char(c);
        scans.insert(key->scan);
    }
    // 48 keys type the 95 printable characters: the space bar, and 47 keys with two each.
    EXPECT_EQ(scans.size(), 48u);
}

// What an ESC and the inputs that came at once after it make: one key, or nothing at all.
TEST(EscapeSequence, OneKeyPressIsOneKeyOrNothing)
{
    const struct {
        const char* name;
        std::vector<CursesInput> after;  // what came at once after the ESC
        // Nullopt when the whole sequence is swallowed without a key.
        std::optional<KeyEvent> key;
        // The input that ended the sequence without being part of it, to be handled next as a key
        // of its own. After ESC and Ctrl-C the ESC is the key and the 3 comes back, so the Ctrl-C
        // is not lost.
        std::optional<CursesInput> given_back = std::nullopt;
        // Counts the inputs handed to `take`, so one that is given back is included: in "ESC then
        // ESC" the second ESC makes it 1, and the 'x' is left alone.
        std::size_t taken = 0;  // inputs of `after` that belong to the ESC; 0 for all
        // clang-format off
    } cases[] = {
        {"ESC alone", {}, KeyEvent{1, 27}},
        {"Alt+1 is F1", {character('1')}, KeyEvent{59, 0}},
        {"Alt+9 is F9", {character('9')}, KeyEvent{67, 0}},
        {"Alt+0 is F10", {character('0')}, KeyEvent{68, 0}},
        {"Alt+q has no character", {character('q')}, KeyEvent{16, 0}},
        {"Alt+S has no character", {character('S')}, KeyEvent{31, 0}},
        {"Alt+space", {character(' ')}, KeyEvent{57, 0}},
        {"Alt+Backspace", {character(127)}, KeyEvent{14, 0}},
        {"Alt+Enter", {character(13)}, KeyEvent{28, 0}},
        {"Alt+u umlaut", {character(U'\u00FC')}, KeyEvent{0, 0}},
        {"Alt+O alone", {character('O')}, KeyEvent{24, 0}},
        {"Alt+[ alone", {character('[')}, KeyEvent{26, 0}},
        {"Alt+F1 as ESC and F1", {key_code(KEY_F(1))}, KeyEvent{104, 0}},
        {"Alt+Up as ESC and Up", {key_code(KEY_UP)}, KeyEvent{72, 0}},
        {"ESC then ESC: two keys", {character(27), character('x')}, KeyEvent{1, 27}, character(27), 1},
        {"ESC then Ctrl-C: two keys", {character(3)}, KeyEvent{1, 27}, character(3)},
        {"ESC then a resize", {key_code(KEY_RESIZE)}, KeyEvent{1, 27}, key_code(KEY_RESIZE)},
        // The application keypad, as tmux sends it whatever terminfo holds.
        {"keypad Enter", {character('O'), character('M')}, KeyEvent{28, 13}},
        {"keypad 1", {character('O'), character('q')}, KeyEvent{79, '1'}},
        {"keypad 0", {character('O'), character('p')}, KeyEvent{82, '0'}},
        {"keypad 9", {character('O'), character('y')}, KeyEvent{73, '9'}},
        {"keypad point", {character('O'), character('n')}, KeyEvent{83, '.'}},
        {"keypad plus", {character('O'), character('k')}, KeyEvent{78, '+'}},
        {"keypad minus", {character('O'), character('m')}, KeyEvent{74, '-'}},
        {"keypad star", {character('O'), character('j')}, KeyEvent{55, '*'}},
        {"keypad slash", {character('O'), character('o')}, KeyEvent{53, '/'}},
        {"keypad Enter, then a key", {character('O'), character('M'), character('w')}, KeyEvent{28, 13}, std::nullopt, 2},
        // Sequences curses may not know.
        {"F1 as SS3", {character('O'), character('P')}, KeyEvent{59, 0}},
        {"Ctrl+F1 as SS3 with a modifier", {character('O'), character('5'), character('P')}, KeyEvent{94, 0}},
        {"Up as SS3", {character('O'), character('A')}, KeyEvent{72, 0}},
        {"F5 as CSI", {character('['), character('1'), character('5'), character('~')}, KeyEvent{63, 0}},
        {"F10 as CSI", {character('['), character('2'), character('1'), character('~')}, KeyEvent{68, 0}},
        {"Shift+F1 as CSI", {character('['), character('1'), character(';'), character('2'), character('P')}, KeyEvent{84, 0}},
        {"Alt+F5 as CSI", {character('['), character('1'), character('5'), character(';'), character('3'), character('~')}, KeyEvent{108, 0}},
        {"Ctrl+Left as CSI", {character('['), character('1'), character(';'), character('5'), character('D')}, KeyEvent{115, 0}},
        {"Del as CSI", {character('['), character('3'), character('~')}, KeyEvent{83, 0}},
        {"Shift+Tab as CSI", {character('['), character('Z')}, KeyEvent{15, 0}},
        {"Linux F3", {character('['), character('['), character('C')}, KeyEvent{61, 0}},
        // Not understood: dropped whole, never delivered as its bytes.
        {"unknown CSI number", {character('['), character('9'), character('9'), character('~')}, std::nullopt},
        {"unknown CSI final", {character('['), character('1'), character('u')}, std::nullopt},
        {"CSI with a private parameter", {character('['), character('?'), character('1'), character('h')}, std::nullopt},
        {"CSI with three parameters", {character('['), character('2'), character('7'), character(';'), character('5'), character(';'), character('9'), character('~')}, std::nullopt},
        {"unknown SS3 final", {character('O'), character('~')}, std::nullopt},
        {"CSI cut short", {character('['), character('1'), character(';')}, std::nullopt},
        {"CSI broken by Ctrl-C", {character('['), character('1'), character(3)}, std::nullopt, character(3)},
        {"Linux F-key unknown", {character('['), character('['), character('Z')}, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A new one for each case, as it gathers state from input to input. The ESC itself is not
        // fed in; the object starts as if it had just been read.
        host::EscapeSequence sequence;
        std::size_t taken = 0;
        // `take` returns false once it wants no more. The index moves on before that answer is
        // looked at, so the last input is counted: for 'O', 'M', 'w' the 'M' ends the loop with
        // `taken` at 2, and the 'w' is not offered.
        while (taken < c.after.size())
            if (!sequence.take(c.after[taken++])) break;
        // Also reached when the inputs run out while `take` still wants more, and then `finish`
        // decides: a lone 'O' is Alt+O, but "[1;" is no key. With no inputs at all it gives the
        // plain ESC.
        const auto result = sequence.finish();
        EXPECT_EQ(describe(result.key), describe(c.key)) << c.name;
        // Fails if a sequence stops too soon. That it does not run on too long is shown only by
        // the two rows that have an input left over.
        EXPECT_EQ(taken, c.taken == 0 ? c.after.size() : c.taken) << c.name;
        // Checked by itself because the block below is skipped when either side is empty, and
        // would let a missing or unexpected input pass.
        EXPECT_EQ(result.given_back.has_value(), c.given_back.has_value()) << c.name;
        if (result.given_back && c.given_back) {
            // The number alone is not enough: a resize handed back as a character would be taken
            // for typing.
            EXPECT_EQ(result.given_back->function_key, c.given_back->function_key) << c.name;
            EXPECT_EQ(result.given_back->code, c.given_back->code) << c.name;
        }
    }
}

// The last digit is xterm's modifier: 1, plus 1 for Shift, 2 for Alt and 4 for Ctrl. So kLFT5 is
// Ctrl+Left and gives 115, as the same key does in CSI form above. A missing digit or a 9 gives
// nothing. In the keypad names kb1 and kp5 the digit belongs to the name and is no modifier.
TEST(TranslateKeyName, ModifiedCursorKeysByXtermName)
{
    const struct {
        const char* name;
        std::optional<KeyEvent> expected;
        // clang-format off
    } cases[] = {
        {"kUP2", KeyEvent{72, 0}},  {"kLFT5", KeyEvent{115, 0}}, {"kRIT5", KeyEvent{116, 0}},
        {"kUP3", KeyEvent{152, 0}}, {"kDC7", KeyEvent{147, 0}},  {"kHOM5", KeyEvent{119, 0}},
        {"kpADD", KeyEvent{78, '+'}}, {"kb1", KeyEvent{75, '4'}}, {"kpZRO", KeyEvent{82, '0'}},
        {"kpDOT", KeyEvent{83, '.'}}, {"kp5", KeyEvent{76, '5'}},
        {"kUP9", std::nullopt},     {"kUP", std::nullopt},       {"kfoo5", std::nullopt},
        {"", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(describe(host::translate_key_name(c.name)), describe(c.expected)) << c.name;
}

TEST(Cp437, EveryGlyphRoundTrips)
{
    std::set<char32_t> glyphs;
    // Leaves out 0 and 255, which show as a blank just like 32: a space can lead back to only one
    // code.
    for (int code = 1; code < 255; ++code) {
        const auto pc = static_cast<std::uint8_t>(code);
        const char32_t glyph = host::cp437_to_unicode(pc);
        EXPECT_EQ(host::unicode_to_cp437(glyph), std::optional<std::uint8_t>(pc)) << "code " << code;
        glyphs.insert(glyph);
    }
    // If two codes shared a glyph, the round trip would already fail for one of them; the count
    // tells that cause from a plain wrong entry in the reverse table.
    EXPECT_EQ(glyphs.size(), 254u) << "two codes share a glyph";
}

TEST(Cp437, NamedGlyphs)
{
    const struct {
        int code;
        char32_t glyph;
        // clang-format off
    } cases[] = {
        {0, U' '},        {32, U' '},       {255, U' '},      {14, U'\u266B'}, {16, U'\u25BA'},
        {17, U'\u25C4'},  {171, U'\u00BD'}, {172, U'\u00BC'}, {176, U'\u2591'}, {177, U'\u2592'},
        {219, U'\u2588'}, {221, U'\u258C'}, {222, U'\u2590'}, {186, U'\u2551'}, {187, U'\u2557'},
        {188, U'\u255D'}, {200, U'\u255A'}, {201, U'\u2554'}, {205, U'\u2550'}, {129, U'\u00FC'},
        {1, U'\u263A'},   {127, U'\u2302'}, {'A', U'A'},      {'~', U'~'},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(host::cp437_to_unicode(static_cast<std::uint8_t>(c.code))),
                  static_cast<std::uint32_t>(c.glyph))
            << "code " << c.code;
    // One way only: the no-break space reads as 255, though 255 is shown as an ordinary space. The
    // null character gives no code, although code 0 has a glyph too.
    EXPECT_EQ(host::unicode_to_cp437(U'\u00A0'), std::optional<std::uint8_t>(255));
    EXPECT_EQ(host::unicode_to_cp437(U'\u20AC'), std::nullopt);
    EXPECT_EQ(host::unicode_to_cp437(U'\0'), std::nullopt);
}

TEST(Cp437, AsciiStandInsArePrintableAndReadAlike)
{
    for (int code = 0; code < 256; ++code) {
        const char c = host::cp437_to_ascii(static_cast<std::uint8_t>(code));
        // A code passed through unchanged fails on either kind of char: 219 is -37 where char is
        // signed, below ' ', and 219 where it is not, above '~'. The int makes the message show a
        // number instead of a stray byte.
        EXPECT_TRUE(c >= ' ' && c <= '~') << "code " << code << " gave " << int{c};
        if (code >= ' ' && code <= '~') {
            EXPECT_EQ(c, code);
        }
    }
    // Samples of what "alike" means: the four double-line corners all become '+', the shades grow
    // from '.' through ':' to '#', and accented letters lose their accent.
    const struct {
        int code;
        char ascii;
        // clang-format off
    } cases[] = {
        {0, ' '},   {255, ' '}, {16, '>'},  {17, '<'},  {186, '|'}, {179, '|'}, {205, '='},
        {196, '-'}, {201, '+'}, {187, '+'}, {188, '+'}, {200, '+'}, {219, '#'}, {176, '.'},
        {177, ':'}, {129, 'u'}, {142, 'A'}, {225, 'B'},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(host::cp437_to_ascii(static_cast<std::uint8_t>(c.code)), c.ascii) << "code " << c.code;
}

}  // namespace
