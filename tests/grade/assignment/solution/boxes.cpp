// Boxes: a 200 x 150 window; each left click puts a 30 x 20 orange box with its top-left
// corner at the mouse. Escape ends the program.
#include <graphics.hpp>

using namespace genv;

int main()
{
    if (!gout.open(200, 150)) return 1;
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
    }
    return 0;
}
