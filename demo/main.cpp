// The demo: a circular sector whose opening follows the mouse's column.
// Escape or closing the window ends it.
#include <graphics.hpp>

#include <cmath>

using namespace genv;

const int XX = 640;
const int YY = 480;

int main()
{
    // No window to draw in (no display): end rather than wait for events that never come.
    if (!gout.open(XX, YY, false)) return 1;
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type != ev_mouse) continue;
        gout << color(0, 0, 0) << move_to(0, 0) << box(XX, YY) << color(255, 255, 255);
        gout << move_to(30, 30) << text("k\xF6rcikk - mozgasd az egeret");
        const float a = static_cast<float>(ev.pos_x * 6.28 / 640.0);
        const int res = 1000;
        const int CX = 320, CY = 240, R = 200;
        gout << move_to(CX, CY) << line_to(CX, CY + R);
        for (int i = 0; i < res; ++i) {
            const float step = a / res * i;
            const float x = std::sin(step) * R + CX;
            const float y = std::cos(step) * R + CY;
            gout << move_to(static_cast<unsigned>(x), static_cast<unsigned>(y)) << dot;
        }
        gout << move_to(CX, CY)
             << line_to(static_cast<unsigned>(std::sin(a) * R + CX), static_cast<unsigned>(std::cos(a) * R + CY));
        gout << refresh;
    }
    return 0;
}
