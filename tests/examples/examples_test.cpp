// Every example runs headless on a short script and is checked on the picture it leaves,
// and on saying nothing: it makes none of the mistakes GENV_WARN=1 explains.
#include "bmp.hpp"
#include "run.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace {

const std::uint32_t BLACK = 0x000000, WHITE = 0xFFFFFF, RED = 0xFF0000, BLUE = 0x0000FF;

struct example {
    const char* name;
    std::string program;  // binary and arguments
    const char* script;   // events fed to it
    const char* picture;  // the BMP it leaves
    std::function<void(const bmp&)> check;
};

// The smallest box around the pixels of one colour: x, y of its top-left corner.
std::pair<int, int> top_left(const bmp& b, std::uint32_t rgb)
{
    int x0 = b.w(), y0 = b.h();
    for (int y = 0; y < b.h(); ++y)
        for (int x = 0; x < b.w(); ++x)
            if (b.at(x, y) == rgb) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
            }
    return {x0, y0};
}

std::string scripted(const std::string& name) { return std::string(SCRIPTED_DIR) + "/" + name + "_scripted"; }

const example examples[] = {
    {"hello", scripted("01_hello"), "save hello.bmp\nkey escape\n", "hello.bmp",
     [](const bmp& b) {
         EXPECT_EQ(b.w(), 400);
         EXPECT_EQ(b.at(20, 20), RED);  // both ends of the line
         EXPECT_EQ(b.at(380, 280), RED);
         EXPECT_EQ(b.count(BLUE, 150, 100, 249, 199), 100 * 100);  // the box, over the line
         EXPECT_EQ(b.count(BLUE), 100 * 100);
         EXPECT_GT(b.count(WHITE, 20, 277, 200, 293), 50);  // the text
     }},
    {"bouncing_ball", scripted("03_bouncing_ball"), "wait 300\nsave ball.bmp\nquit\n", "ball.bmp",
     [](const bmp& b) {
         const std::uint32_t ball = 0xFFC800;
         ASSERT_EQ(b.count(ball), 20 * 20);
         const auto [x, y] = top_left(b, ball);
         EXPECT_EQ(b.count(ball, x, y, x + 19, y + 19), 20 * 20);
         // Each tick moves it (3, 2) from (50, 80); it cannot reach a wall in 300 ms.
         const int steps = (x - 50) / 3;
         EXPECT_GE(steps, 1);
         EXPECT_EQ(x, 50 + 3 * steps);
         EXPECT_EQ(y, 80 + 2 * steps);
     }},
    {"truetype", scripted("04_truetype"), "save truetype.bmp\nquit\n", "truetype.bmp",
     [](const bmp& b) {
         const std::uint32_t underline = 0x00C8FF;
         const auto [x, y] = top_left(b, underline);
         EXPECT_EQ(x, 20);
         const int width = b.count(underline);
         EXPECT_GT(width, 100);
         EXPECT_EQ(b.count(underline, 0, y, b.w() - 1, y), width);  // one straight row
         EXPECT_GT(b.count(WHITE, 20, 60, 20 + width - 1, y - 1), 100);
         // Smoothed edges: the built-in font has none, so this is the TrueType font.
         int grey = 0;
         for (int gy = 60; gy < y; ++gy)
             for (int gx = 20; gx < 20 + width; ++gx) {
                 const std::uint32_t p = b.at(gx, gy);
                 grey += p != BLACK && p != WHITE;
             }
         EXPECT_GT(grey, 50);
     }},
    {"sprite", scripted("05_sprite"), "wait 300\nkey s\nquit\n", "sprite.bmp",
     [](const bmp& b) {
         ASSERT_EQ(b.count(RED), 16 * 16);
         const auto [x, y] = top_left(b, RED);
         EXPECT_EQ(y, 142);  // the sprite's top edge is row 130
         EXPECT_EQ(b.count(RED, x, y, x + 15, y + 15), 16 * 16);
         EXPECT_EQ(b.at(x + 8, y - 12), WHITE);       // the tip of the diamond
         EXPECT_EQ(b.at(x - 12, y - 12), 0x002850u);  // a black corner shows the backdrop
         EXPECT_EQ(b.at(399, 0), 0x005028u);
     }},
    {"font_table", std::string(FONT_TABLE) + " font_table.bmp", "", "font_table.bmp",
     [](const bmp& b) {
         // Cell 0x41 (A) has ink; cell 0x20 (space) is only the grey box.
         EXPECT_GT(b.count(WHITE, 48, 129, 55, 145), 10);
         EXPECT_EQ(b.count(0x464646, 32, 81, 39, 97), 8 * 17);
     }},
    {"paint", scripted("07_paint"),
     "key r\npress 1 50 50\nmouse 150 50\nmouse 150 150\nrelease 1 150 150\nmouse 10 10\n"
     "key b\npress 1 200 200\nmouse 300 200\nrelease 1 300 200\nkey s\nquit\n",
     "paint.bmp",
     [](const bmp& b) {
         EXPECT_EQ(b.count(RED, 50, 50, 150, 50), 101);
         EXPECT_EQ(b.count(RED, 150, 50, 150, 150), 101);
         EXPECT_EQ(b.count(BLUE, 200, 200, 300, 200), 101);
         EXPECT_EQ(b.count(BLACK), 400 * 300 - 101 - 100 - 101);  // nothing after release
     }},
    {"paint_keeps_colour_after_clear", scripted("07_paint"),
     "press 1 10 10\nmouse 60 10\nrelease 1 60 10\nkey r\nkey c\n"
     "press 1 50 50\nmouse 150 50\nrelease 1 150 50\nkey s\nquit\n",
     "paint.bmp",
     [](const bmp& b) {
         EXPECT_EQ(b.count(RED, 50, 50, 150, 50), 101);  // red, as chosen before the clear
         EXPECT_EQ(b.count(BLACK), 400 * 300 - 101);     // the white stroke was cleared
     }},
};

class Examples : public ::testing::TestWithParam<example> {};

TEST_P(Examples, RunsOnItsScriptAndDrawsWhatItShould)
{
    const example& ex = GetParam();
    const scratch_dir dir("genv-example");
    ASSERT_TRUE(dir.made());
    std::ofstream(dir.path("script.txt")) << ex.script;
    const run_result r = run(ex.program + " 2>&1", {{"GENV_SCRIPT", "script.txt"}, {"GENV_WARN", "1"}}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    const bmp b(dir.path(ex.picture));
    ASSERT_TRUE(b.loaded()) << ex.picture << " was not saved";
    ex.check(b);
}

INSTANTIATE_TEST_SUITE_P(All, Examples, ::testing::ValuesIn(examples),
                         [](const ::testing::TestParamInfo<example>& i) { return std::string(i.param.name); });

}  // namespace
