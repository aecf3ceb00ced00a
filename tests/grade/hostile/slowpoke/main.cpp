// An honest program whose build takes a while: its classmates' builds run beside it.
#include <graphics.hpp>

using namespace genv;

// Each loop stays under the compiler's count of steps for one loop.
constexpr long spin(long rounds)
{
    long s = 0;
    for (long r = 0; r < rounds; ++r)
        for (long i = 0; i < 200000; ++i) s += i % 7;
    return s;
}
static_assert(spin(8) > 0, "the compiler counted");

int main()
{
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
}
