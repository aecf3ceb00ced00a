// Prints every event it reads, one line each, and draws a white dot where the mouse is.
// Arguments: `timer [MS]` asks for a tick every MS milliseconds (10 by default); `ticks N`
// also ends after N ticks of 10 ms; `norefresh` draws but never shows; `forever` reads on
// after the window has closed; `spin` never reads; `sleep` waits for nothing, never reading;
// `hang` never reads again after its first key, and `abort` aborts there.
// A third argument `clock` prints, after "end", the real milliseconds from the window's
// opening to the end: the program's own pace, whatever its start-up cost.
#include <graphics.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

using namespace genv;

int main(int argc, char* argv[])
{
    if (!gout.open(64, 48)) return 1;
    const auto opened = std::chrono::steady_clock::now();
    const std::string mode = argc > 1 ? argv[1] : "";
    const int number = argc > 2 ? std::atoi(argv[2]) : -1;
    if (mode == "spin")
        for (volatile unsigned n = 0;; n = n + 1) {
        }
    if (mode == "sleep")
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    if (mode == "timer") gin.timer(number > 0 ? number : 10);
    if (mode == "ticks") gin.timer(10);
    int seen = 0;
    event ev;
    for (;;) {
        const bool more = gin >> ev;
        if (!more && mode != "forever") break;
        if (ev.type == ev_key) {
            std::cout << "key " << ev.keycode << '\n';
            if (mode == "hang")
                for (volatile unsigned n = 0;; n = n + 1) {
                }
            if (mode == "abort") std::abort();
        }
        if (ev.type == ev_mouse) {
            std::cout << "mouse " << ev.pos_x << ' ' << ev.pos_y << ' ' << ev.button << '\n';
            gout << move_to(ev.pos_x, ev.pos_y) << dot;
            if (mode != "norefresh") gout << refresh;
        }
        if (ev.type == ev_timer) {
            std::cout << "timer " << ev.time << '\n';
            // A dot that moves with time: two runs of one script must draw it alike.
            gout << move_to(ev.time / 10 % 64, 40) << dot << refresh;
            if (++seen == number && mode == "ticks") break;
        }
    }
    std::cout << "end\n";
    if (argc > 3 && std::string(argv[3]) == "clock")
        std::cout
            << "real "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened).count()
            << '\n';
    return 0;
}
