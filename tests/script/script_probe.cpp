// Prints every event it reads, one line each, and draws a white dot where the mouse is.
// Arguments: `timer` asks for a tick every 10 ms; `ticks N` also ends after N ticks.
#include <graphics.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

using namespace genv;

int main(int argc, char* argv[])
{
    if (!gout.open(64, 48)) return 1;
    const std::string mode = argc > 1 ? argv[1] : "";
    const int ticks = argc > 2 ? std::atoi(argv[2]) : -1;
    if (mode == "timer" || mode == "ticks") gin.timer(10);
    int seen = 0;
    event ev;
    while (gin >> ev) {
        if (ev.type == ev_key) std::cout << "key " << ev.keycode << '\n';
        if (ev.type == ev_mouse) {
            std::cout << "mouse " << ev.pos_x << ' ' << ev.pos_y << ' ' << ev.button << '\n';
            gout << move_to(ev.pos_x, ev.pos_y) << dot << refresh;
        }
        if (ev.type == ev_timer) {
            std::cout << "timer\n";
            if (++seen == ticks) break;
        }
    }
    std::cout << "end\n";
    return 0;
}
