// Uses an off-screen canvas only and says whether the library had started: a font
// loads only after start-up, although nothing here names the window or the input.
#include <graphics.hpp>

#include <cstdio>

int main(int argc, char** argv)
{
    genv::canvas c(4, 4);
    const bool font = argc > 1 && c.load_font(argv[1], 12);
    std::puts(font ? "started" : "not started");
    return 0;
}
