// Starts threads until it is refused, then draws the right pictures: the grader must say
// that it reached its limit, not leave it to a puzzling failure.
#include <graphics.hpp>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

using namespace genv;

int main()
{
    gout.open(200, 150);
    std::vector<std::thread> threads;
    try {
        for (int i = 0; i < 200; ++i)
            threads.emplace_back([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
    } catch (const std::system_error&) {
    }
    std::printf("threads started: %zu\n", threads.size());
    for (std::thread& t : threads) t.join();
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
}
