// 02_keys.cpp: prints every key, mouse and timer event, one line each, and shows the last one.
// Usage: 02_keys [ms]   With a period, a timer ticks every ms milliseconds. Escape or closing the window quits.
#include <graphics.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

using namespace genv;

const int XX = 320;
const int YY = 60;

int main(int argc, char* argv[])
{
    // Setup
    if (!gout.open(XX, YY)) return 1;  // no display: nothing to show the events on
    gout.set_title("02_keys");
    if (argc > 1) gin.timer(std::atoi(argv[1]));

    // Event loop: the loop ends when the window is closed
    event ev;
    while (gin >> ev) {
        std::string line;
        if (ev.type == ev_key)
            line = "key " + std::to_string(ev.keycode);  // negative: the key was released
        else if (ev.type == ev_mouse)
            line = "mouse " + std::to_string(ev.pos_x) + " " + std::to_string(ev.pos_y) + " " +
                   std::to_string(ev.button);  // button 0: the mouse only moved
        else if (ev.type == ev_timer)
            line = "timer " + std::to_string(ev.time);  // milliseconds since start-up
        std::cout << line << std::endl;                 // endl flushes: a reader sees it at once

        gout << color(0, 0, 0) << move_to(0, 0) << box(XX, YY);
        gout << color(255, 255, 255) << move_to(10, 35) << text(line) << refresh;
        if (ev.keycode == key_escape) break;
    }
    return 0;  // clean-up: the library closes the window when the program ends
}
