// Reads the first click, then loops for ever without reading again.
#include <graphics.hpp>
using namespace genv;
int main()
{
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type == ev_mouse && ev.button == 1)
            for (volatile long n = 0;; n = n + 1) {
            }
    }
}
