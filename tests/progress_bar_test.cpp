// The progress bar: nothing in the first second, then at most ten redraws a second however
// often it is told, and the line cleared at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/progress_bar.h"

namespace velmaro {
namespace {

using std::chrono::milliseconds;

std::string written(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ProgressBar, AtMostTenRedrawsASecondAfterTheFirstSecond)
{
    struct Case {
        int every_ms;  // how often it is told
        int for_ms;    // for how long
        std::size_t least, most;
    };
    for (const Case& c : std::vector<Case>{{1, 3000, 19, 21}, {7, 3000, 17, 21}, {250, 3000, 8, 9}, {1, 999, 0, 0}}) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        {
            app::ProgressBar bar(f, true, [&] { return now; });
            for (int t = 0; t <= c.for_ms; t += c.every_ms) {
                bar.show(t / static_cast<double>(c.for_ms));
                now += milliseconds(c.every_ms);
            }
            const std::string text = written(f);
            const std::size_t redraws = count(text, "\rrendering [");
            EXPECT_GE(redraws, c.least) << c.every_ms;
            EXPECT_LE(redraws, c.most) << c.every_ms;
        }
        // Gone from the line at the end, if it was ever drawn.
        const std::string text = written(f);
        if (c.most > 0) {
            EXPECT_EQ(text.substr(text.size() - 62), "\r" + std::string(60, ' ') + "\r");
        } else {
            EXPECT_EQ(text, "");
        }
        std::fclose(f);
    }
    // Not shown: nothing at all.
    std::FILE* f = std::tmpfile();
    auto now = std::chrono::steady_clock::time_point{};
    {
        app::ProgressBar bar(f, false, [&] { return now; });
        for (int t = 0; t < 3000; ++t, now += milliseconds(1)) bar.show(0.5);
    }
    EXPECT_EQ(written(f), "");
    std::fclose(f);
}

}  // namespace
}  // namespace velmaro
