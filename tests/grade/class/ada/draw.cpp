/*
 * Draws a box from the given point, then refreshes to show it.
 */
#include "draw.hpp"

using namespace genv;

void orange_box(int x, int y)
{
    gout << color(255, 128, 0);
    gout << move_to(x, y) << box(30, 20);
    gout << refresh;
}
