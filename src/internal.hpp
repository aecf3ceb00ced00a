// Private helpers shared by the library's sources.
#ifndef GENV_INTERNAL_HPP
#define GENV_INTERNAL_HPP

#include <SDL.h>

#include <cstdint>

namespace genv {

// The built-in 8x17 font: row k of glyph c is word 17 * c + k; the coverage of
// column n (0 = left) is in bits 4n..4n+3. Generated from font/glyphs_8x17.txt.
extern const std::uint32_t charfaces[256 * 17];

// A pixel under a glyph cell of coverage `a` (0-15): each channel mixes in proportion,
// truncating; the old pixel's top byte is kept.
inline std::uint32_t blend(std::uint32_t old, std::uint32_t color, std::uint32_t a)
{
    std::uint32_t out = old & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t ch = (a * (color >> shift & 0xFF) + (15 - a) * (old >> shift & 0xFF)) / 15;
        out |= ch << shift;
    }
    return out;
}

// Key code of an SDL key symbol and its typed character (0 when it types none),
// before the sign of a release; 0 means the key is not reported.
int translate_key(int sym, unsigned unicode);

// Holds SDL's lock on a surface while its pixels are written directly, where SDL
// asks for one (video memory, or a run-length encoded colour key).
class pixel_lock {
public:
    explicit pixel_lock(SDL_Surface* s) : s_(s)
    {
        if (SDL_MUSTLOCK(s)) locked_ = SDL_LockSurface(s) == 0;
        ok_ = (locked_ || !SDL_MUSTLOCK(s)) && s->pixels;
    }
    ~pixel_lock()
    {
        if (locked_) SDL_UnlockSurface(s_);
    }
    pixel_lock(const pixel_lock&) = delete;
    pixel_lock& operator=(const pixel_lock&) = delete;
    // false: the pixels cannot be reached now; write nothing.
    bool ok() const { return ok_; }

private:
    SDL_Surface* s_;
    bool locked_ = false;
    bool ok_ = false;
};

// Address of the pixel at (x, y): rows are `pitch` bytes apart, which may be more
// than width * 4 on a display surface.
inline std::uint32_t* pixel_at(SDL_Surface* s, int x, int y)
{
    return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) +
                                            static_cast<std::ptrdiff_t>(y) * s->pitch) +
           x;
}

// Pitch in 32-bit words.
inline std::ptrdiff_t pitch_words(const SDL_Surface* s) { return s->pitch / 4; }

inline bool inside(const SDL_Surface* s, long long x, long long y) { return x >= 0 && y >= 0 && x < s->w && y < s->h; }

// Marks a call into SDL that talks to the display. When the display goes away (a logout,
// a dropped forwarded connection), Xlib ends the process from inside such a call; the
// shut-down then must leave SDL alone, or it would wait on the dead connection for ever.
class display_call {
public:
    display_call() { ++depth; }
    ~display_call() { --depth; }
    display_call(const display_call&) = delete;
    display_call& operator=(const display_call&) = delete;
    // true while the library is inside such a call.
    static bool active() { return depth > 0; }

private:
    // Only the program's thread calls SDL's video functions.
    static int depth;
};

// A surface the primitives can write: 32 bits per pixel, rows long enough for its
// width (SDL's dummy display hands out a shorter pitch for very wide modes).
bool usable(const SDL_Surface* s);

}  // namespace genv

#endif
