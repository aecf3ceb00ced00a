// Crashes at the first click.
#include <graphics.hpp>
using namespace genv;
int main()
{
    gout.open(200, 150);
    event ev;
    int* boxes = nullptr;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.button == 1) boxes[ev.pos_x * 1000] = ev.pos_y;
}
