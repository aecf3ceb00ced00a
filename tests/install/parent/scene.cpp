// A piece of a parent project built as a shared library, drawing with genv inside.
#include <graphics.hpp>

int scene_width()
{
    genv::canvas c(30, 20);
    c << genv::color(0, 255, 0) << genv::move_to(0, 0) << genv::box(30, 20);
    return c.twidth("scene");
}
