// The roll that the web page's test records and saves in the browser (tests/web/page_test.js) is
// the one the program writes natively for the same keys: this test holds the native side to the
// fixture that the page's file is compared with byte for byte.
#include <gtest/gtest.h>

#include "tests/harness.h"

namespace velmaro {
namespace {

const std::string WEB_FIXTURE = VELMARO_SOURCE_DIR "/tests/web/fixtures/WEB.ROL";
const std::string TAP_FIXTURE = VELMARO_SOURCE_DIR "/tests/web/fixtures/TAP.ROL";

TEST(WebPageRoll, TheKeysOfThePageTestSaveTheFixture)
{
    test::Machine m;
    m.start_quickly();
    m.press_f(3);
    m.press("C\r");  // in the key of C
    m.press("qwe");
    m.press_f(7);
    m.press("web.rol\rAnn Lee\r12-20-26\r");
    m.run_command_loop();
    const auto saved = test::read_bytes(m.drive_c.file("WEB.ROL"));
    if (std::getenv("VELMARO_WRITE_WEB_FIXTURE")) test::write_bytes(WEB_FIXTURE, saved);
    EXPECT_EQ(saved, test::read_bytes(WEB_FIXTURE));
    EXPECT_EQ(saved.size(), 28u + 4u * 4u);  // the header, the start event and three notes
}

// The roll that the page's test records by touch alone: the key of the roll typed into the text
// field, then the octave, time value and dynamics, two notes, the tempo, a rest and high B tapped
// on the screen and the buttons, saved with a composer typed into the text field.
TEST(WebPageRoll, TheTapsOfThePageTestSaveTheFixture)
{
    test::Machine m;
    m.start_quickly();
    m.press_f(3);
    m.press("C\r");
    m.press("gv`q5> \r");
    m.press_f(7);
    m.press("TAP.ROL\rTap\r\r");
    m.run_command_loop();
    const auto saved = test::read_bytes(m.drive_c.file("TAP.ROL"));
    if (std::getenv("VELMARO_WRITE_WEB_FIXTURE")) test::write_bytes(TAP_FIXTURE, saved);
    EXPECT_EQ(saved, test::read_bytes(TAP_FIXTURE));
    EXPECT_EQ(saved.size(), 28u + 4u * 5u);      // the header, the start event, two notes, a rest, high B
    EXPECT_EQ(saved[20] | saved[21] << 8, 410);  // tapped up once from 400
}

}  // namespace
}  // namespace velmaro
