// Text: the built-in 8x17 font, and TrueType fonts through SDL_ttf.
#include "graphics.hpp"
#include "internal.hpp"

#include <SDL_ttf.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace genv {

namespace {

constexpr int glyph_w = 8;
constexpr int glyph_h = 17;
constexpr int ascent = 13;  // rows above the pen row
constexpr int descent = 4;  // the pen row and the rows below it

// Draws the first `cols` columns of glyph `g` at column `x`, its pen row on `pen_row`,
// cell by cell.
void blend_glyph(SDL_Surface* s, int x, int pen_row, unsigned char g, int cols, std::uint32_t color)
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

// The glyphs again, as one byte per row with bit n set where column n has full ink.
// The table holds only no ink and full ink, so a whole row is one masked store of
// eight pixels; a glyph with coverages between falls back to blend_glyph.
struct glyph_masks {
    std::uint8_t rows[256][glyph_h];
    bool two_level[256];                // only coverages 0 and 15
    std::uint32_t lanes[256][glyph_w];  // the colour bits of the pixels a row mask inks
};

glyph_masks make_masks()
{
    glyph_masks m{};
    for (int g = 0; g < 256; ++g) {
        m.two_level[g] = true;
        for (int k = 0; k < glyph_h; ++k) {
            const std::uint32_t word = charfaces[glyph_h * g + k];
            for (int n = 0; n < glyph_w; ++n) {
                const std::uint32_t a = word >> (4 * n) & 15;
                if (a == 15) m.rows[g][k] |= 1u << n;
                if (a != 0 && a != 15) m.two_level[g] = false;
            }
        }
    }
    for (int bits = 0; bits < 256; ++bits)
        for (int n = 0; n < glyph_w; ++n) m.lanes[bits][n] = bits >> n & 1 ? 0x00FFFFFFu : 0;
    return m;
}

const glyph_masks& masks()
{
    static const glyph_masks m = make_masks();
    return m;
}

// Draws a whole two-level glyph: each inked pixel takes the colour and keeps its top
// byte; the others are written back unchanged, so that the loop has no test per pixel.
void ink_glyph(const glyph_masks& m, SDL_Surface* s, int x, int pen_row, unsigned char g, std::uint32_t color)
{
    std::uint32_t* p = pixel_at(s, x, pen_row - ascent);
    const std::ptrdiff_t pw = pitch_words(s);
    for (int k = 0; k < glyph_h; ++k, p += pw) {
        const std::uint8_t bits = m.rows[g][k];
        if (bits == 0) continue;
        const std::uint32_t* lane = m.lanes[bits];
        for (int n = 0; n < glyph_w; ++n) p[n] = (p[n] & ~lane[n]) | (color & lane[n]);
    }
}

bool row_fits(const SDL_Surface* s, long long pen_row) { return pen_row - ascent >= 0 && pen_row + descent < s->h; }

// SDL_ttf renders no image wider than this: longer text is rendered in pieces.
constexpr int widest_image = 16383;

// Swaps the top bytes of the w x h box at (x, y) of `s` with those kept in `top`;
// false: the pixels cannot be reached now.
bool swap_top_bytes(SDL_Surface* s, int x, int y, int w, int h, std::vector<std::uint8_t>& top)
{
    const pixel_lock lock(s);
    if (!lock.ok()) return false;
    std::uint8_t* kept = top.data();
    for (int k = 0; k < h; ++k) {
        std::uint32_t* p = pixel_at(s, x, y + k);
        for (int n = 0; n < w; ++n, ++kept) {
            const std::uint8_t was = static_cast<std::uint8_t>(p[n] >> 24);
            p[n] = (p[n] & 0x00FFFFFFu) | static_cast<std::uint32_t>(*kept) << 24;
            *kept = was;
        }
    }
    return true;
}

// Renders `t` and copies it to (x, y) of `s`, cut at the edges; x and y lie on `s`.
// false: SDL_ttf gave no image.
bool blit_text(TTF_Font* f, bool smooth, SDL_Surface* s, const char* t, SDL_Color c, int x, int y)
{
    SDL_Surface* const img = smooth ? TTF_RenderUTF8_Blended(f, t, c) : TTF_RenderUTF8_Solid(f, t, c);
    if (!img) return false;
    // The top byte carries no colour, and text leaves it as it was: sdl12-compat blends
    // the coverage into it, and a pixel that reads black with a top byte set would escape
    // the black key of a transparent copy.
    const int w = std::min(img->w, s->w - x), h = std::min(img->h, s->h - y);
    std::vector<std::uint8_t> top(static_cast<std::size_t>(w) * h);
    const bool kept = swap_top_bytes(s, x, y, w, h, top);
    copy_cut(img, 0, 0, img->w, img->h, s, x, y, false);
    if (kept) swap_top_bytes(s, x, y, w, h, top);
    platform::free_pixels(img);
    return true;
}

// Draws text too wide for one image, piece by piece from column x, as far as the
// canvas reaches. Pieces end between characters: never inside a UTF-8 sequence.
void blit_pieces(TTF_Font* f, bool smooth, SDL_Surface* s, const std::string& t, SDL_Color c, int x, int y)
{
    const std::string text(t.c_str());  // SDL_ttf stops at the first zero byte
    std::size_t chars = 64;             // characters per piece, fewer for wide ones
    long long at = x;
    for (std::size_t start = 0; start < text.size() && at < s->w;) {
        std::size_t end = start;
        for (std::size_t n = 0; n < chars && end < text.size(); ++n) do
                ++end;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        const std::string piece = text.substr(start, end - start);
        int w = 0, h = 0;
        if (TTF_SizeUTF8(f, piece.c_str(), &w, &h) != 0) return;
        if (w > widest_image && chars > 1) {
            chars /= 2;
            continue;
        }
        // A single character wider than any image is left out, and its room kept.
        if (w <= widest_image) blit_text(f, smooth, s, piece.c_str(), c, static_cast<int>(at), y);
        at += w;
        start = end;
    }
}

}  // namespace

bool canvas::load_font(const std::string& file, int size, bool smooth)
{
    if (size < 0) size = 16;
    // The old font is closed first: a failed load leaves none, and two are never open.
    font.reset();
    // A size taller than any canvas is refused: SDL_ttf's sums overflow past it, and
    // its letters would be rendered as nothing.
    if (size > max_height) return false;
    font.reset(TTF_OpenFont(file.c_str(), size));
    if (font && TTF_FontHeight(font.get()) > max_height) font.reset();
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
        int w = 0, h = 0;
        if (TTF_SizeUTF8(font.get(), t.c_str(), &w, &h) != 0 || w <= 0) return;
        // A pen off the canvas (moved there by earlier text) draws nothing, and its
        // position could wrap in SDL's 16-bit one.
        if (inside(s, pen_x, pen_y)) {
            if (w > widest_image)
                blit_pieces(font.get(), antialias, s, t, c, pen_x, pen_y);
            else if (!blit_text(font.get(), antialias, s, t.c_str(), c, pen_x, pen_y))
                return;  // no image: the pen stays
        } else {
            warn(mistake::text_off,
                 "text at (%d, %d) is not drawn: the pen is off the %d x %d canvas (x 0 to %d, y 0 to %d)", pen_x,
                 pen_y, s->w, s->h, s->w - 1, s->h - 1);
        }
        pen_x = static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(pen_x) + w));
        return;
    }

    if (t.empty()) return;
    if (pen_x < 0 || pen_x >= s->w || !row_fits(s, pen_y)) {
        warn(mistake::text_off,
             "text at (%d, %d) is not drawn: the built-in font's letters stand %d rows above the pen and %d from "
             "it down, so on this %d x %d canvas the pen must be at x 0 to %d, y %d to %d",
             pen_x, pen_y, ascent, descent, s->w, s->h, s->w - 1, ascent, s->h - descent - 1);
        return;
    }
    const pixel_lock lock(s);
    if (!lock.ok()) return;
    const glyph_masks& m = masks();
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
            blend_glyph(s, pen_x, pen_y, c, s->w - pen_x, draw_color);
            pen_x = s->w - 1;
            return;
        }
        if (m.two_level[c])
            ink_glyph(m, s, pen_x, pen_y, c, draw_color);
        else
            blend_glyph(s, pen_x, pen_y, c, glyph_w, draw_color);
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
