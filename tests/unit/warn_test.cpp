// GENV_WARN=1: each kind of mistake gets one line on stderr, the first time; a program
// without mistakes, or run without the variable, gets none.
#include "run.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// The probe's output (it prints nothing itself, so this is the library's stderr).
run_result probe(const std::string& mistake, const std::string& warn, const std::string& driver = "dummy")
{
    return run(std::string(WARN_PROBE) + " " + mistake + " " + DEJAVU_FONT + " 2>&1",
               {{"GENV_WARN", warn}, {"SDL_VIDEODRIVER", driver}});
}

struct warning_case {
    const char* mistake;  // the probe's argument: the mistake it makes twice
    const char* line;     // what it prints with GENV_WARN=1
};

const warning_case cases[] = {
    {"no_window",
     "genv: gin >> ev waits for input, but no window is open: call gout.open(width, height) first, and end the "
     "program if it returns false\n"},
    {"never_shown",
     "genv: gin >> ev waits for input, but the window has never shown what was drawn on it: write gout << refresh "
     "after drawing\n"},
    {"never_shown_at_end",
     "genv: the program ends, but the window has never shown what was drawn on it: write gout << refresh after "
     "drawing\n"},
    {"window_too_large", "genv: gout.open(20000, 300) fails: a window has at most 16383 columns and 32767 rows\n"},
    {"move",
     "genv: move_to(40, 10) is ignored: it is off the 40 x 30 canvas (x 0 to 39, y 0 to 29), so the pen stays at "
     "(5, 6) and the next drawing starts there\n"},
    {"box",
     "genv: a 20 x 5 box from (30, 20) to (49, 24) is not drawn: it does not fit the 40 x 30 canvas (x 0 to 39, y 0 "
     "to 29), and a box is drawn whole or not at all\n"},
    {"text",
     "genv: text at (10, 5) is not drawn: the built-in font's letters stand 13 rows above the pen and 4 from it "
     "down, so on this 40 x 30 canvas the pen must be at x 0 to 39, y 13 to 25\n"},
};

TEST(Warn, EachMistakeIsExplainedOnceAndOnlyWhenAskedFor)
{
    for (const warning_case& k : cases) {
        SCOPED_TRACE(k.mistake);
        const run_result warned = probe(k.mistake, "1");
        EXPECT_EQ(warned.status, 0);
        EXPECT_EQ(warned.output, k.line);
        for (const char* off : {"", "0"}) {
            const run_result quiet = probe(k.mistake, off);
            EXPECT_EQ(quiet.status, 0);
            EXPECT_EQ(quiet.output, "");
        }
    }
}

// TrueType text moves the pen past the right edge by the text's width, which depends on
// the font: the column is left open.
TEST(Warn, TrueTypeTextFromAPenOffTheCanvas)
{
    const run_result r = probe("truetype_text", "1");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.output, std::regex("genv: text at \\(\\d+, 10\\) is not drawn: the pen is off "
                                                      "the 40 x 30 canvas \\(x 0 to 39, y 0 to 29\\)\n")))
        << r.output;
}

TEST(Warn, AProgramWithoutMistakesGetsNone)
{
    const run_result r = probe("none", "1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
}

// A library that cannot start ends the program before main with status 1; with warnings
// the reason comes from SDL, whose words differ between its runtimes.
TEST(Warn, NoDisplaySaysWhy)
{
    const run_result warned = probe("none", "1", "no_such_driver");
    EXPECT_EQ(warned.status, 1);
    EXPECT_TRUE(std::regex_match(warned.output, std::regex("genv: no window can be opened \\(.+\\), so the program "
                                                           "ends before main with status 1; run it on a desktop "
                                                           "with a display\n")))
        << warned.output;
    const run_result quiet = probe("none", "", "no_such_driver");
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.output, "");
}

}  // namespace
