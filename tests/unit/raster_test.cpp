/*
 * Calls the drawing primitives directly and checks the pixels and the final pen. Their vectors are
 * offsets, so a component of n spans |n| + 1 pixels and a zero vector still draws the pen's pixel.
 * draw_line stops at the last pixel before the edge and leaves the pen there. draw_box fills the
 * whole rectangle and moves the pen to the opposite corner, or does nothing if part of it falls
 * outside.
 */
#include "canvas_probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

using namespace genv;

namespace {

struct line_case {
    const char* name;
    int w, h;
    int x0, y0;
    int dx, dy;
    points want;  // in drawing order
    std::pair<int, int> pen_after;
};

// Orders the points by y, then x, as lit(c) returns them; the cases are written in drawing order,
// which the comparison therefore does not check.
points sorted(points p)
{
    std::sort(p.begin(), p.end(),
              [](auto a, auto b) { return std::make_pair(a.second, a.first) < std::make_pair(b.second, b.first); });
    return p;
}

}  // namespace

TEST(Raster, DrawLine_PixelLists)
{
    // The longer axis advances one pixel a step and the other is truncated: for (5, 2), y at step
    // i is i * 2 / 5, giving 0, 0, 0, 1, 1, 2. For (9, 6) on three rows step 5 gives 30 / 9 = 3,
    // outside, so the line ends at (4, 2). For INT_MAX by INT_MIN the y axis is longer by one, and
    // a product such as 2 * INT_MAX needs more than 32 bits.
    const line_case cases[] = {
        {"zero vector", 4, 4, 1, 2, 0, 0, {{1, 2}}, {1, 2}},
        {"minor axis truncates", 20, 20, 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}}, {5, 2}},
        {"y-major up-left", 20, 20, 10, 10, -2, -5, {{10, 10}, {10, 9}, {10, 8}, {9, 7}, {9, 6}, {8, 5}}, {8, 5}},
        {"tie is diagonal", 20, 20, 0, 5, 3, -3, {{0, 5}, {1, 4}, {2, 3}, {3, 2}}, {3, 2}},
        {"horizontal", 20, 20, 2, 2, 4, 0, {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}, {6, 2}},
        {"vertical up", 20, 20, 6, 2, 0, -2, {{6, 2}, {6, 1}, {6, 0}}, {6, 0}},
        {"stops at right edge", 10, 10, 8, 3, 5, 0, {{8, 3}, {9, 3}}, {9, 3}},
        {"stops at bottom edge", 10, 10, 0, 8, 5, 5, {{0, 8}, {1, 9}}, {1, 9}},
        {"stops at left edge", 10, 10, 1, 1, -5, 0, {{1, 1}, {0, 1}}, {0, 1}},
        {"minor axis leaves first", 10, 3, 0, 0, 9, 6, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}}, {4, 2}},
        {"far target stops at edge", 4, 4, 0, 0, INT_MAX, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {3, 0}},
        {"INT_MIN vector", 4, 4, 3, 3, INT_MIN, INT_MIN, {{3, 3}, {2, 2}, {1, 1}, {0, 0}}, {0, 0}},
        {"y-major by one", 4, 4, 0, 3, INT_MAX, INT_MIN, {{0, 3}, {0, 2}, {1, 1}, {2, 0}}, {2, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        probe c(k.w, k.h);
        c.pen_to(k.x0, k.y0);
        c.draw_line(k.dx, k.dy);
        EXPECT_EQ(lit(c), sorted(k.want));
        EXPECT_EQ(pen(c), k.pen_after);
    }
}

TEST(Raster, DrawLine_MinorAxisTruncates)
{
    probe c(6, 3);
    c.pen_to(0, 0);
    c.draw_line(5, 2);
    EXPECT_EQ(art(c), "###...\n...##.\n.....#");
}

TEST(Raster, DrawDot_Corners)
{
    probe c(3, 2);
    c.set_color(255, 0, 0);
    c.pen_to(0, 0);
    c.draw_dot();
    c.pen_to(2, 1);
    c.draw_dot();
    EXPECT_EQ(art(c), "#..\n..#");
    EXPECT_EQ(c.pixel(2, 1), 0xFF0000u);
    EXPECT_EQ(pen(c), std::make_pair(2, 1));
}

TEST(Raster, DrawBox_WholeOrNothing)
{
    {
        probe c(4, 4);
        c.pen_to(1, 1);
        c.draw_box(0, 0);
        EXPECT_EQ(art(c), "....\n.#..\n....\n....");
        EXPECT_EQ(pen(c), std::make_pair(1, 1));
    }
    {
        probe c(10, 10);
        c.pen_to(5, 5);
        // From (5, 5) the box spans x 3 to 5 and y 5 to 8: 3 * 4 = 12 pixels.
        c.draw_box(-2, 3);
        EXPECT_EQ(lit(c).size(), 12u);
        EXPECT_EQ(lit(c).front(), std::make_pair(3, 5));
        EXPECT_EQ(lit(c).back(), std::make_pair(5, 8));
        EXPECT_EQ(pen(c), std::make_pair(3, 8));
    }
    {
        probe c(640, 20);
        c.pen_to(600, 10);
        // 600 + 40 = 640 is one past the last column, so nothing is drawn; 39 reaches 639 and
        // fills 40 pixels.
        c.draw_box(40, 0);
        EXPECT_TRUE(lit(c).empty());
        EXPECT_EQ(pen(c), std::make_pair(600, 10));
        c.draw_box(39, 0);
        EXPECT_EQ(lit(c).size(), 40u);
        EXPECT_EQ(lit(c).back(), std::make_pair(639, 10));
        EXPECT_EQ(pen(c), std::make_pair(639, 10));
    }
    const std::pair<int, int> far[] = {{INT_MAX, 0}, {INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, INT_MAX}, {-1, 0}};
    for (const auto& v : far) {
        probe c(4, 4);
        c.pen_to(0, 0);
        c.draw_box(v.first, v.second);
        EXPECT_TRUE(lit(c).empty());
        EXPECT_EQ(pen(c), std::make_pair(0, 0));
    }
}

// TrueType text can push the pen past the edge; the primitives must then write nothing.
TEST(Raster, PenOutsideWritesNothing)
{
    const std::pair<int, int> pens[] = {{4, 0}, {0, 4}, {INT_MAX, 1}, {-1, 0}, {0, INT_MIN}};
    for (const auto& p : pens) {
        probe c(4, 4);
        c.set_pen(p.first, p.second);
        c.draw_dot();
        c.draw_line(-1, -1);
        // From the pen at (4, 0) this box would reach column 3, inside the canvas, yet a pen
        // outside is enough to refuse it.
        c.draw_box(-1, 0);
        c.draw_text("AB");
        EXPECT_TRUE(lit(c).empty());
        EXPECT_EQ(pen(c), p);
    }
    probe c(4, 4);
    c.set_pen(100, 1);
    EXPECT_TRUE(c.move_point(-99, 0));  // moving back onto the canvas is allowed
    EXPECT_EQ(pen(c), std::make_pair(1, 1));
}
