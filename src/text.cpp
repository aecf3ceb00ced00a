// Text: the built-in 8x17 font, and TrueType fonts through SDL_ttf.
#include "graphics.hpp"
#include "internal.hpp"

#include <SDL_ttf.h>

#include <algorithm>
#include <climits>

namespace genv {

namespace {

constexpr int glyph_w = 8;
constexpr int glyph_h = 17;
constexpr int ascent = 13;   // rows above the pen row
constexpr int descent = 4;   // the pen row and the rows below it

// Draws the first `cols` columns of glyph `g` with its pen-row at `pen`.
void draw_glyph(SDL_Surface* s, int x, int pen_row, unsigned char g, int cols, std::uint32_t color)
{
    const std::uint32_t* rows = charfaces + glyph_h * g;
    for (int k = 0; k < glyph_h; ++k) {
        const std::uint32_t word = rows[k];
        if (word == 0) continue;  // coverage 0 leaves the pixel as it was
        std::uint32_t* p = pixel_at(s, x, pen_row - ascent + k);
        for (int n = 0; n < cols; ++n) {
            const std::uint32_t a = word >> (4 * n) & 15;
            if (a == 15)
                p[n] = (p[n] & 0xFF000000u) | color;
            else if (a != 0)
                p[n] = blend(p[n], color, a);
        }
    }
}

bool row_fits(const SDL_Surface* s, long long pen_row)
{
    return pen_row - ascent >= 0 && pen_row + descent < s->h;
}

}  // namespace

bool canvas::load_font(const std::string& file, int size, bool smooth)
{
    if (size < 0) size = 16;
    font.reset();
    font.reset(TTF_OpenFont(file.c_str(), size));
    if (!font) return false;
    font_name = file;
    font_size = size;
    antialias = smooth;
    return true;
}

void canvas::draw_text(const std::string& t)
{
    SDL_Surface* const s = surface.get();
    if (!s) return;
    if (font) {
        const SDL_Color c = {static_cast<Uint8>(draw_color >> 16), static_cast<Uint8>(draw_color >> 8),
                             static_cast<Uint8>(draw_color), 0};
        // c_str() stops SDL_ttf at the first zero byte.
        SDL_Surface* const img = antialias ? TTF_RenderUTF8_Blended(font.get(), t.c_str(), c)
                                           : TTF_RenderUTF8_Solid(font.get(), t.c_str(), c);
        if (!img) return;
        // A pen past 32767 is off every canvas, and would wrap in SDL's 16-bit position.
        if (pen_x <= SHRT_MAX && pen_y <= SHRT_MAX) {
            SDL_Rect dst = {static_cast<Sint16>(pen_x), static_cast<Sint16>(pen_y), 0, 0};
            SDL_UpperBlit(img, nullptr, s, &dst);
        }
        pen_x = static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(pen_x) + img->w));
        SDL_FreeSurface(img);
        return;
    }

    if (t.empty() || pen_x < 0 || pen_x >= s->w || !row_fits(s, pen_y)) return;
    const pixel_lock lock(s);
    if (!lock.ok()) return;
    const int line_start = pen_x;
    for (const unsigned char c : t) {
        if (c == '\n') {
            // A line that would not fit ends the text; the pen stays after the last glyph.
            if (!row_fits(s, pen_y + static_cast<long long>(glyph_h))) return;
            pen_x = line_start;
            pen_y += glyph_h;
            continue;
        }
        // The glyph reaching the last column ends the whole text, later lines included.
        if (pen_x + glyph_w - 1 >= s->w - 1) {
            draw_glyph(s, pen_x, pen_y, c, s->w - pen_x, draw_color);
            pen_x = s->w - 1;
            return;
        }
        draw_glyph(s, pen_x, pen_y, c, glyph_w, draw_color);
        pen_x += glyph_w;
    }
}

int canvas::twidth(const std::string& t) const
{
    if (font) {
        int w = 0, h = 0;
        // c_str() stops SDL_ttf at the first zero byte; 0 when it cannot measure.
        if (TTF_SizeUTF8(font.get(), t.c_str(), &w, &h) != 0) return 0;
        return w;
    }
    std::size_t longest = 0, run = 0;
    for (const char c : t) {
        run = c == '\n' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return static_cast<int>(std::min<std::size_t>(longest, INT_MAX / glyph_w) * glyph_w);
}

int canvas::cascent() const { return font ? TTF_FontAscent(font.get()) : ascent; }

int canvas::cdescent() const { return font ? -TTF_FontDescent(font.get()) : descent; }

}  // namespace genv
