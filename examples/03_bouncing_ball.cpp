// 03_bouncing_ball.cpp: a ball bounces off the walls, moved a little on every timer event.
// Escape or closing the window quits.
#include <graphics.hpp>

using namespace genv;

const int XX = 400;      // window width
const int YY = 300;      // window height
const int SIZE = 20;     // the ball is a SIZE x SIZE box
const int TICK_MS = 20;  // one step every 20 ms: 50 pictures a second

int main()
{
    // Setup
    if (!gout.open(XX, YY)) return 1;  // no display: nothing to draw on
    int x = 50, y = 80;                // top-left corner of the ball
    int dx = 3, dy = 2;                // pixels per step
    gin.timer(TICK_MS);                // from now on an ev_timer event every TICK_MS

    // Event loop: every tick moves the ball and draws the whole picture again
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type != ev_timer) continue;

        // A step that would leave the window turns back instead
        if (x + dx < 0 || x + dx + SIZE > XX) dx = -dx;
        if (y + dy < 0 || y + dy + SIZE > YY) dy = -dy;
        x += dx;
        y += dy;

        // Clear to black, then the ball
        gout << color(0, 0, 0) << move_to(0, 0) << box(XX, YY);
        gout << color(255, 200, 0) << move_to(x, y) << box(SIZE, SIZE);
        gout << refresh;
    }
    return 0;
}
