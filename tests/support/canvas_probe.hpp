// A canvas whose pixels and fields the tests, the bench and the fuzzer can read, and the
// canvas as text art.
#ifndef GENV_CANVAS_PROBE_HPP
#define GENV_CANVAS_PROBE_HPP

#include <graphics.hpp>
#include <SDL.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct probe : genv::canvas {
    using canvas::canvas;
    probe(const canvas& c) : canvas(c) {}

    // Any canvas's surface and font, the window's too: a pointer to a protected member
    // taken through a derived class applies to every canvas.
    static SDL_Surface* surface_of(const canvas& c) { return (c.*&probe::surface).get(); }
    static TTF_Font* font_of(const canvas& c) { return (c.*&probe::font).get(); }

    SDL_Surface* surf() const { return surface.get(); }
    TTF_Font* ttf() const { return font.get(); }
    const std::string& fname() const { return font_name; }
    int fsize() const { return font_size; }
    bool smooth() const { return antialias; }
    bool is_transparent() const { return transparent; }
    std::uint32_t color_value() const { return draw_color; }
    // Puts the pen anywhere, as TrueType text can.
    void set_pen(int x, int y)
    {
        pen_x = x;
        pen_y = y;
    }
    void pen_to(int x, int y) { move_point(x - pen_x, y - pen_y); }

    std::uint32_t pixel(int x, int y) const
    {
        SDL_Surface* s = surface.get();
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        const auto v =
            reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch)[x];
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        return v;
    }
    void set_pixel(int x, int y, std::uint32_t v)
    {
        SDL_Surface* s = surface.get();
        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) + y * s->pitch)[x] = v;
    }
    int w() const { return surface ? surface->w : -1; }
    int h() const { return surface ? surface->h : -1; }
};

// A w x h part of the canvas from (x0, y0) as text art: '#' for a pixel that is not
// black, '.' for black; rows joined by '\n'.
inline std::string art(const probe& c, int x0, int y0, int w, int h)
{
    std::string s;
    for (int y = y0; y < y0 + h; ++y) {
        if (y > y0) s += '\n';
        for (int x = x0; x < x0 + w; ++x) s += c.pixel(x, y) & 0xFFFFFF ? '#' : '.';
    }
    return s;
}

inline std::string art(const probe& c) { return art(c, 0, 0, c.w(), c.h()); }

using points = std::vector<std::pair<int, int>>;

// Every non-black pixel, row by row.
inline points lit(const probe& c)
{
    points p;
    for (int y = 0; y < c.h(); ++y)
        for (int x = 0; x < c.w(); ++x)
            if (c.pixel(x, y) & 0xFFFFFF) p.emplace_back(x, y);
    return p;
}

inline std::pair<int, int> pen(const genv::canvas& c) { return {c.x(), c.y()}; }

#endif
