// The roll that the web page's test records and saves in the browser (tests/web/page_test.js) is
// the one the program writes natively for the same keys: this test holds the native side to the
// fixture that the page's file is compared with byte for byte.
#include <gtest/gtest.h>

#include "tests/harness.h"

namespace velmaro {
namespace {

const std::string WEB_FIXTURE = VELMARO_SOURCE_DIR "/tests/web/fixtures/WEB.ROL";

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

}  // namespace
}  // namespace velmaro
