// The demo: a circular sector whose opening follows the mouse's column.
// Escape or closing the window ends it.
#include "sector.hpp"

#include <graphics.hpp>

using namespace genv;

int main()
{
    // No window to draw in (no display): end rather than wait for events that never come.
    if (!gout.open(XX, YY, false)) return 1;
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type != ev_mouse) continue;
        draw_sector(gout, ev.pos_x);
        gout << refresh;
    }
    return 0;
}
