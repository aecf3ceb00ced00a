// The little of SDL 1.2 that SDL_ttf needs in a web page, on genv's own surfaces
// (src/web_sdl_for_ttf.cpp): SDL_CreateRGBSurface and SDL_FreeSurface make and free every
// surface of a page; what follows copies SDL_ttf's text images.
#ifndef GENV_WEB_SDL_FOR_TTF_HPP
#define GENV_WEB_SDL_FOR_TTF_HPP

#include "platform.hpp"

#include <SDL_video.h>

namespace genv::web {

// true: one of SDL_ttf's images, 8 bits with a palette or 32 with alpha in each pixel,
// which genv's own 32-bit surfaces never are.
bool text_image(const SDL_Surface* s);

// Copies the box `from` of a text image to (to_x, to_y) of a 32-bit surface, as SDL does:
// a palette's colours with the key index left out, or each pixel mixed in by its alpha.
// The box lies on both.
void blit_text_image(const SDL_Surface* src, const platform::box& from, SDL_Surface* dst, int to_x, int to_y);

}  // namespace genv::web

#endif
