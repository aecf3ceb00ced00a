// Canvas record and pen: making, copying and sizing canvases, colour and pen moves.
#include "graphics.hpp"
#include "internal.hpp"

#include <SDL_ttf.h>

#include <utility>

namespace genv {

// The two globals live here, in the file that every program using the library links,
// so that start-up runs before main even in a program that draws only off-screen.
// gout comes first: C++ orders static initialisation only within one file, and gin
// relies on SDL having been started by the window.
groutput& gout = groutput::instance();
grinput& gin = grinput::instance();

void canvas::surface_free::operator()(SDL_Surface* s) const { platform::free_pixels(s); }
// A canvas that outlives the window (a global made before it) is destroyed after
// TTF_Quit, which has already released every font's face.
void canvas::font_close::operator()(TTF_Font* f) const
{
    if (TTF_WasInit()) TTF_CloseFont(f);
}

bool usable(const SDL_Surface* s)
{
    return s && s->format->BytesPerPixel == 4 && s->pitch % 4 == 0 && s->pitch >= static_cast<long long>(s->w) * 4;
}

namespace {

SDL_Surface* new_surface(unsigned w, unsigned h)
{
    // Past the limits SDL's 16-bit row length and rectangle rows would wrap.
    if (w > static_cast<unsigned>(max_width) || h > static_cast<unsigned>(max_height)) return nullptr;
    SDL_Surface* s = platform::new_pixels(static_cast<int>(w), static_cast<int>(h));
    if (s && !usable(s)) {
        platform::free_pixels(s);
        s = nullptr;
    }
    return s;
}

}  // namespace

canvas::canvas() = default;

canvas::canvas(int w, int h) { open(static_cast<unsigned>(w), static_cast<unsigned>(h)); }

canvas::canvas(const canvas& c)
    : pen_x(c.pen_x), pen_y(c.pen_y), draw_color(c.draw_color), transparent(c.transparent), antialias(c.antialias)
{
    if (c.surface) {
        surface.reset(new_surface(c.surface->w, c.surface->h));
        if (surface) copy_cut(c.surface.get(), 0, 0, c.surface->w, c.surface->h, surface.get(), 0, 0, false);
    }
    if (c.font) {
        // Each canvas opens the file for itself: two canvases never share a font.
        font.reset(TTF_OpenFont(c.font_name.c_str(), c.font_size));
        if (font) {
            font_name = c.font_name;
            font_size = c.font_size;
        }
    }
}

// Copy, then move the copy in: the window's own rule lives in the move alone.
canvas& canvas::operator=(const canvas& c)
{
    if (this != &c) *this = canvas(c);
    return *this;
}

// Every field is listed here: a move onto the window cannot take the surface.
canvas& canvas::operator=(canvas&& c)
{
    if (this == &c) return *this;
    groutput& win = groutput::instance();
    if (this == &win) {
        win.take_pixels(c);
    } else {
        pen_x = c.pen_x;
        pen_y = c.pen_y;
        surface = std::move(c.surface);
    }
    draw_color = c.draw_color;
    transparent = c.transparent;
    font = std::move(c.font);
    antialias = c.antialias;
    font_name = std::move(c.font_name);
    font_size = c.font_size;
    return *this;
}

// Surface first, then font: left to themselves the members would go the other way round.
canvas::~canvas()
{
    surface.reset();
    font.reset();
}

bool canvas::open(unsigned w, unsigned h)
{
    groutput& win = groutput::instance();
    if (this == &win) return win.open_again(w, h);
    // The old pixels go before the new ones are made, so that a large canvas can be
    // replaced by another without both in memory at once.
    surface.reset();
    surface.reset(new_surface(w, h));
    // The pen goes to the middle of the size asked for, whether or not it was made.
    pen_x = static_cast<int>(w / 2);
    pen_y = static_cast<int>(h / 2);
    return surface != nullptr;
}

void canvas::set_color(int r, int g, int b)
{
    // Wrap, never clamp: the low 8 bits of each component.
    draw_color = (static_cast<std::uint32_t>(r) & 0xFF) << 16 | (static_cast<std::uint32_t>(g) & 0xFF) << 8 |
                 (static_cast<std::uint32_t>(b) & 0xFF);
}

void canvas::set_transparent(bool t) { transparent = t; }

bool canvas::move_point(int dx, int dy)
{
    // 64-bit sums: a vector near INT_MIN or INT_MAX is simply off the canvas.
    const long long tx = static_cast<long long>(pen_x) + dx;
    const long long ty = static_cast<long long>(pen_y) + dy;
    if (!surface) return false;
    if (!inside(surface.get(), tx, ty)) {
        warn(mistake::move_off,
             "move_to(%lld, %lld) is ignored: it is off the %d x %d canvas (x 0 to %d, y 0 to %d), so the pen "
             "stays at (%d, %d) and the next drawing starts there",
             tx, ty, surface->w, surface->h, surface->w - 1, surface->h - 1, pen_x, pen_y);
        return false;
    }
    pen_x = static_cast<int>(tx);
    pen_y = static_cast<int>(ty);
    return true;
}

}  // namespace genv
