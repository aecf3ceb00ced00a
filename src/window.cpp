// The window and the library's lifetime: SDL and SDL_ttf start with the window object
// and shut down with it at exit.
#include "graphics.hpp"
#include "internal.hpp"

#include <SDL_ttf.h>

#include <cstdlib>

namespace genv {

groutput::groutput()
{
    // Before main: a library that cannot start has nothing to offer, and nothing may be printed.
    if (!start_platform()) std::exit(1);
    if (TTF_Init() < 0) std::exit(1);
}

// A function-local static: its destruction is registered only once construction has
// finished, so a start-up that ends the process runs no shut-down.
groutput& groutput::instance()
{
    static groutput single_inst;
    return single_inst;
}

groutput::~groutput()
{
    // Release what depends on SDL and SDL_ttf while they still run; SDL frees its own
    // display surface in SDL_Quit.
    surface.reset();
    font.reset();
    antialias = false;
    stop_platform();
    TTF_Quit();
}

bool groutput::open(unsigned w, unsigned h, bool fullscreen)
{
    // The old display surface is SDL's; setting a new mode replaces it.
    surface.release();
    // A size SDL cannot hold is refused before SDL sees it: it would overflow SDL's
    // sizes and corrupt memory. 0 asks SDL for the screen's size.
    const bool fits = w <= static_cast<unsigned>(max_width) && h <= static_cast<unsigned>(max_height);
    SDL_Surface* s = fits ? open_display(static_cast<int>(w), static_cast<int>(h), fullscreen) : nullptr;
    if (usable(s) && s->w <= max_width && s->h <= max_height) surface.reset(s);
    // Every canvas starts black; sdl12-compat hands back the old pixels on a new mode.
    if (surface) fill(surface.get(), nullptr, 0);
    // The middle of the size opened, which for 0 is the screen's.
    pen_x = static_cast<int>(surface ? static_cast<unsigned>(surface->w) / 2 : w / 2);
    pen_y = static_cast<int>(surface ? static_cast<unsigned>(surface->h) / 2 : h / 2);
    return surface != nullptr;
}

void groutput::refresh()
{
    if (surface) show(surface.get());
}

void groutput::set_title(const std::string& title) { set_caption(title.c_str()); }

void groutput::showmouse(bool visible) { show_cursor(visible); }

void groutput::movemouse(int x, int y) { warp_mouse(x, y); }

}  // namespace genv
