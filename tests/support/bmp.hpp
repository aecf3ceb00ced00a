// A BMP file read back for checking, pixels as 0xRRGGBB.
#ifndef GENV_BMP_HPP
#define GENV_BMP_HPP

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

class bmp {
public:
    explicit bmp(const std::string& file) : s(SDL_LoadBMP(file.c_str()), SDL_FreeSurface) {}
    bool loaded() const { return s != nullptr; }
    int w() const { return s->w; }
    int h() const { return s->h; }
    std::uint32_t at(int x, int y) const
    {
        const int bpp = s->format->BytesPerPixel;
        const auto* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * bpp;
        Uint32 v = 0;
        for (int i = 0; i < bpp; ++i) v |= static_cast<Uint32>(p[i]) << (8 * i);
        Uint8 r, g, b;
        SDL_GetRGB(v, s->format, &r, &g, &b);
        return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
    }
    // Pixels of exactly this colour in the box x0..x1, y0..y1, both included.
    int count(std::uint32_t rgb, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const
    {
        if (x1 < 0) x1 = w() - 1;
        if (y1 < 0) y1 = h() - 1;
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += at(x, y) == rgb;
        return n;
    }

private:
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> s;
};

#endif
