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
    SDL_Surface* const dst = surface.get();
    if (!src || !dst) return;
    // -1 picks the default. Everything is cut here, in 64 bits, before it enters SDL's
    // 16-bit rectangle, where large values would wrap round to other places.
    long long sx = x == -1 ? 0 : x, sy = y == -1 ? 0 : y;
    long long sw = w == -1 ? src->w : w, sh = h == -1 ? src->h : h;
    long long dx = to_x, dy = to_y;
    cut(sx, dx, sw, src->w);
    cut(sy, dy, sh, src->h);
    cut(dx, sx, sw, dst->w);
    cut(dy, sy, sh, dst->h);
    // The key stays on the source, so later copies leave black out as well. Never
    // run-length encoded: SDL would decode and encode the whole canvas again around
    // every dot drawn on it afterwards.
    if (c.transparent) SDL_SetColorKey(src, SDL_SRCCOLORKEY, SDL_MapRGB(src->format, 0, 0, 0));
    // Nothing left (a negative width or height other than -1 included).
    if (sw <= 0 || sh <= 0) return;
    // Every value now lies inside a canvas, which the size limits keep within 16 bits.
    SDL_Rect from = {static_cast<Sint16>(sx), static_cast<Sint16>(sy), static_cast<Uint16>(sw),
                     static_cast<Uint16>(sh)};
    SDL_Rect to = {static_cast<Sint16>(dx), static_cast<Sint16>(dy), from.w, from.h};
    // A canvas copied onto itself: SDL cannot blit a surface onto itself. Copy from a
    // twin with the same key.
    if (src == dst) {
        const std::unique_ptr<SDL_Surface, detail::surface_free> twin(
            SDL_ConvertSurface(src, src->format, SDL_SWSURFACE));
        if (twin) SDL_UpperBlit(twin.get(), &from, dst, &to);
        return;
    }
    SDL_UpperBlit(src, &from, dst, &to);
}

bool canvas::save(const std::string& file) const
{
    if (!surface) return false;
    SDL_RWops* const out = SDL_RWFromFile(file.c_str(), "wb");
    if (!out) return false;
    return SDL_SaveBMP_RW(surface.get(), out, 1) == 0;
}

}  // namespace genv
