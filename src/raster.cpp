// Raster primitives: dots, lines and boxes at the pen.
#include "graphics.hpp"
#include "internal.hpp"

#include <algorithm>

namespace genv {

void canvas::draw_dot()
{
    SDL_Surface* const s = surface.get();
    // No pixels, or a pen pushed off the canvas by TrueType text: nothing to write.
    if (!s || !inside(s, pen_x, pen_y)) return;
    const pixel_lock lock(s);
    if (lock.ok()) *pixel_at(s, pen_x, pen_y) = draw_color;
}

void canvas::draw_line(int dx, int dy)
{
    SDL_Surface* const s = surface.get();
    if (!s || !inside(s, pen_x, pen_y)) return;

    // 64-bit magnitudes: |INT_MIN| does not fit an int.
    const long long ax = dx < 0 ? -static_cast<long long>(dx) : dx;
    const long long ay = dy < 0 ? -static_cast<long long>(dy) : dy;
    const int sx = dx > 0 ? 1 : -1;
    const int sy = dy > 0 ? 1 : -1;
    const bool x_major = ax >= ay;  // a tie is x-major: every step diagonal
    const long long count = x_major ? ax : ay;
    const long long inc = x_major ? ay : ax;

    // The line stops at its first pixel off the surface. After k steps the major axis
    // has moved k and the minor one floor(k * inc / count) pixels, so the number of
    // steps that stay inside is known before drawing and the loop needs no test.
    const long long room_x = sx > 0 ? s->w - 1LL - pen_x : pen_x;
    const long long room_y = sy > 0 ? s->h - 1LL - pen_y : pen_y;
    const long long room_major = x_major ? room_x : room_y;
    const long long room_minor = x_major ? room_y : room_x;
    long long steps = std::min(count, room_major);
    if (inc > 0) steps = std::min(steps, ((room_minor + 1) * count + inc - 1) / inc - 1);

    const pixel_lock lock(s);
    if (!lock.ok()) return;
    const std::ptrdiff_t pw = pitch_words(s);
    const std::ptrdiff_t straight = x_major ? sx : sy * pw;
    const std::ptrdiff_t diagonal = sx + sy * pw;
    const std::uint32_t c = draw_color;
    std::uint32_t* p = pixel_at(s, pen_x, pen_y);
    *p = c;  // the start pixel, also for (0, 0)
    // Start at 0, not count / 2: the minor axis truncates and the end pixel is exact.
    long long acc = 0;
    for (long long k = 0; k < steps; ++k) {
        acc += inc;
        if (acc >= count) {
            acc -= count;
            p += diagonal;
        } else {
            p += straight;
        }
        *p = c;
    }
    const long long minor = count > 0 ? steps * inc / count : 0;
    pen_x += static_cast<int>(sx * (x_major ? steps : minor));
    pen_y += static_cast<int>(sy * (x_major ? minor : steps));
}

void canvas::draw_box(int dx, int dy)
{
    SDL_Surface* const s = surface.get();
    if (!s || !inside(s, pen_x, pen_y)) return;
    const long long fx = static_cast<long long>(pen_x) + dx;
    const long long fy = static_cast<long long>(pen_y) + dy;
    // Far corner outside: refuse the whole box, never clip it.
    if (!inside(s, fx, fy)) return;
    SDL_Rect r;
    r.x = static_cast<Sint16>(dx > 0 ? pen_x : fx);
    r.y = static_cast<Sint16>(dy > 0 ? pen_y : fy);
    r.w = static_cast<Uint16>(dx > 0 ? dx + 1 : 1 - static_cast<long long>(dx));
    r.h = static_cast<Uint16>(dy > 0 ? dy + 1 : 1 - static_cast<long long>(dy));
    pen_x = static_cast<int>(fx);
    pen_y = static_cast<int>(fy);
    SDL_FillRect(s, &r, draw_color);
}

}  // namespace genv
