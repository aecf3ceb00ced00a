// Forgets refresh: the boxes are drawn but never shown.
#include <graphics.hpp>
using namespace genv;
int main()
{
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20);
}
