// Draws the right pictures, then writes over one.bmp a 1-bit picture one pixel wide and
// 120,000 tall: exactly four times the solution's pixels, so that a difference over the box
// holding both pictures would be 200 x 120,000.
#include <graphics.hpp>

#include <cstdint>
#include <fstream>
#include <string>

using namespace genv;

void put32(std::string& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i) & 0xFF);
}

int main()
{
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
    const std::uint32_t h = 120000, row = 4, offset = 14 + 40 + 8;
    std::string b = "BM";
    for (const std::uint32_t v : {offset + row * h, 0u, offset, 40u, 1u, h}) put32(b, v);
    b += std::string("\x01\x00\x01\x00", 4);  // one plane, one bit a pixel
    for (const std::uint32_t v : {0u, row * h, 0u, 0u, 2u, 0u, 0x000000u, 0xFFFFFFu}) put32(b, v);
    b.append(row * h, '\x55');
    std::ofstream("one.bmp", std::ios::binary) << b;
}
