// Prints the mouse, key and timer events it reads until the input ends.
#include <graphics.hpp>

#include <iostream>

using namespace genv;

int main()
{
    if (!gout.open(64, 48)) return 1;
    gout << refresh;
    gin.timer(100);
    event ev;
    while (gin >> ev) {
        if (ev.type == ev_timer) std::cout << "tick " << ev.time << '\n';
        if (ev.type == ev_mouse) std::cout << "mouse " << ev.pos_x << ' ' << ev.pos_y << '\n';
        if (ev.type == ev_key) std::cout << "key " << ev.keycode << '\n';
    }
    std::cout << "end\n";
    return 0;
}
