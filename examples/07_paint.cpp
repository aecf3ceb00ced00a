// 07_paint.cpp: a small drawing program. Hold the left button and move the mouse to draw.
// Keys: r, g, b, w choose red, green, blue or white; c clears; s saves paint.bmp.
// Escape or closing the window quits.
#include <graphics.hpp>

using namespace genv;

const int XX = 400;  // window width
const int YY = 300;  // window height

int main()
{
    // Setup
    if (!gout.open(XX, YY)) return 1;  // no display: nothing to draw on
    gout.set_title("Paint: r g b w colour, c clear, s save");
    bool drawing = false;      // the left button is held down
    color ink(255, 255, 255);  // the chosen colour, kept to draw with again after a clear

    // Event loop
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type == ev_mouse) {
            if (ev.button == 1) {  // pressed: start where the mouse is
                drawing = true;
                gout << move_to(ev.pos_x, ev.pos_y) << dot;
            } else if (ev.button == -1) {  // released
                drawing = false;
            } else if (ev.button == 0 && drawing) {
                // The pen is still on the last point: join it to the new one
                gout << line_to(ev.pos_x, ev.pos_y);
            }
            gout << refresh;
        } else if (ev.type == ev_key) {
            if (ev.keycode == 'r') ink = color(255, 0, 0);
            if (ev.keycode == 'g') ink = color(0, 255, 0);
            if (ev.keycode == 'b') ink = color(0, 0, 255);
            if (ev.keycode == 'w') ink = color(255, 255, 255);
            // Clearing paints black, then takes the chosen colour up again
            if (ev.keycode == 'c') gout << color(0, 0, 0) << move_to(0, 0) << box(XX, YY) << refresh;
            gout << ink;
            if (ev.keycode == 's' && !gout.save("paint.bmp")) gout.set_title("Paint: paint.bmp could not be saved");
        }
    }
    return 0;
}
