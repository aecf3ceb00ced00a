// The window and the library's lifetime: the platform and SDL_ttf start with the window
// object and shut down with it at exit.
#include "graphics.hpp"
#include "internal.hpp"

#include <SDL_ttf.h>

#include <cstdlib>

namespace genv {

namespace {

// A new window is black: a pixel of another colour has been drawn.
bool drawn_on(SDL_Surface* s)
{
    const pixel_lock lock(s);
    if (!lock.ok()) return false;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (*pixel_at(s, x, y) & 0xFFFFFF) return true;
    return false;
}

}  // namespace

groutput::groutput()
{
    // Before main: a library that cannot start has nothing to offer, and nothing is
    // printed unless warnings were asked for.
    if (!platform::start()) {
        warn(mistake::window_failed,
             "no window can be opened (%s), so the program ends before main with status 1; run it on a "
             "desktop with a display",
             platform::failure());
        std::exit(1);
    }
    if (TTF_Init() < 0) {
        warn(mistake::window_failed, "SDL_ttf cannot start (%s), so the program ends before main with status 1",
             TTF_GetError());
        std::exit(1);
    }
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
    warn_unseen(true);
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
    shown = false;
    if (!fits)
        warn(mistake::window_failed, "gout.open(%u, %u) fails: a window has at most %d columns and %d rows", w, h,
             max_width, max_height);
    else if (!surface)
        warn(mistake::window_failed, "gout.open(%u, %u) fails: %s", w, h,
             s ? "the display gives a window genv cannot draw on" : platform::failure());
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
    shown = true;
}

void groutput::warn_unseen(bool at_end) const
{
    if (!warnings_on()) return;
    SDL_Surface* const s = surface.get();
    if (!s) {
        // At the end no window is no mistake: a program may draw off-screen alone.
        if (!at_end)
            warn(mistake::no_window,
                 "gin >> ev waits for input, but no window is open: call gout.open(width, height) first, and end "
                 "the program if it returns false");
        return;
    }
    if (!shown && drawn_on(s))
        warn(mistake::never_shown,
             "%s, but the window has never shown what was drawn on it: write gout << refresh after drawing",
             at_end ? "the program ends" : "gin >> ev waits for input");
}

void groutput::set_title(const std::string& title) { platform::set_caption(title.c_str()); }

void groutput::showmouse(bool visible) { platform::show_cursor(visible); }

void groutput::movemouse(int x, int y) { platform::warp_mouse(x, y); }

}  // namespace genv
