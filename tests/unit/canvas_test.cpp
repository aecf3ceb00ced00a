/*
 * Exercises a canvas from creation to copying: the sizes it accepts, where its pen may go, and
 * what open, copying and assignment carry over. The tests judge mainly by pen(c), the pen as an
 * (x, y) pair, and art(c), the picture as rows of '#' for drawn and '.' for black pixels. Opening
 * w by h puts the pen at (w / 2, h / 2), rounded down, where drawing then starts.
 */
#include "canvas_probe.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace genv;

TEST(Canvas, EmptyCanvasHasNoPixelsAndTheDefaults)
{
    probe c;
    EXPECT_EQ(c.surf(), nullptr);
    EXPECT_EQ(c.color_value(), 0xFFFFFFu);
    EXPECT_FALSE(c.is_transparent());
}

// No pixels, or a size with no pixel in it: every move and drawing is refused.
TEST(Canvas, NothingToDrawOnRefusesEverything)
{
    std::vector<probe> canvases(1);  // the empty canvas, then sizes with no pixel
    for (auto size : {std::make_pair(-1, -1), std::make_pair(0, 0), std::make_pair(0, 5), std::make_pair(5, 0)})
        canvases.emplace_back(size.first, size.second);
    for (probe& c : canvases) {
        SCOPED_TRACE(std::to_string(c.w()) + " x " + std::to_string(c.h()));
        // A refused size can still leave the pen at half that size, so the pen is compared with a
        // snapshot and not with (0, 0).
        const auto before = pen(c);
        EXPECT_FALSE(c.move_point(0, 0));
        c.draw_dot();
        c.draw_line(3, 3);
        c.draw_box(1, 1);
        c.draw_text("A");
        EXPECT_EQ(pen(c), before);
    }
}

TEST(Canvas, NewCanvasIsBlackAndDrawsWhite)
{
    probe c(3, 2);
    EXPECT_EQ(art(c), "...\n...");
    c.draw_dot();
    EXPECT_EQ(c.pixel(1, 1), 0xFFFFFFu);
}

TEST(Canvas, SetColorWrapsEachComponent)
{
    // Each component keeps its low 8 bits: 256 becomes 0, -1 becomes 0xFF and 300 becomes 300 -
    // 256 = 44 = 0x2C, which packs to 0x00FF2C.
    struct {
        int r, g, b;
        std::uint32_t want;
    } const cases[] = {
        {256, -1, 300, 0x00FF2Cu},
        {255, 128, 0, 0xFF8000u},
        {0, 0, 0, 0u},
        {INT_MIN, INT_MAX, -256, 0x00FF00u},
    };
    for (const auto& k : cases) {
        probe c;
        c.set_color(k.r, k.g, k.b);
        EXPECT_EQ(c.color_value(), k.want) << k.r << "," << k.g << "," << k.b;
    }
}

TEST(Canvas, OpenCentresThePen)
{
    struct {
        unsigned w, h;
        int x, y;
    } const cases[] = {{641, 481, 320, 240}, {640, 480, 320, 240}, {1, 1, 0, 0}};
    for (const auto& k : cases) {
        probe c;
        EXPECT_TRUE(c.open(k.w, k.h));
        EXPECT_EQ(c.w(), static_cast<int>(k.w));
        EXPECT_EQ(c.h(), static_cast<int>(k.h));
        EXPECT_EQ(pen(c), std::make_pair(k.x, k.y));
    }
}

TEST(Canvas, ReopenReplacesPixelsKeepsColour)
{
    probe c(4, 4);
    c.set_color(1, 2, 3);
    c.draw_dot();
    EXPECT_TRUE(c.open(6, 2));
    EXPECT_EQ(c.w(), 6);
    EXPECT_EQ(pen(c), std::make_pair(3, 1));
    EXPECT_EQ(art(c), "......\n......");
    EXPECT_EQ(c.color_value(), 0x010203u);
}

// Sizes SDL would see as negative must be refused, not handed on.
TEST(Canvas, SizesBeyondIntAreRefused)
{
    struct {
        unsigned w, h;
    } const cases[] = {{0xFFFFFFFFu, 0xFFFFFFFFu}, {0x80000000u, 4}, {4, 0x80000000u}, {100000, 4}};
    for (const auto& k : cases) {
        // Starts with a surface, so a refused open must also drop the old one.
        probe c(8, 8);
        EXPECT_FALSE(c.open(k.w, k.h)) << k.w << "x" << k.h;
        EXPECT_EQ(c.surf(), nullptr);
        // Halving comes before the cast: 0xFFFFFFFF / 2 = 2147483647 still fits an int, where the
        // size itself would not.
        EXPECT_EQ(pen(c), std::make_pair(static_cast<int>(k.w / 2), static_cast<int>(k.h / 2)));
    }
    probe neg(-1, -1);
    EXPECT_EQ(neg.surf(), nullptr);
    neg.draw_line(5, 5);
    neg.draw_box(0, 0);
}

// SDL keeps a row's length in bytes in 16 bits and places rectangles at signed 16-bit
// rows: 16383 columns and 32767 rows are the most, and every one of them can be drawn on.
TEST(Canvas, SizeLimits)
{
    // At four bytes a pixel 16383 columns take 65532 bytes, while 16384 take 65536, one more than
    // 16 bits can hold.
    const struct {
        unsigned w, h;
        bool made;
    } cases[] = {
        {16383, 2, true}, {2, 32767, true}, {16384, 1, false}, {1, 32768, false}, {1, 40000, false}, {65536, 1, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + " x " + std::to_string(k.h));
        probe c;
        EXPECT_EQ(c.open(k.w, k.h), k.made);
        EXPECT_EQ(pen(c), std::make_pair(static_cast<int>(k.w / 2), static_cast<int>(k.h / 2)));
        if (!k.made) {
            EXPECT_EQ(c.surf(), nullptr);
            continue;
        }
        // A copy and a box at the far corner land there.
        const int fx = static_cast<int>(k.w) - 1, fy = static_cast<int>(k.h) - 1;
        probe dot_src(1, 1);
        dot_src << dot;
        // The copy lands left of the corner and leaves the corner itself black; fx - 1 is at least
        // 0 because the sizes that are made have two or more columns.
        c.blitfrom(dot_src, -1, -1, -1, -1, fx - 1, fy);
        EXPECT_EQ(art(c, fx - 1, fy, 2, 1), "#.");
        c << move_to(fx, fy) << box(-2, -2);
        EXPECT_EQ(art(c, fx - 1, fy - 1, 2, 2), "##\n##");
    }
}

TEST(Canvas, MovePointStaysInside)
{
    probe c(640, 480);
    c.pen_to(630, 10);
    // 630 + 9 = 639 is the last column; one step more is refused and leaves the pen alone.
    EXPECT_TRUE(c.move_point(9, 0));
    EXPECT_EQ(pen(c), std::make_pair(639, 10));
    EXPECT_FALSE(c.move_point(1, 0));
    EXPECT_EQ(pen(c), std::make_pair(639, 10));
    EXPECT_TRUE(c.move_point(0, 0));
    EXPECT_TRUE(c.move_point(-c.x(), -c.y()));
    EXPECT_EQ(pen(c), std::make_pair(0, 0));
    EXPECT_FALSE(c.move_point(0, -1));
    EXPECT_FALSE(c.move_point(-1, 0));
    EXPECT_TRUE(c.move_point(0, 479));
    EXPECT_FALSE(c.move_point(0, 1));
}

TEST(Canvas, HugeVectorsAreOffTheCanvas)
{
    const std::pair<int, int> vectors[] = {{INT_MAX, 0}, {INT_MIN, 0}, {0, INT_MAX}, {0, INT_MIN}, {INT_MIN, INT_MIN}};
    for (const auto& v : vectors) {
        probe c(10, 10);
        // 5 + INT_MAX does not fit an int, so the bounds check must not rely on that sum.
        EXPECT_FALSE(c.move_point(v.first, v.second));
        EXPECT_EQ(pen(c), std::make_pair(5, 5));
    }
}

TEST(Canvas, CopyIsDeep)
{
    probe a(5, 3);
    a.set_color(10, 20, 30);
    a.set_transparent(true);
    a.draw_dot();
    // Off centre at (3, 1), the pen would show up a copy that puts it back at (2, 1).
    a.move_point(1, 0);
    probe b(a);
    EXPECT_NE(b.surf(), a.surf());
    EXPECT_EQ(b.w(), 5);
    EXPECT_EQ(b.h(), 3);
    EXPECT_EQ(pen(b), pen(a));
    EXPECT_EQ(b.color_value(), 0x0A141Eu);
    EXPECT_TRUE(b.is_transparent());
    EXPECT_EQ(art(b), art(a));
    b.draw_dot();
    EXPECT_EQ(art(a), ".....\n..#..\n.....");
    EXPECT_EQ(art(b), ".....\n..##.\n.....");
}

TEST(Canvas, CopyOfEmptyCanvasIsEmpty)
{
    probe a;
    probe b(a);
    EXPECT_EQ(b.surf(), nullptr);
}

TEST(Canvas, AssignmentCopiesDeeply)
{
    probe a(3, 1), b(7, 7);
    a.draw_dot();
    // b takes over a's 3 x 1 size and its pen at (1, 0), so the line below fills (1, 0) and (0,
    // 0).
    b = a;
    EXPECT_NE(b.surf(), a.surf());
    EXPECT_EQ(art(b), ".#.");
    b.draw_line(-1, 0);
    EXPECT_EQ(art(a), ".#.");
    // Self-assignment must keep the picture; freeing the old surface before copying from it would
    // lose it.
    b = b;
    EXPECT_EQ(art(b), "##.");
}
