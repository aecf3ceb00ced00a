// 01_hello.cpp: a first program. It draws a line, a box and a line of text, then waits
// for Escape. Closing the window quits too.
#include <graphics.hpp>

using namespace genv;

int main()
{
    // Setup: a window of 400 x 300 pixels
    if (!gout.open(400, 300)) return 1;  // no display: nothing to draw on

    // Drawing: set the colour, move the pen, draw from the pen
    gout << color(255, 0, 0) << move_to(20, 20) << line_to(380, 280);
    gout << color(0, 0, 255) << move_to(150, 100) << box(100, 100);
    gout << color(255, 255, 255) << move_to(20, 290) << text("Press Escape to quit.");
    gout << refresh;  // nothing shows until refresh

    // Event loop: wait for Escape
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
    }
    return 0;  // the library closes the window when the program ends
}
