/*
 * Sends operation records to a canvas with << and checks which pixels light up and where the pen
 * ends. The relative ones, line and box, count pixels with the pen's own included, so a nonzero
 * extent n moves the pen by |n| - 1 in the direction of its sign, and a zero vector draws nothing.
 * A line stops at the canvas edge, while a box that does not fit draws nothing. The absolute ones,
 * move_to and line_to, name the target pixel itself.
 */
#include "canvas_probe.hpp"

#include <gtest/gtest.h>

#include <climits>

using namespace genv;

TEST(Operations, RelativeExtentsCountPixels)
{
    // From x = 5, line(-3, 0) fills 5, 4 and 3 and leaves the pen at 3; with INT_MIN it stops
    // after the six pixels 5 to 0. A zero beside a nonzero extent counts as one pixel, so box(0,
    // 5) is a column of five.
    struct {
        const char* name;
        int x0, y0;
        bool is_box;
        int vx, vy;
        std::size_t pixels;
        std::pair<int, int> pen_after;
    } const cases[] = {
        {"line(0,0) does nothing", 5, 5, false, 0, 0, 0, {5, 5}},
        {"box(0,0) does nothing", 5, 5, true, 0, 0, 0, {5, 5}},
        {"line(1,0) is the pen pixel", 5, 5, false, 1, 0, 1, {5, 5}},
        {"line(0,1) is the pen pixel", 5, 5, false, 0, 1, 1, {5, 5}},
        {"line(-3,0) reaches left", 5, 5, false, -3, 0, 3, {3, 5}},
        {"line(10,0)", 0, 0, false, 10, 0, 10, {9, 0}},
        {"box(1,1) is the pen pixel", 5, 5, true, 1, 1, 1, {5, 5}},
        {"box(0,5) is a column", 5, 5, true, 0, 5, 5, {5, 9}},
        {"box(-10,-5)", 20, 20, true, -10, -5, 50, {11, 16}},
        {"box(640,480) fills all", 0, 0, true, 640, 480, 640 * 480, {639, 479}},
        {"box(641,480) fills nothing", 0, 0, true, 641, 480, 0, {0, 0}},
        {"line(INT_MIN,0)", 5, 5, false, INT_MIN, 0, 6, {0, 5}},
        {"box(INT_MAX,1)", 5, 5, true, INT_MAX, 1, 0, {5, 5}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        probe c(640, 480);
        c.pen_to(k.x0, k.y0);
        if (k.is_box)
            c << box(k.vx, k.vy);
        else
            c << line(k.vx, k.vy);
        EXPECT_EQ(lit(c).size(), k.pixels);
        EXPECT_EQ(pen(c), k.pen_after);
    }
}

TEST(Operations, AbsoluteTargets)
{
    probe c(20, 20);
    c << move_to(3, 4);
    EXPECT_EQ(pen(c), std::make_pair(3, 4));
    c << line_to(3, 4);  // aimed at the pen: the pen pixel
    EXPECT_EQ(lit(c), (points{{3, 4}}));
    c << line_to(6, 4);
    EXPECT_EQ(lit(c).size(), 4u);
    EXPECT_EQ(pen(c), std::make_pair(6, 4));

    // Off the canvas the pen stays, and the chain goes on from there.
    const unsigned far[][2] = {{20, 0}, {0, 20}, {0x80000000u, 1}, {1, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& t : far) {
        c << move_to(t[0], t[1]);
        EXPECT_EQ(pen(c), std::make_pair(6, 4)) << t[0] << "," << t[1];
    }
    // line_to a far target stops at the edge.
    c << line_to(0x80000000u, 4);
    EXPECT_EQ(pen(c), std::make_pair(0, 4));
    // As an int 0xFFFFFFF0 is -16, so the line climbs from (0, 4) and ends in row 0.
    c << line_to(5, 0xFFFFFFF0u);
    EXPECT_EQ(pen(c).second, 0);
}

TEST(Operations, ChainAppliesLeftToRight)
{
    probe c(10, 3);
    c << color(255, 0, 0) << move_to(1, 1) << dot << color(0, 255, 0) << line(3, 0) << move_to(9, 2) << dot;
    EXPECT_EQ(c.pixel(1, 1) & 0xFFFFFF, 0x00FF00u);  // the line started on the red dot
    EXPECT_EQ(c.pixel(3, 1) & 0xFFFFFF, 0x00FF00u);
    // line(3, 0) covers x = 1 to 3, so x = 4 is the first pixel left black.
    EXPECT_EQ(c.pixel(4, 1), 0u);
    EXPECT_EQ(c.pixel(9, 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(pen(c), std::make_pair(9, 2));
}

TEST(Operations, TextRecordOwnsItsString)
{
    std::string s = "A";
    text t(s);
    // Changing s after t was built must not reach the record, which still draws 'A'.
    s = "\xF5";
    probe a(20, 20), b(20, 20);
    a << move_to(2, 15) << t;
    b << move_to(2, 15) << text('A');
    EXPECT_EQ(art(a), art(b));
    EXPECT_EQ(text('x').str, "x");
}

TEST(Operations, RefreshOnCanvasDoesNothing)
{
    probe c(3, 3);
    c << dot << refresh;
    EXPECT_EQ(art(c), "...\n.#.\n...");
}
