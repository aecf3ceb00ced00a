// Shared test helpers: a canvas whose pixels and fields the tests can read.
#ifndef GENV_TEST_UTIL_HPP
#define GENV_TEST_UTIL_HPP

#include <graphics.hpp>
#include <SDL.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct probe : genv::canvas {
    using canvas::canvas;
    probe(const canvas& c) : canvas(c) {}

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

// The canvas as text art: '#' for a pixel that is not black, '.' for black; rows joined by '\n'.
inline std::string art(const probe& c)
{
    std::string s;
    for (int y = 0; y < c.h(); ++y) {
        if (y) s += '\n';
        for (int x = 0; x < c.w(); ++x) s += c.pixel(x, y) & 0xFFFFFF ? '#' : '.';
    }
    return s;
}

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
