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
    if (c.transparent) {
        // Not run-length encoded on the window: SDL frees an encoded surface's pixels,
        // and the window's belong to the display, which would free them again and
        // never show what is drawn afterwards.
        const Uint32 flags = src == SDL_GetVideoSurface() ? SDL_SRCCOLORKEY : SDL_SRCCOLORKEY | SDL_RLEACCEL;
        SDL_SetColorKey(src, flags, SDL_MapRGB(src->format, 0, 0, 0));
    }
    // A canvas copied onto itself: SDL cannot blit a surface onto itself, and a keyed
    // one has even given up its pixels while encoded. Copy from a twin with the same key.
    if (src == surface.get()) {
        const std::unique_ptr<SDL_Surface, detail::surface_free> twin(
            SDL_ConvertSurface(src, src->format, SDL_SWSURFACE));
        if (twin) SDL_UpperBlit(twin.get(), &from, surface.get(), &to);
        return;
    }
    SDL_UpperBlit(src, &from, surface.get(), &to);
}

bool canvas::save(const std::string& file) const
{
    if (!surface) return false;
    SDL_RWops* const out = SDL_RWFromFile(file.c_str(), "wb");
    if (!out) return false;
    return SDL_SaveBMP_RW(surface.get(), out, 1) == 0;
}

}  // namespace genv
