// Keys from curses to PC keys, and the code page 437 tables behind glyphs and typed characters.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "host/cp437.h"
#include "host/key_translate.h"
#include "host/terminal_curses.h"

namespace {

using host::CursesInput;
using platform::KeyEvent;

CursesInput key_code(int code) { return {true, static_cast<std::uint32_t>(code)}; }
CursesInput character(char32_t c) { return {false, static_cast<std::uint32_t>(c)}; }

std::string describe(const std::optional<KeyEvent>& key) {
    if (!key) return "nothing";
    return "scan " + std::to_string(key->scan) + " ch " + std::to_string(key->ch);
}

struct KeyCase {
    const char* name;
    CursesInput input;
    std::optional<KeyEvent> expected;
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.name; }

class TranslateKey : public testing::TestWithParam<KeyCase> {};

TEST_P(TranslateKey, GivesThePcKey) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(describe(host::translate_key(c.input)), describe(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TranslateKey,
    testing::Values(
        KeyCase{"F1", key_code(KEY_F(1)), KeyEvent{59, 0}},
        KeyCase{"F2", key_code(KEY_F(2)), KeyEvent{60, 0}},
        KeyCase{"F5", key_code(KEY_F(5)), KeyEvent{63, 0}},
        KeyCase{"F10", key_code(KEY_F(10)), KeyEvent{68, 0}},
        KeyCase{"F11", key_code(KEY_F(11)), KeyEvent{133, 0}},
        KeyCase{"F12", key_code(KEY_F(12)), KeyEvent{134, 0}},
        KeyCase{"Shift-F1", key_code(KEY_F(13)), KeyEvent{84, 0}},
        KeyCase{"Shift-F10", key_code(KEY_F(22)), KeyEvent{93, 0}},
        KeyCase{"Shift-F12", key_code(KEY_F(24)), KeyEvent{136, 0}},
        KeyCase{"Ctrl-F1", key_code(KEY_F(25)), KeyEvent{94, 0}},
        KeyCase{"Ctrl-Shift-F2", key_code(KEY_F(38)), KeyEvent{95, 0}},
        KeyCase{"Alt-F1", key_code(KEY_F(49)), KeyEvent{104, 0}},
        KeyCase{"Alt-F12", key_code(KEY_F(60)), KeyEvent{140, 0}},
        KeyCase{"Up", key_code(KEY_UP), KeyEvent{72, 0}},
        KeyCase{"Down", key_code(KEY_DOWN), KeyEvent{80, 0}},
        KeyCase{"Left", key_code(KEY_LEFT), KeyEvent{75, 0}},
        KeyCase{"Right", key_code(KEY_RIGHT), KeyEvent{77, 0}},
        KeyCase{"Home", key_code(KEY_HOME), KeyEvent{71, 0}},
        KeyCase{"Home as Find (vt220 keypad)", key_code(KEY_FIND), KeyEvent{71, 0}},
        KeyCase{"End", key_code(KEY_END), KeyEvent{79, 0}},
        KeyCase{"End as Select (vt220 keypad)", key_code(KEY_SELECT), KeyEvent{79, 0}},
        KeyCase{"PgUp", key_code(KEY_PPAGE), KeyEvent{73, 0}},
        KeyCase{"PgDn", key_code(KEY_NPAGE), KeyEvent{81, 0}},
        KeyCase{"Ins", key_code(KEY_IC), KeyEvent{82, 0}},
        KeyCase{"Del", key_code(KEY_DC), KeyEvent{83, 0}},
        KeyCase{"Shift-Left", key_code(KEY_SLEFT), KeyEvent{75, 0}},
        KeyCase{"Shift-Tab", key_code(KEY_BTAB), KeyEvent{15, 0}},
        KeyCase{"keypad Enter", key_code(KEY_ENTER), KeyEvent{28, 13}},
        KeyCase{"Enter as CR", character(13), KeyEvent{28, 13}},
        KeyCase{"Enter as LF", character(10), KeyEvent{28, 13}},
        KeyCase{"Backspace as KEY_BACKSPACE", key_code(KEY_BACKSPACE), KeyEvent{14, 8}},
        KeyCase{"Backspace as DEL", character(127), KeyEvent{14, 8}},
        KeyCase{"Backspace as BS", character(8), KeyEvent{14, 8}},
        KeyCase{"Tab", character(9), KeyEvent{15, 9}},
        KeyCase{"ESC", character(27), KeyEvent{1, 27}},
        KeyCase{"Ctrl-C", character(3), KeyEvent{46, 3}},
        KeyCase{"Ctrl-A", character(1), KeyEvent{30, 1}},
        KeyCase{"space", character(' '), KeyEvent{57, ' '}},
        KeyCase{"a", character('a'), KeyEvent{30, 'a'}},
        KeyCase{"Q", character('Q'), KeyEvent{16, 'Q'}},
        KeyCase{"1", character('1'), KeyEvent{2, '1'}},
        KeyCase{"0", character('0'), KeyEvent{11, '0'}},
        KeyCase{"comma", character(','), KeyEvent{51, ','}},
        KeyCase{"question mark", character('?'), KeyEvent{53, '?'}},
        KeyCase{"u umlaut", character(U'\u00FC'), KeyEvent{0, 129}},
        KeyCase{"sharp s", character(U'\u00DF'), KeyEvent{0, 225}},
        KeyCase{"euro sign: no glyph", character(U'\u20AC'), std::nullopt},
        KeyCase{"CJK ideograph: no glyph", character(U'\u4E2D'), std::nullopt},
        KeyCase{"C1 control: no glyph", character(U'\u0085'), std::nullopt},
        // Typing the glyph of a control code must not act as that control key.
        KeyCase{"heart is code 3's glyph, not Ctrl-C", character(U'\u2665'), std::nullopt},
        KeyCase{"resize is no key", key_code(KEY_RESIZE), std::nullopt},
        KeyCase{"mouse is no key", key_code(KEY_MOUSE), std::nullopt}),
    [](const testing::TestParamInfo<KeyCase>& row) {
        std::string name = row.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(TranslateKey, OnlyF1ToF10GiveScanCodes59To68) {
    for (int n = 1; n <= 63; ++n) {
        const auto key = host::translate_key(key_code(KEY_F(n)));
        ASSERT_TRUE(key) << "F" << n;
        EXPECT_EQ(key->ch, 0) << "F" << n;
        EXPECT_EQ(key->scan >= 59 && key->scan <= 68, n <= 10) << "F" << n << " gave " << int{key->scan};
    }
    for (std::uint32_t c = 0; c < 0x3000; ++c) {
        const auto key = host::translate_key(character(c));
        if (key) {
            EXPECT_FALSE(key->scan >= 59 && key->scan <= 68) << "character " << c;
        }
    }
}

TEST(TranslateKey, EveryPrintableAsciiCharacterIsItselfOnAUsKey) {
    std::set<std::uint8_t> scans;
    for (int c = ' '; c < 127; ++c) {
        const auto key = host::translate_key(character(static_cast<char32_t>(c)));
        ASSERT_TRUE(key) << char(c);
        EXPECT_EQ(key->ch, c);
        EXPECT_NE(key->scan, 0) << char(c);
        scans.insert(key->scan);
    }
    // 48 keys type the 95 printable characters: the space bar, and 47 keys with two each.
    EXPECT_EQ(scans.size(), 48u);
}

TEST(TranslateAfterEscape, AltDigitsStandForF1ToF10) {
    for (char digit = '1'; digit <= '9'; ++digit) {
        const auto key = host::translate_after_escape(character(static_cast<char32_t>(digit)));
        EXPECT_EQ(describe(key), describe(KeyEvent{static_cast<std::uint8_t>(59 + digit - '1'), 0}))
            << "Alt+" << digit;
    }
    EXPECT_EQ(describe(host::translate_after_escape(character('0'))), describe(KeyEvent{68, 0}));
    // Anything else after ESC is a key of its own.
    EXPECT_FALSE(host::translate_after_escape(character('a')));
    EXPECT_FALSE(host::translate_after_escape(character(27)));
    EXPECT_FALSE(host::translate_after_escape(key_code(KEY_F(1))));
}

TEST(TranslateKeyName, ModifiedCursorKeysByXtermName) {
    const struct {
        const char* name;
        std::optional<KeyEvent> expected;
    } cases[] = {
        {"kUP2", KeyEvent{72, 0}},  {"kLFT5", KeyEvent{115, 0}}, {"kRIT5", KeyEvent{116, 0}},
        {"kUP3", KeyEvent{152, 0}}, {"kDC7", KeyEvent{147, 0}},  {"kHOM5", KeyEvent{119, 0}},
        {"kpADD", KeyEvent{78, '+'}}, {"kb1", KeyEvent{75, 0}},
        {"kUP9", std::nullopt},     {"kUP", std::nullopt},       {"kfoo5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(host::translate_key_name(c.name)), describe(c.expected)) << c.name;
}

TEST(Cp437, EveryGlyphRoundTrips) {
    std::set<char32_t> glyphs;
    for (int code = 1; code < 255; ++code) {
        const auto pc = static_cast<std::uint8_t>(code);
        const char32_t glyph = host::cp437_to_unicode(pc);
        EXPECT_EQ(host::unicode_to_cp437(glyph), std::optional<std::uint8_t>(pc)) << "code " << code;
        glyphs.insert(glyph);
    }
    EXPECT_EQ(glyphs.size(), 254u) << "two codes share a glyph";
}

TEST(Cp437, NamedGlyphs) {
    const struct {
        int code;
        char32_t glyph;
    } cases[] = {
        {0, U' '},        {32, U' '},       {255, U' '},      {14, U'\u266B'}, {16, U'\u25BA'},
        {17, U'\u25C4'},  {171, U'\u00BD'}, {172, U'\u00BC'}, {176, U'\u2591'}, {177, U'\u2592'},
        {219, U'\u2588'}, {221, U'\u258C'}, {222, U'\u2590'}, {186, U'\u2551'}, {187, U'\u2557'},
        {188, U'\u255D'}, {200, U'\u255A'}, {201, U'\u2554'}, {205, U'\u2550'}, {129, U'\u00FC'},
        {1, U'\u263A'},   {127, U'\u2302'}, {'A', U'A'},      {'~', U'~'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(host::cp437_to_unicode(static_cast<std::uint8_t>(c.code))),
                  static_cast<std::uint32_t>(c.glyph))
            << "code " << c.code;
    EXPECT_EQ(host::unicode_to_cp437(U'\u00A0'), std::optional<std::uint8_t>(255));
    EXPECT_EQ(host::unicode_to_cp437(U'\u20AC'), std::nullopt);
    EXPECT_EQ(host::unicode_to_cp437(U'\0'), std::nullopt);
}

TEST(Cp437, AsciiStandInsArePrintableAndReadAlike) {
    for (int code = 0; code < 256; ++code) {
        const char c = host::cp437_to_ascii(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(c >= ' ' && c <= '~') << "code " << code << " gave " << int{c};
        if (code >= ' ' && code <= '~') {
            EXPECT_EQ(c, code);
        }
    }
    const struct {
        int code;
        char ascii;
    } cases[] = {
        {0, ' '},   {255, ' '}, {16, '>'},  {17, '<'},  {186, '|'}, {179, '|'}, {205, '='},
        {196, '-'}, {201, '+'}, {187, '+'}, {188, '+'}, {200, '+'}, {219, '#'}, {176, '.'},
        {177, ':'}, {129, 'u'}, {142, 'A'}, {225, 'B'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::cp437_to_ascii(static_cast<std::uint8_t>(c.code)), c.ascii) << "code " << c.code;
}

} // namespace
