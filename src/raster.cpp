// Raster primitives: dots, lines and boxes at the pen.
#include "graphics.hpp"
#include "internal.hpp"

#include <algorithm>
#include <cstdlib>

namespace genv {

namespace {

// Surfaces that must be locked (video memory, a run-length encoded colour key) are
// rare: their dot stays out of line, so that the common dot is a handful of instructions.
[[gnu::noinline]] void dot_locked(SDL_Surface* s, int x, int y, std::uint32_t c)
{
    const pixel_lock lock(s);
    if (lock.ok()) *pixel_at(s, x, y) = c;
}

// A line's vector as the walk sees it: `count` steps along the major axis, the
// minor axis moving `inc` pixels in all.
struct line_shape {
    line_shape(int dx, int dy)
        // 64-bit magnitudes: |INT_MIN| does not fit an int.
        : ax(dx < 0 ? -static_cast<long long>(dx) : dx),
          ay(dy < 0 ? -static_cast<long long>(dy) : dy),
          sx(dx > 0 ? 1 : -1),
          sy(dy > 0 ? 1 : -1),
          x_major(ax >= ay),  // a tie is x-major: every step diagonal
          count(x_major ? ax : ay),
          inc(x_major ? ay : ax)
    {
    }
    long long ax, ay;
    int sx, sy;
    bool x_major;
    long long count, inc;
};

// The steps of the line from (x, y) that stay on the surface: it stops at its first
// pixel off it. After k steps the major axis has moved k and the minor one
// floor(k * inc / count) pixels, so the count is known before drawing and the walk
// needs no test.
long long steps_inside(const SDL_Surface* s, int x, int y, const line_shape& l)
{
    const long long room_x = l.sx > 0 ? s->w - 1LL - x : x;
    const long long room_y = l.sy > 0 ? s->h - 1LL - y : y;
    const long long room_major = l.x_major ? room_x : room_y;
    const long long room_minor = l.x_major ? room_y : room_x;
    // Only a line that ends outside pays for the divisions.
    if (l.count <= room_major && l.inc <= room_minor) return l.count;
    long long steps = std::min(l.count, room_major);
    if (l.inc > 0) steps = std::min(steps, ((room_minor + 1) * l.count + l.inc - 1) / l.inc - 1);
    return steps;
}

// Writes the start pixel and `steps` more of the line.
void walk(SDL_Surface* s, int x, int y, const line_shape& l, long long steps, std::uint32_t c)
{
    const std::ptrdiff_t pw = pitch_words(s);
    const std::ptrdiff_t straight = l.x_major ? l.sx : l.sy * pw;
    const std::ptrdiff_t turn = l.x_major ? l.sy * pw : l.sx;  // diagonal minus straight step
    std::uint32_t* p = pixel_at(s, x, y);
    *p = c;  // the start pixel, also for (0, 0)
    if (steps > 0 && steps * l.count < (1LL << 32)) {
        // The usual line: the fraction inc / count in 32-bit fixed point, rounded up,
        // summed from 0; the minor axis moves when the sum carries. While k * count
        // < 2^32 the carries after k steps are exactly floor(k * inc / count): the
        // minor axis truncates and the end pixel is exact. Each step is a select,
        // not a branch, and no step waits long for the one before.
        const std::uint64_t frac = ((static_cast<std::uint64_t>(l.inc) << 32) + l.count - 1) / l.count;
        // A tie: every step is diagonal, and the fraction would be a whole 2^32.
        const std::ptrdiff_t step = frac >> 32 ? straight + turn : straight;
        const auto f = static_cast<std::uint32_t>(frac);
        std::uint32_t sum = 0;
        for (long long k = 0; k < steps; ++k) {
            const std::uint32_t next = sum + f;
            const std::ptrdiff_t carry = next < sum;
            sum = next;
            p += step + (turn & -carry);
            *p = c;
        }
    } else {
        // Very long lines: the same steps, counted exactly in 64 bits.
        long long acc = 0;
        for (long long k = 0; k < steps; ++k) {
            acc += l.inc;
            const long long diag = -static_cast<long long>(acc >= l.count);
            acc -= l.count & diag;
            p += straight + (turn & diag);
            *p = c;
        }
    }
}

}  // namespace

void canvas::draw_dot()
{
    SDL_Surface* const s = surface.get();
    // No pixels, or a pen pushed off the canvas by TrueType text: nothing to write.
    if (!s || !inside(s, pen_x, pen_y)) return;
    if (SDL_MUSTLOCK(s)) return dot_locked(s, pen_x, pen_y, draw_color);
    if (s->pixels) *pixel_at(s, pen_x, pen_y) = draw_color;
}

void canvas::draw_line(int dx, int dy)
{
    SDL_Surface* const s = surface.get();
    if (!s || !inside(s, pen_x, pen_y)) return;
    const line_shape l(dx, dy);
    const long long steps = steps_inside(s, pen_x, pen_y, l);
    const pixel_lock lock(s);
    if (!lock.ok()) return;
    walk(s, pen_x, pen_y, l, steps, draw_color);
    const long long minor = steps == l.count ? l.inc : steps * l.inc / l.count;
    pen_x += static_cast<int>(l.sx * (l.x_major ? steps : minor));
    pen_y += static_cast<int>(l.sy * (l.x_major ? minor : steps));
}

void canvas::draw_box(int dx, int dy)
{
    SDL_Surface* const s = surface.get();
    if (!s || !inside(s, pen_x, pen_y)) return;
    const long long fx = static_cast<long long>(pen_x) + dx;
    const long long fy = static_cast<long long>(pen_y) + dy;
    // Far corner outside: refuse the whole box, never clip it.
    if (!inside(s, fx, fy)) {
        warn(mistake::box_off,
             "a %lld x %lld box from (%d, %d) to (%lld, %lld) is not drawn: it does not fit the %d x %d canvas "
             "(x 0 to %d, y 0 to %d), and a box is drawn whole or not at all",
             std::llabs(dx) + 1LL, std::llabs(dy) + 1LL, pen_x, pen_y, fx, fy, s->w, s->h, s->w - 1, s->h - 1);
        return;
    }
    const platform::box r = {static_cast<int>(dx > 0 ? pen_x : fx), static_cast<int>(dy > 0 ? pen_y : fy),
                             static_cast<int>(dx > 0 ? dx + 1LL : 1LL - dx),
                             static_cast<int>(dy > 0 ? dy + 1LL : 1LL - dy)};
    pen_x = static_cast<int>(fx);
    pen_y = static_cast<int>(fy);
    platform::fill(s, &r, draw_color);
}

}  // namespace genv
