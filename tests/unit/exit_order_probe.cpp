// A canvas at namespace scope, initialised before the library's own globals, holding
// a font: the program must still end cleanly.
#include <graphics.hpp>

#include <cstdio>

genv::canvas early(4, 4);

int main(int argc, char** argv)
{
    std::puts(argc > 1 && early.load_font(argv[1], 12) ? "loaded" : "not loaded");
    return 0;
}
