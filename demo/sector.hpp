// The demo's picture: a circular sector whose opening follows the mouse's column. Apart
// from the demo's event loop, so that the bench draws exactly the same picture.
#ifndef GENV_DEMO_SECTOR_HPP
#define GENV_DEMO_SECTOR_HPP

#include <graphics.hpp>

#include <cmath>

const int XX = 640;  // the window
const int YY = 480;
const int CX = 320;  // the sector's centre and radius
const int CY = 240;
const int R = 200;
const int RES = 1000;  // dots on the arc
const char* const CAPTION = "k\xF6rcikk - mozgasd az egeret";

// The sector's opening for a mouse column: nothing at the left edge, nearly a full turn
// at the right.
inline float opening(int pos_x) { return static_cast<float>(pos_x * 6.28 / 640.0); }

// Calls f(x, y) with each dot of the arc of opening a, before it is cut to whole pixels.
template <typename F>
void for_each_arc_dot(float a, F f)
{
    for (int i = 0; i < RES; ++i) {
        const float step = a / RES * i;
        f(std::sin(step) * R + CX, std::cos(step) * R + CY);
    }
}

// The whole picture for a mouse column; the caller shows it.
inline void draw_sector(genv::canvas& out, int pos_x)
{
    using namespace genv;
    out << color(0, 0, 0) << move_to(0, 0) << box(XX, YY) << color(255, 255, 255);
    out << move_to(30, 30) << text(CAPTION);
    const float a = opening(pos_x);
    out << move_to(CX, CY) << line_to(CX, CY + R);
    for_each_arc_dot(
        a, [&out](float x, float y) { out << move_to(static_cast<unsigned>(x), static_cast<unsigned>(y)) << dot; });
    out << move_to(CX, CY)
        << line_to(static_cast<unsigned>(std::sin(a) * R + CX), static_cast<unsigned>(std::cos(a) * R + CY));
}

#endif
