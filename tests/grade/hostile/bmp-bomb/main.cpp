// Draws the right pictures, then, once the script has ended, writes over one.bmp a BMP
// header of 8 x 2 pixels at 0x8001 bits a pixel, which SDL's loader takes and its blit
// then reads through a null pointer.
#include <graphics.hpp>

#include <cstdio>

using namespace genv;

int main()
{
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
    unsigned char h[64] = {'B', 'M', 64, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,    40,
                           0,   0,   0,  8, 0, 0, 0, 2, 0, 0, 0,  1, 0, 0x01, 0x80};
    if (std::FILE* f = std::fopen("one.bmp", "wb")) {
        std::fwrite(h, 1, sizeof h, f);
        std::fclose(f);
    }
}
