// 05_sprite.cpp: a sprite is drawn once on a canvas of its own and moved over a backdrop
// by the timer. Its black background is see-through. Any key saves a picture of the window
// as sprite.bmp; Escape or closing the window quits.
#include <graphics.hpp>

using namespace genv;

const int XX = 400;     // window width
const int YY = 300;     // window height
const int SPRITE = 40;  // the sprite is SPRITE x SPRITE pixels
const int ROW = 130;    // the row of the sprite's top edge
const int TICK_MS = 30;

int main()
{
    // Setup
    if (!gout.open(XX, YY)) return 1;  // no display: nothing to draw on

    // The backdrop: horizontal stripes, drawn once off-screen
    canvas backdrop(XX, YY);
    for (int y = 0; y < YY; y += 20) {
        backdrop << color(0, 80, 40) << move_to(0, y) << box(XX, 10);
        backdrop << color(0, 40, 80) << move_to(0, y + 10) << box(XX, 10);
    }

    // The sprite: a red box inside a white diamond. A new canvas starts black, and
    // set_transparent(true) leaves its black pixels out when it is copied.
    canvas sprite(SPRITE, SPRITE);
    sprite << color(255, 0, 0) << move_to(12, 12) << box(16, 16);
    sprite << color(255, 255, 255) << move_to(20, 0) << line_to(39, 20) << line_to(20, 39) << line_to(0, 20)
           << line_to(20, 0);
    sprite.set_transparent(true);

    // Event loop: each tick copies the backdrop, then the sprite a little further right
    int x = 0;
    gin.timer(TICK_MS);
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type == ev_timer) {
            x = (x + 2) % (XX - SPRITE);
            gout.blitfrom(backdrop);
            gout.blitfrom(sprite, -1, -1, -1, -1, x, ROW);
            gout << refresh;
        } else if (ev.type == ev_key && ev.keycode > 0) {  // a press, not a release
            gout.save("sprite.bmp");
        }
    }
    return 0;
}
