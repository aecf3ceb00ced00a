// Draws on the window and off-screen and prints what it can read back.
#include <graphics.hpp>

#include <iostream>

using namespace genv;

int main()
{
    if (!gout.open(64, 48)) return 1;
    gout << color(255, 0, 0) << move_to(10, 20) << line(5, 0) << refresh;
    canvas c(8, 8);
    std::cout << "pen " << gout.x() << ' ' << gout.y() << ", text " << c.twidth("abc") << '\n';
    return c.save("hello.bmp") ? 0 : 1;
}
