// Right, in two files: a box drawn by a function of its own.
#include "draw.hpp"

using namespace genv;

int main()
{
    gout.open(200, 150);
    event ev;
    while (gin >> ev) {
        if (ev.keycode == key_escape) break;
        if (ev.button == 1) orange_box(ev.pos_x, ev.pos_y);
    }
}
