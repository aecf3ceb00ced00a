// A small program for the end-to-end tests, one behaviour of the window per mode.
//   busy MS T GO ticks every T ms (none for 0), is busy for at least MS milliseconds and
//                until the file GO exists, then prints what it reads until a key or the
//                window's closing: "mouse X Y" for the last motion before the key, then
//                "key N"; or "closed".
//   reference    opens the window through a canvas reference and draws a red box; a key
//                assigns a green canvas to it ("assigned"); Escape ends.
//   screen       opens the window at the screen's size and sets the pixel under the pen.
// Each mode prints "ready" once its picture is shown and it reads input.
#include <graphics.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

using namespace genv;

namespace {

int busy(int ms, int tick, const std::string& go)
{
    if (!gout.open(200, 100)) return 1;
    gin.timer(tick);
    std::cout << "ready" << std::endl;
    // Busy until the test has made its input, however slowly it came: no race with the clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    while (!std::filesystem::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    event ev;
    std::string motion;
    while (gin >> ev) {
        if (ev.type == ev_mouse && ev.button == 0)
            motion = "mouse " + std::to_string(ev.pos_x) + " " + std::to_string(ev.pos_y);
        if (ev.type == ev_key) {
            if (!motion.empty()) std::cout << motion << std::endl;
            std::cout << "key " << ev.keycode << std::endl;
            return 0;
        }
    }
    std::cout << "closed" << std::endl;
    return 0;
}

int reference()
{
    canvas& c = gout;
    if (!c.open(300, 200)) return 1;
    c << color(255, 0, 0) << move_to(10, 10) << box(100, 50) << refresh;
    std::cout << "ready" << std::endl;
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type != ev_key || ev.keycode < 0) continue;
        canvas sprite(50, 400);  // taller than the window: cut at its bottom
        sprite << color(0, 255, 0) << move_to(0, 0) << box(50, 400);
        c = sprite;
        c << refresh;
        std::cout << "assigned" << std::endl;
    }
    return 0;
}

int screen()
{
    if (!gout.open(0, 0)) return 1;
    gout << color(255, 255, 255) << dot << refresh;
    std::cout << "ready " << gout.x() << " " << gout.y() << std::endl;
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "busy" && argc > 4) return busy(std::stoi(argv[2]), std::stoi(argv[3]), argv[4]);
    if (mode == "reference") return reference();
    if (mode == "screen") return screen();
    std::cerr << "usage: window_probe busy MS TICK_MS GO_FILE | reference | screen" << std::endl;
    return 2;
}
