// Private helpers shared by the library's sources.
#ifndef GENV_INTERNAL_HPP
#define GENV_INTERNAL_HPP

#include "platform.hpp"

#include <SDL_video.h>

#include <cstddef>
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

// What scripted input (genv::script) plugs in when it is linked, before main; null
// without it. It takes the place of the platform's input, and of its timer where set.
struct script_hooks {
    platform::input (*next_event)(event& ev);  // each wait for input
    void (*timer)(int ms);                     // gin.timer(ms); null: the platform's
    void (*shown)(SDL_Surface* display);       // each picture, before it is shown; may be null
    void (*read_after_end)();                  // each read made after input has finished
};
extern const script_hooks* script_link;

// Copies the w x h box at (x, y) of src to (to_x, to_y) of dst, cut at the edges of both
// (transfer.cpp). Nothing left: an empty box, which still keys a transparent source.
void copy_cut(SDL_Surface* src, long long x, long long y, long long w, long long h, SDL_Surface* dst, long long to_x,
              long long to_y, bool key_black);

// Holds the lock on a surface while its pixels are written directly, where the
// platform asks for one (SDL: video memory, or a run-length encoded colour key).
class pixel_lock {
public:
    explicit pixel_lock(SDL_Surface* s) : surf(s)
    {
        if (SDL_MUSTLOCK(s)) locked = platform::lock_pixels(s);
        reachable = (locked || !SDL_MUSTLOCK(s)) && s->pixels;
    }
    ~pixel_lock()
    {
        if (locked) platform::unlock_pixels(surf);
    }
    pixel_lock(const pixel_lock&) = delete;
    pixel_lock& operator=(const pixel_lock&) = delete;
    // false: the pixels cannot be reached now; write nothing.
    bool ok() const { return reachable; }

private:
    SDL_Surface* surf;
    bool locked = false;
    bool reachable = false;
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

// The mistakes that GENV_WARN=1 points out, each at most once a run (warn.cpp).
enum class mistake {
    window_failed,  // the library cannot start, or gout.open fails
    no_window,      // a wait for input with no window open
    never_shown,    // the window was drawn on and never refreshed
    move_off,       // a pen move refused at the edge
    box_off,        // a box refused at the edge
    text_off,       // text refused at the edge
    kinds
};

// true when GENV_WARN is set to anything but 0 or nothing; read once.
bool warnings_on();

// With warnings on, the first time `kind` happens: writes "genv: ", the printf-style
// message and a newline to stderr, as one line.
[[gnu::format(printf, 2, 3)]] void warn(mistake kind, const char* format, ...);

// The largest canvas and window: SDL keeps a row's length in bytes in 16 bits and
// places rectangles at signed 16-bit rows, so no more columns or rows can be reached.
constexpr int max_width = 16383;
constexpr int max_height = 32767;

// A surface the primitives can write: 32 bits per pixel, rows long enough for its
// width (SDL's dummy display hands out a shorter pitch for very wide modes).
bool usable(const SDL_Surface* s);

}  // namespace genv

#endif
