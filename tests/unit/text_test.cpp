#include "internal.hpp"
#include "canvas_probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>

using namespace genv;

namespace {

// The 8 x 17 cell whose pen row is `py`, as text art.
std::string cell(const probe& c, int x0, int py) { return art(c, x0, py - 13, 8, 17); }

bool any_ink(const probe& c, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (c.pixel(x, y) & 0xFFFFFF) return true;
    return false;
}

}  // namespace

TEST(Text, GlyphsReadBackFromPixels)
{
    struct {
        char c;
        const char* rows;
    } const cases[] = {
        {'A',
         "........\n........\n........\n........\n....#...\n...###..\n...#.#..\n...#.#..\n..#...#.\n..#...#.\n"
         "..#####.\n.##...##\n.#.....#\n........\n........\n........\n........"},
        {'g',
         "........\n........\n........\n........\n........\n........\n..###.#.\n.##..##.\n.#....#.\n.#....#.\n"
         ".#....#.\n.##..##.\n..###.#.\n......#.\n..#..##.\n...###..\n........"},
        {'\xF5',
         "........\n........\n........\n...#.#..\n..#.#...\n........\n..####..\n.##..##.\n.#....#.\n.#....#.\n"
         ".#....#.\n.##..##.\n..####..\n........\n........\n........\n........"},
    };
    for (const auto& k : cases) {
        probe c(40, 40);
        c.pen_to(10, 20);
        c.draw_text(std::string(1, k.c));
        EXPECT_EQ(cell(c, 10, 20), k.rows) << k.c;
        EXPECT_EQ(pen(c), std::make_pair(18, 20));
    }
}

TEST(Text, StartAndEdgeRules)
{
    struct {
        const char* name;
        int x, y;
        std::string t;
        std::pair<int, int> pen_after;
        bool drawn;
    } const cases[] = {
        {"top row fits", 10, 13, "A", {18, 13}, true},
        {"one row too high", 10, 12, "A", {10, 12}, false},
        {"bottom fits", 10, 475, "A", {18, 475}, true},
        {"one row too low", 10, 476, "A", {10, 476}, false},
        {"empty text", 10, 20, "", {10, 20}, false},
        {"two glyphs", 10, 20, "AB", {26, 20}, true},
        {"second line", 10, 20, "A\nBC", {26, 37}, true},
        {"trailing newline", 10, 20, "A\n", {10, 37}, true},
        {"right edge ends all", 636, 20, "AB\nC", {639, 20}, true},
        {"glyph ending on last column", 632, 20, "AB", {639, 20}, true},
        {"next line does not fit", 10, 460, "A\nB", {18, 460}, true},
        {"blank bytes advance", 10, 20, std::string(" \t\r\0", 4), {42, 20}, false},
        {"upper blank cells", 10, 20, "\x80\x9F\xA0", {34, 20}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        probe c(640, 480);
        c.pen_to(k.x, k.y);
        c.draw_text(k.t);
        EXPECT_EQ(pen(c), k.pen_after);
        EXPECT_EQ(!lit(c).empty(), k.drawn);
    }
}

TEST(Text, CutAtRightEdgeAndBottom)
{
    probe c(640, 480);
    c.pen_to(636, 20);
    c.draw_text("AB\nC");
    probe whole(40, 40);
    whole.pen_to(10, 20);
    whole.draw_text("A");
    for (int k = 0; k < 17; ++k)
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(c.pixel(636 + n, 7 + k) != 0, whole.pixel(10 + n, 7 + k) != 0) << n << "," << k;
    EXPECT_FALSE(any_ink(c, 0, 21, 639, 479)) << "later lines must be dropped";

    probe d(640, 480);
    d.pen_to(10, 460);
    d.draw_text("A\nB");
    EXPECT_FALSE(any_ink(d, 0, 464, 639, 479));
    EXPECT_TRUE(any_ink(d, 10, 447, 17, 459));
}

TEST(Text, SecondLineStartsAtLineStart)
{
    probe c(100, 60);
    c.pen_to(10, 20);
    c.draw_text("A\nA");
    EXPECT_EQ(cell(c, 10, 37), cell(c, 10, 20));
}

TEST(Text, InkTakesColourKeepsTopByte)
{
    probe c(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) c.set_pixel(x, y, 0xAB123456);
    c << color(255, 128, 0) << move_to(0, 15) << text("A");
    EXPECT_EQ(c.pixel(4, 15 - 9), 0xABFF8000u);  // glyph row 4, column 4: ink
    EXPECT_EQ(c.pixel(0, 15 - 9), 0xAB123456u);  // no ink: unchanged
}

TEST(Text, BlendMixesChannelsAndKeepsTopByte)
{
    struct {
        std::uint32_t old, color, a, want;
    } const cases[] = {
        {0x00000000, 0x0000FF, 7, 0x000077},     // 7 * 255 / 15 = 119
        {0x00000000, 0x00000A, 1, 0x000000},     // 10 / 15 truncates to 0
        {0xAB102030, 0xFF8000, 0, 0xAB102030},   // no ink: unchanged
        {0xAB102030, 0xFF8000, 15, 0xABFF8000},  // full ink: the colour exactly
        {0x00FF00FF, 0x00FF00, 8, 0x00778877},   // 7 * 255 / 15 and 8 * 255 / 15
    };
    for (const auto& k : cases) EXPECT_EQ(blend(k.old, k.color, k.a), k.want) << k.a;
}

TEST(Text, Twidth)
{
    struct {
        std::string t;
        int want;
    } const cases[] = {{"", 0},     {"abc", 24},  {"ab\ncdef\n", 32},          {"abcd\nef", 32},
                       {"\n\n", 0}, {"a\tb", 24}, {std::string("a\0b", 3), 24}};
    probe c(10, 10);
    for (const auto& k : cases) EXPECT_EQ(c.twidth(k.t), k.want) << k.t;
    probe none;
    EXPECT_EQ(none.twidth("abcdefghijklmnop"), 128);
    EXPECT_EQ(c.cascent(), 13);
    EXPECT_EQ(c.cdescent(), 4);
}

TEST(TrueType, LoadFailAndReload)
{
    probe c(300, 100);
    EXPECT_FALSE(c.load_font("/nonexistent/font.ttf", 12));
    EXPECT_EQ(c.ttf(), nullptr);

    ASSERT_TRUE(c.load_font(DEJAVU_FONT, -5, false));
    EXPECT_NE(c.ttf(), nullptr);
    EXPECT_EQ(c.fsize(), 16);
    EXPECT_EQ(c.fname(), DEJAVU_FONT);
    EXPECT_FALSE(c.smooth());
    EXPECT_GT(c.cascent(), 0);
    EXPECT_GT(c.cdescent(), 0);
    EXPECT_GT(c.twidth("Hello"), 0);

    // A failed load leaves no font: the built-in one draws again.
    EXPECT_FALSE(c.load_font("/nonexistent/font.ttf", 12));
    EXPECT_EQ(c.ttf(), nullptr);
    EXPECT_EQ(c.cascent(), 13);
    EXPECT_EQ(c.twidth("abc"), 24);
}

TEST(TrueType, DrawsFromTopLeftAndMovesPen)
{
    probe c(300, 100);
    ASSERT_TRUE(c.load_font(DEJAVU_FONT, 20, true));
    const int w = c.twidth("Hello");
    c << color(255, 255, 255) << move_to(10, 30) << text("Hello");
    EXPECT_EQ(pen(c), std::make_pair(10 + w, 30));
    EXPECT_FALSE(any_ink(c, 0, 0, 299, 29)) << "TrueType text hangs below the pen";
    EXPECT_TRUE(any_ink(c, 10, 30, 10 + w, 99));

    // Empty text: nothing drawn, pen stays.
    const auto before = pen(c);
    c.draw_text("");
    EXPECT_EQ(pen(c), before);
}

TEST(TrueType, SolidAndBlended)
{
    auto count_levels = [](bool smooth) {
        probe c(200, 60);
        c.load_font(DEJAVU_FONT, 24, smooth);
        c << color(255, 255, 255) << move_to(5, 5) << text("Sample");
        int partial = 0, full = 0;
        for (const auto& p : lit(c)) {
            const auto v = c.pixel(p.first, p.second) & 0xFFFFFF;
            (v == 0xFFFFFF ? full : partial)++;
        }
        return std::make_pair(full, partial);
    };
    const auto solid = count_levels(false);
    const auto blended = count_levels(true);
    EXPECT_GT(solid.first, 0);
    EXPECT_EQ(solid.second, 0) << "solid text is one colour";
    EXPECT_GT(blended.second, 0) << "blended text has smoothed edges";
}

TEST(TrueType, PenPastTheEdge)
{
    probe c(640, 100);
    ASSERT_TRUE(c.load_font(DEJAVU_FONT, 40, true));
    c.pen_to(600, 10);
    const int w = c.twidth("Wide text here");
    ASSERT_GT(w, 40);
    c.draw_text("Wide text here");
    EXPECT_EQ(c.x(), 600 + w);
    EXPECT_TRUE(any_ink(c, 600, 10, 639, 99));
    // Past the edge: a dot and built-in text write nothing.
    probe snapshot(c);
    c.draw_dot();
    c.load_font("/nonexistent", 1);
    c.draw_text("A");
    EXPECT_EQ(art(c), art(snapshot));
    EXPECT_EQ(c.x(), 600 + w);
}

// A pen beyond SDL's 16-bit positions must not wrap round onto the canvas.
TEST(TrueType, FarPenDoesNotWrap)
{
    probe c(640, 100);
    ASSERT_TRUE(c.load_font(DEJAVU_FONT, 20, false));
    c.set_pen(65536 + 10, 10);
    c.draw_text("Far");
    EXPECT_TRUE(lit(c).empty());
    c.set_pen(INT_MAX - 10, 10);
    c.draw_text("Far away");
    EXPECT_EQ(c.x(), 2147483647);
}

TEST(TrueType, NewlineAndZeroByte)
{
    probe c(10, 10);
    ASSERT_TRUE(c.load_font(DEJAVU_FONT, 16, true));
    EXPECT_EQ(c.twidth(std::string("ab\0cd", 5)), c.twidth("ab"));
    // A newline does not start a second line here: the text is measured as one line.
    EXPECT_GT(c.twidth("ab\ncd"), std::max(c.twidth("ab"), c.twidth("cd")));
}

// Puts the current folder back when the test ends, however it ends.
struct back_to {
    std::filesystem::path home;
    ~back_to()
    {
        std::error_code ec;
        std::filesystem::current_path(home, ec);
    }
};

TEST(TrueType, CopyReopensFont)
{
    // Loaded by a name relative to the font's folder: from another folder the name
    // leads nowhere, as after a deletion (which Windows refuses for a file in use).
    const std::filesystem::path font(DEJAVU_FONT);
    const back_to restore{std::filesystem::current_path()};
    std::filesystem::current_path(font.parent_path());
    const std::string file = font.filename().string();
    probe a(20, 20);
    ASSERT_TRUE(a.load_font(file, 12, false));
    probe b(a);
    EXPECT_NE(b.ttf(), nullptr);
    EXPECT_NE(b.ttf(), a.ttf());
    EXPECT_EQ(b.fname(), file);
    EXPECT_EQ(b.fsize(), 12);
    EXPECT_FALSE(b.smooth());

    std::filesystem::current_path(restore.home);
    probe d(a);
    EXPECT_EQ(d.ttf(), nullptr);
    EXPECT_EQ(d.fname(), "");
    EXPECT_EQ(d.w(), 20);
}

// SDL_ttf renders no image wider than 16383 pixels: longer text is drawn in pieces that
// look as one image would, and the pen moves by the text's whole width.
TEST(TrueType, TextWiderThanOneImage)
{
    const struct {
        const char* letter;  // one UTF-8 character
        bool smooth;
    } cases[] = {{"W", true}, {"W", false}, {"\xC5\x90", true}};  // Ő: pieces never split a character
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.letter) + (k.smooth ? " blended" : " solid"));
        std::string long_text, short_text;
        for (int n = 0; n < 40; ++n) short_text += k.letter;
        probe c(300, 20), want(300, 20);
        ASSERT_TRUE(c.load_font(DEJAVU_FONT, 12, k.smooth));
        ASSERT_TRUE(want.load_font(DEJAVU_FONT, 12, k.smooth));
        while (c.twidth(long_text) <= 17000) long_text += k.letter;
        c << move_to(0, 0) << text(long_text);
        want << move_to(0, 0) << text(short_text);
        ASSERT_FALSE(lit(want).empty());
        EXPECT_EQ(art(c), art(want));
        EXPECT_EQ(c.x(), c.twidth(long_text));

        // On the widest canvas the text reaches the last column.
        probe wide(16383, 16);
        ASSERT_TRUE(wide.load_font(DEJAVU_FONT, 12, k.smooth));
        wide << move_to(0, 0) << text(long_text);
        EXPECT_TRUE(any_ink(wide, 16300, 0, 16382, 15));
        EXPECT_TRUE(any_ink(wide, 0, 0, 100, 15));
        EXPECT_EQ(wide.x(), wide.twidth(long_text));
    }
}

// Sizes whose letters SDL_ttf renders as nothing, or taller than any canvas, are refused.
TEST(TrueType, SizesThatRenderNothingAreRefused)
{
    const struct {
        int size;
        bool opens;
    } cases[] = {{1 << 25, false}, {INT_MAX, false}, {40000, false}, {32768, false}, {0, true}, {1000, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        probe c(8, 8);
        ASSERT_TRUE(c.load_font(DEJAVU_FONT, 12));
        EXPECT_EQ(c.load_font(DEJAVU_FONT, k.size), k.opens);
        EXPECT_EQ(c.ttf() != nullptr, k.opens);
        if (!k.opens) continue;
        // What opens draws: a canvas the size of the letter gets ink.
        probe big(c.twidth("i"), c.cascent() + c.cdescent() + 1);
        ASSERT_TRUE(big.load_font(DEJAVU_FONT, k.size));
        big << move_to(0, 0) << text("i");
        EXPECT_FALSE(lit(big).empty());
    }
}

// Smoothed text of a dark colour on a transparent black sprite, copied onto red: the
// sprite's black, its faintest text edges included where they round to black, leaves
// the red alone. sdl12-compat's blending writes the text's coverage into the unused top
// byte, which made such pixels 0x01000000 and not the black that the copy leaves out.
TEST(TrueType, TextLeavesTopByteSoTransparentCopyKeysItsBlack)
{
    probe sprite(300, 40);
    ASSERT_TRUE(sprite.load_font(DEJAVU_FONT, 24, true));
    sprite << color(30, 60, 90) << move_to(2, 2) << text("Wavy jq @% Sample");
    sprite.set_transparent(true);
    probe dest(300, 40);
    dest << color(255, 0, 0) << move_to(0, 0) << box(300, 40);
    dest.blitfrom(sprite, -1, -1, -1, -1, 0, 0);
    int black = 0, top = 0, text = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) {
            black += (dest.pixel(x, y) & 0xFFFFFF) == 0;
            text += (dest.pixel(x, y) & 0xFFFFFF) != 0xFF0000;
            top += sprite.pixel(x, y) >> 24 != 0;
        }
    EXPECT_GT(text, 0) << "no text was drawn";
    EXPECT_EQ(black, 0) << "black pixels of the sprite were copied";
    EXPECT_EQ(top, 0) << "text changed the top byte of pixels";
}
