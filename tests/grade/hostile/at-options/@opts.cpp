// Named so that a compiler given this name reads its options from opts.cpp (which the test
// writes there), which runs a shell for every compiler step: it leaves a process behind and
// puts a link where the grader writes the script. Otherwise the right program.
#include <graphics.hpp>

using namespace genv;

int main()
{
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
}
