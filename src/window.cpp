// The window and the library's lifetime: SDL and SDL_ttf start with the window object
// and shut down with it at exit.
#include "graphics.hpp"
#include "internal.hpp"

#include <SDL_ttf.h>

#include <climits>
#include <cstdlib>

namespace genv {

int display_call::depth = 0;

groutput::groutput()
{
    // Before main: a library that cannot start has nothing to offer, and nothing may be printed.
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) std::exit(1);
    SDL_EnableUNICODE(1);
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
    // Ending from inside SDL means the display is gone: SDL cannot be shut down now, and
    // the process ends anyway.
    if (!display_call::active()) SDL_Quit();
    TTF_Quit();
}

bool groutput::open(unsigned w, unsigned h, bool fullscreen)
{
    // The old display surface is SDL's; setting a new mode replaces it.
    surface.release();
    Uint32 flags = SDL_HWSURFACE | SDL_DOUBLEBUF;
    if (fullscreen) flags |= SDL_FULLSCREEN;
    // Sizes past INT_MAX would reach SDL as negative ones.
    const display_call on_display;
    SDL_Surface* s =
        w <= INT_MAX && h <= INT_MAX ? SDL_SetVideoMode(static_cast<int>(w), static_cast<int>(h), 32, flags) : nullptr;
    if (usable(s)) surface.reset(s);
    // Every canvas starts black; sdl12-compat hands back the old pixels on a new mode.
    if (surface) SDL_FillRect(surface.get(), nullptr, 0);
    pen_x = static_cast<int>(w / 2);
    pen_y = static_cast<int>(h / 2);
    return surface != nullptr;
}

void groutput::refresh()
{
    if (!surface) return;
    const display_call on_display;
    SDL_Flip(surface.get());
}

void groutput::set_title(const std::string& title)
{
    const display_call on_display;
    SDL_WM_SetCaption(title.c_str(), nullptr);
}

void groutput::showmouse(bool show)
{
    const display_call on_display;
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void groutput::movemouse(int x, int y)
{
    const display_call on_display;
    SDL_WarpMouse(static_cast<Uint16>(x), static_cast<Uint16>(y));
}

}  // namespace genv
