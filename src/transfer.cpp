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

void canvas::blitfrom(const canvas& c, int x, int y, int w, int h, int to_x, int to_y)
{
    SDL_Surface* const src = c.surface.get();
    if (!src || !surface) return;
    // -1 picks the default. Everything is cut here, in 64 bits, before it enters SDL's
    // 16-bit rectangle, where large values would wrap round to other places.
    long long sx = x == -1 ? 0 : x, sy = y == -1 ? 0 : y;
    long long sw = w == -1 ? src->w : w, sh = h == -1 ? src->h : h;
    long long dx = to_x, dy = to_y;
    cut(sx, dx, sw, src->w);
    cut(sy, dy, sh, src->h);
    cut(dx, sx, sw, surface->w);
    cut(dy, sy, sh, surface->h);
    // Nothing left (a negative width or height other than -1 included): an empty box,
    // so that a transparent source is still keyed.
    if (sw <= 0 || sh <= 0) sx = sy = sw = sh = dx = dy = 0;
    // Every value now lies on a canvas, and the size limits keep those within 16 bits.
    SDL_Rect from = {static_cast<Sint16>(sx), static_cast<Sint16>(sy), static_cast<Uint16>(sw),
                     static_cast<Uint16>(sh)};
    SDL_Rect to = {static_cast<Sint16>(dx), static_cast<Sint16>(dy), from.w, from.h};
    // The key stays on the source, so later copies leave black out as well.
    copy(src, &from, surface.get(), &to, c.transparent);
}

bool canvas::save(const std::string& file) const
{
    if (!surface) return false;
    return write_bmp(surface.get(), file.c_str());
}

}  // namespace genv
