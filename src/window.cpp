// The window and the library's lifetime: the platform and SDL_ttf start with the window
// object and shut down with it at exit.
#include "graphics.hpp"
#include "internal.hpp"

#include <SDL_ttf.h>

#include <cstdlib>

namespace genv {

groutput::groutput()
{
    // Before main: a library that cannot start has nothing to offer, and nothing may be printed.
    if (!platform::start()) std::exit(1);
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
    // Release what depends on the platform and SDL_ttf while they still run; the platform
    // frees its own display surface when it stops.
    surface.reset();
    font.reset();
    antialias = false;
    platform::stop();
    TTF_Quit();
}

bool groutput::open(unsigned w, unsigned h, bool fullscreen)
{
    // The old display surface is the platform's; opening a new one replaces it.
    surface.release();
    // A size the platform cannot hold is refused before it sees it: it would overflow
    // SDL's sizes and corrupt memory. 0 asks for the screen's size.
    const bool fits = w <= static_cast<unsigned>(max_width) && h <= static_cast<unsigned>(max_height);
    SDL_Surface* s = fits ? platform::open_display(static_cast<int>(w), static_cast<int>(h), fullscreen) : nullptr;
    if (usable(s) && s->w <= max_width && s->h <= max_height) surface.reset(s);
    // Every canvas starts black; sdl12-compat hands back the old pixels on a new mode.
    if (surface) platform::fill(surface.get(), nullptr, 0);
    // The middle of the size opened, which for 0 is the screen's.
    pen_x = static_cast<int>(surface ? static_cast<unsigned>(surface->w) / 2 : w / 2);
    pen_y = static_cast<int>(surface ? static_cast<unsigned>(surface->h) / 2 : h / 2);
    return surface != nullptr;
}

// Reached through a canvas reference, `open` opens a new window as the last one was
// (full screen or not): the display surface is the platform's and cannot be replaced.
bool groutput::open_again(unsigned w, unsigned h) { return open(w, h, surface && platform::full_screen()); }

// A canvas moved onto the window: the window keeps its display surface and its size;
// the pixels go into it over black, and the pen follows if it lands inside.
void groutput::take_pixels(const canvas& c)
{
    SDL_Surface* const win = surface.get();
    if (!win) return;
    platform::fill(win, nullptr, 0);
    if (!c.surface) return;
    copy_cut(c.surface.get(), 0, 0, c.surface->w, c.surface->h, win, 0, 0, false);
    if (inside(win, c.pen_x, c.pen_y)) {
        pen_x = c.pen_x;
        pen_y = c.pen_y;
    }
}

void groutput::refresh()
{
    if (!surface) return;
    if (script_link && script_link->shown) script_link->shown(surface.get());
    platform::show(surface.get());
}

void groutput::set_title(const std::string& title) { platform::set_caption(title.c_str()); }

void groutput::showmouse(bool visible) { platform::show_cursor(visible); }

void groutput::movemouse(int x, int y) { platform::warp_mouse(x, y); }

}  // namespace genv
