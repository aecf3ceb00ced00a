// Copies between canvases, with black left out of transparent ones, and BMP files.
#include "graphics.hpp"
#include "internal.hpp"

namespace genv {

void canvas::blitfrom(const canvas& c, int x, int y, int w, int h, int to_x, int to_y)
{
    SDL_Surface* const src = c.surface.get();
    if (!src || !surface) return;
    // -1 picks the default; any other value goes to SDL, which clips it.
    SDL_Rect from = {static_cast<Sint16>(x == -1 ? 0 : x), static_cast<Sint16>(y == -1 ? 0 : y),
                     static_cast<Uint16>(w == -1 ? src->w : w), static_cast<Uint16>(h == -1 ? src->h : h)};
    SDL_Rect to = {static_cast<Sint16>(to_x), static_cast<Sint16>(to_y), from.w, from.h};
    // The key stays on the source, so later copies leave black out as well.
    copy(src, &from, surface.get(), &to, c.transparent);
}

bool canvas::save(const std::string& file) const
{
    if (!surface) return false;
    return write_bmp(surface.get(), file.c_str());
}

}  // namespace genv
