// Raster primitives: dots, lines and boxes at the pen.
#include "graphics.hpp"
#include "internal.hpp"

#include <algorithm>

namespace genv {

namespace {

// Surfaces that must be locked (video memory, a run-length encoded colour key) are
// rare: their dot stays out of line, so that the common dot is a handful of instructions.
[[gnu::noinline]] void dot_locked(SDL_Surface* s, int x, int y, std::uint32_t c)
{
    const pixel_lock lock(s);
    if (lock.ok()) *pixel_at(s, x, y) = c;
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
    long long steps = count;
    // Only a line that ends outside pays for the divisions.
    if (count > room_major || inc > room_minor) {
        steps = std::min(count, room_major);
        if (inc > 0) steps = std::min(steps, ((room_minor + 1) * count + inc - 1) / inc - 1);
    }

    const pixel_lock lock(s);
    if (!lock.ok()) return;
    const std::ptrdiff_t pw = pitch_words(s);
    const std::ptrdiff_t straight = x_major ? sx : sy * pw;
    const std::ptrdiff_t turn = x_major ? sy * pw : sx;  // diagonal minus straight step
    const std::uint32_t c = draw_color;
    std::uint32_t* p = pixel_at(s, pen_x, pen_y);
    *p = c;  // the start pixel, also for (0, 0)
    if (steps > 0 && steps * count < (1LL << 32)) {
        // The usual line: the fraction inc / count in 32-bit fixed point, rounded up,
        // summed from 0; the minor axis moves when the sum carries. While k * count
        // < 2^32 the carries after k steps are exactly floor(k * inc / count): the
        // minor axis truncates and the end pixel is exact. Each step is a select,
        // not a branch, and no step waits long for the one before.
        const std::uint64_t frac = ((static_cast<std::uint64_t>(inc) << 32) + count - 1) / count;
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
            acc += inc;
            const long long diag = -static_cast<long long>(acc >= count);
            acc -= count & diag;
            p += straight + (turn & diag);
            *p = c;
        }
    }
    const long long minor = steps == count ? inc : steps * inc / count;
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
    fill(s, &r, draw_color);
}

}  // namespace genv
