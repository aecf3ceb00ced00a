// SDL for SDL_ttf in a web page: the SDL functions SDL_ttf calls (no more), answered on
// genv's own surfaces, and the copy of the text images it renders. No SDL runs in a page.
#include "web_sdl_for_ttf.hpp"

#include "internal.hpp"

#include <SDL_error.h>
#include <SDL_rwops.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace genv::web {

namespace {

struct free_words {
    void operator()(std::uint32_t* p) const { std::free(p); }
};

// A surface with its format, palette and pixels in one block. `s` comes first, so the
// SDL_Surface* handed out leads back to its block.
struct surface_block {
    SDL_Surface s;
    SDL_PixelFormat format;
    SDL_Palette palette;
    SDL_Color colors[256];
    std::unique_ptr<std::uint32_t, free_words> words;
};
static_assert(std::is_standard_layout<surface_block>::value, "the surface must lead back to its block");

std::uint8_t shift_of(Uint32 mask)
{
    std::uint8_t n = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++n;
    }
    return n;
}

// As SDL_CreateRGBSurface: 8 bits with a palette, or 32 with masks (none: 0x00RRGGBB).
std::unique_ptr<surface_block> make_surface(int w, int h, int depth, Uint32 r, Uint32 g, Uint32 b, Uint32 a)
{
    if (w < 0 || h < 0 || (depth != 8 && depth != 32)) return nullptr;
    const long long pitch = depth == 8 ? (w + 3LL) & ~3LL : w * 4LL;
    // SDL keeps the pitch in 16 bits: a wider surface cannot be described.
    if (pitch > 0xFFFF || pitch * h > INT_MAX) return nullptr;
    auto block = std::make_unique<surface_block>();
    const std::size_t words = static_cast<std::size_t>((pitch * h + 3) / 4);
    // calloc: new pixels are black, and a size the page cannot hold is refused, not fatal.
    block->words.reset(static_cast<std::uint32_t*>(std::calloc(std::max<std::size_t>(words, 1), 4)));
    if (!block->words) return nullptr;
    SDL_PixelFormat& f = block->format;
    f.BitsPerPixel = static_cast<Uint8>(depth);
    f.BytesPerPixel = static_cast<Uint8>(depth / 8);
    f.alpha = SDL_ALPHA_OPAQUE;
    if (depth == 8) {
        block->palette.ncolors = 256;
        block->palette.colors = block->colors;
        f.palette = &block->palette;
        f.Rloss = f.Gloss = f.Bloss = f.Aloss = 8;
    } else {
        if (!r && !g && !b) {
            r = 0xFF0000;
            g = 0xFF00;
            b = 0xFF;
        }
        f.Rmask = r;
        f.Gmask = g;
        f.Bmask = b;
        f.Amask = a;
        f.Rshift = shift_of(r);
        f.Gshift = shift_of(g);
        f.Bshift = shift_of(b);
        f.Ashift = shift_of(a);
        f.Aloss = a ? 0 : 8;
    }
    SDL_Surface& s = block->s;
    s.flags = a ? SDL_SRCALPHA : 0;
    s.format = &f;
    s.w = w;
    s.h = h;
    s.pitch = static_cast<Uint16>(pitch);
    s.pixels = block->words.get();
    s.clip_rect = {0, 0, static_cast<Uint16>(std::min(w, 0xFFFF)), static_cast<Uint16>(std::min(h, 0xFFFF))};
    s.refcount = 1;
    return block;
}

const std::uint8_t* row_of(const SDL_Surface* s, int y)
{
    return static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
}

char error_text[256];

// Files are read only: SDL_ttf opens its fonts and writes nothing.
int rw_seek(SDL_RWops* rw, int offset, int whence)
{
    std::FILE* const f = static_cast<std::FILE*>(rw->hidden.unknown.data1);
    if (std::fseek(f, offset, whence) != 0) return -1;
    return static_cast<int>(std::ftell(f));
}

int rw_read(SDL_RWops* rw, void* ptr, int size, int n)
{
    if (size <= 0 || n <= 0) return 0;
    return static_cast<int>(std::fread(ptr, static_cast<std::size_t>(size), static_cast<std::size_t>(n),
                                       static_cast<std::FILE*>(rw->hidden.unknown.data1)));
}

int rw_close(SDL_RWops* rw)
{
    const std::unique_ptr<SDL_RWops> owned(rw);
    return std::fclose(static_cast<std::FILE*>(rw->hidden.unknown.data1)) == 0 ? 0 : -1;
}

}  // namespace

bool text_image(const SDL_Surface* s)
{
    return s->format->BytesPerPixel == 1 || ((s->flags & SDL_SRCALPHA) && s->format->Amask);
}

void blit_text_image(const SDL_Surface* src, const platform::box& from, SDL_Surface* dst, int to_x, int to_y)
{
    const SDL_PixelFormat& f = *src->format;
    const bool keyed = src->flags & SDL_SRCCOLORKEY;
    for (int y = 0; y < from.h; ++y) {
        const std::uint8_t* const row = row_of(src, from.y + y);
        std::uint32_t* const out = pixel_at(dst, to_x, to_y + y);
        if (f.BytesPerPixel == 1) {
            // A palette: the colour of each index, the key index left out.
            for (int x = 0; x < from.w; ++x) {
                const std::uint8_t i = row[from.x + x];
                if (keyed && i == f.colorkey) continue;
                const SDL_Color& c = f.palette->colors[i];
                out[x] = static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b;
            }
            continue;
        }
        // Each pixel's alpha mixes it in: d + (s - d) * a / 256 per channel, rounded down;
        // full alpha copies, no alpha leaves the pixel. The target's top byte stays.
        const std::uint32_t* const in = reinterpret_cast<const std::uint32_t*>(row) + from.x;
        for (int x = 0; x < from.w; ++x) {
            const std::uint32_t s = in[x];
            const std::uint32_t a = (s & f.Amask) >> f.Ashift;
            if (a == 0) continue;
            const std::uint32_t d = out[x];
            if (a == 255) {
                out[x] = (s & 0x00FFFFFFu) | (d & 0xFF000000u);
                continue;
            }
            std::uint32_t mixed = d & 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int sc = static_cast<int>(s >> shift & 0xFF), dc = static_cast<int>(d >> shift & 0xFF);
                const int ch = dc + (((sc - dc) * static_cast<int>(a)) >> 8);
                mixed |= static_cast<std::uint32_t>(ch & 0xFF) << shift;
            }
            out[x] = mixed;
        }
    }
}

}  // namespace genv::web

// ---- The SDL functions SDL_ttf calls ----

extern "C" {

SDL_Surface* SDL_CreateRGBSurface(Uint32, int w, int h, int depth, Uint32 r, Uint32 g, Uint32 b, Uint32 a)
{
    std::unique_ptr<genv::web::surface_block> block = genv::web::make_surface(w, h, depth, r, g, b, a);
    return block ? &block.release()->s : nullptr;
}

void SDL_FreeSurface(SDL_Surface* s)
{
    const std::unique_ptr<genv::web::surface_block> block(reinterpret_cast<genv::web::surface_block*>(s));
}

// SDL_ttf fills whole 32-bit images only.
int SDL_FillRect(SDL_Surface* s, SDL_Rect* r, Uint32 c)
{
    if (r || s->format->BytesPerPixel != 4) return -1;
    genv::platform::fill(s, nullptr, c);
    return 0;
}

int SDL_SetColorKey(SDL_Surface* s, Uint32 flag, Uint32 key)
{
    s->flags = (s->flags & ~SDL_SRCCOLORKEY) | (flag & SDL_SRCCOLORKEY);
    s->format->colorkey = key;
    return 0;
}

SDL_RWops* SDL_RWFromFile(const char* file, const char* mode)
{
    std::FILE* const f = std::fopen(file, mode);
    if (!f) {
        std::snprintf(genv::web::error_text, sizeof genv::web::error_text, "Couldn't open %s", file);
        return nullptr;
    }
    auto rw = std::make_unique<SDL_RWops>();
    rw->seek = genv::web::rw_seek;
    rw->read = genv::web::rw_read;
    rw->close = genv::web::rw_close;
    rw->hidden.unknown.data1 = f;
    return rw.release();
}

void SDL_SetError(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(genv::web::error_text, sizeof genv::web::error_text, fmt, args);
    va_end(args);
}

char* SDL_GetError() { return genv::web::error_text; }
}
