// Copies between canvases, with black left out of transparent ones, and BMP files.
#include "graphics.hpp"
#include "internal.hpp"

namespace genv {

namespace {

// Cuts the span of `len` from `a` to [0, limit), moving `b` by as much as `a` moves,
// so that each pixel still lands where it would have without the cut.
void cut(long long& a, long long& b, long long& len, long long limit)
{
    if (a < 0) {
        len += a;
        b -= a;
        a = 0;
    }
    if (a + len > limit) len = limit - a;
}

}  // namespace

void copy_cut(SDL_Surface* src, long long x, long long y, long long w, long long h, SDL_Surface* dst, long long to_x,
              long long to_y, bool key_black)
{
    // Cut in 64 bits: large values would wrap round in SDL's 16-bit rectangle.
    cut(x, to_x, w, src->w);
    cut(y, to_y, h, src->h);
    cut(to_x, x, w, dst->w);
    cut(to_y, y, h, dst->h);
    if (w <= 0 || h <= 0) x = y = w = h = to_x = to_y = 0;
    // Every value now lies on a surface, and the size limits keep those within 16 bits.
    const platform::box from = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
    platform::copy(src, from, dst, static_cast<int>(to_x), static_cast<int>(to_y), key_black);
}

void canvas::blitfrom(const canvas& c, int x, int y, int w, int h, int to_x, int to_y)
{
    SDL_Surface* const src = c.surface.get();
    if (!src || !surface) return;
    // -1 picks the default; any other negative width or height copies nothing, but a
    // transparent source is still keyed. The key stays on the source, so later copies
    // leave black out as well.
    copy_cut(src, x == -1 ? 0 : x, y == -1 ? 0 : y, w == -1 ? src->w : w, h == -1 ? src->h : h, surface.get(), to_x,
             to_y, c.transparent);
}

bool canvas::save(const std::string& file) const
{
    if (!surface) return false;
    return platform::write_bmp(surface.get(), file.c_str());
}

}  // namespace genv
