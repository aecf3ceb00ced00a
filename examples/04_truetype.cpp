// 04_truetype.cpp: text in a TrueType font from a file, measured to underline it.
// Without the font file the built-in font is used, and the window says why.
// Escape or closing the window quits.
#include <graphics.hpp>

#include <string>

using namespace genv;

// fonts-dejavu-core on Debian and Ubuntu
const std::string FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string GREETING = "Hello, fonts!";

int main()
{
    // Setup
    if (!gout.open(400, 200)) return 1;  // no display: nothing to draw on

    // load_font says false when the file cannot be opened: the built-in font stays
    if (!gout.load_font(FONT, 32)) {
        gout << color(255, 80, 80) << move_to(10, 180) << text("Font file not found: built-in font");
    }

    // A TrueType pen is the text's top-left corner (built-in font: the row under it)
    gout << color(255, 255, 255) << move_to(20, 60) << text(GREETING);

    // twidth measures the text, cascent + cdescent is the height of a line
    const int UNDER = 60 + gout.cascent() + gout.cdescent();
    gout << color(0, 200, 255) << move_to(20, UNDER) << line(gout.twidth(GREETING), 0);
    gout << refresh;

    // Event loop: wait for Escape
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
    }
    return 0;
}
