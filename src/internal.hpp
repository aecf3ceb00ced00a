// Private helpers shared by the library's sources.
#ifndef GENV_INTERNAL_HPP
#define GENV_INTERNAL_HPP

#include <SDL.h>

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

// Key code of an SDL key symbol and its typed character (0 when it types none),
// before the sign of a release; 0 means the key is not reported. With Num Lock off
// the keypad's keys give the codes of the navigation keys they stand for.
int translate_key(int sym, unsigned unicode, bool num_lock = true);

// What the scripted-input library (genv::script) plugs in when it is linked; null without it.
struct script_hooks {
    void (*read_after_end)();  // each read made after input has finished
};
extern const script_hooks* script_link;

// ---- Steps that differ by platform: platform_sdl.cpp on the desktop, platform_web.cpp
// in a web page, one of them chosen by the build ----

// Starts video, timer and the translation of typed characters; false: it cannot start.
bool start_platform();
// Shuts down what start_platform started; the window's pixels go with it. Leaves
// everything alone when the process ends from inside a call to a display that is gone.
void stop_platform();
// A new black w x h surface of 32-bit 0x00RRGGBB pixels, or null.
SDL_Surface* new_pixels(int w, int h);
void free_pixels(SDL_Surface* s);
// The window's surface at w x h (0: the screen's size), replacing the last one; null: no window.
SDL_Surface* open_display(int w, int h, bool fullscreen);
// Shows the window's pixels.
void show(SDL_Surface* display);
// Fills the box r (null: the whole surface), cut at the surface's edges.
void fill(SDL_Surface* s, SDL_Rect* r, std::uint32_t c);
// Copies the box `from` of src (null: all of it) to the corner of `to` on dst (null:
// 0, 0), cut at the edges of both. key_black: from now on black pixels of src are left
// out; a source keyed once stays keyed.
void copy(SDL_Surface* src, SDL_Rect* from, SDL_Surface* dst, SDL_Rect* to, bool key_black);
// For surfaces with SDL_MUSTLOCK; false: the pixels cannot be reached now.
bool lock_pixels(SDL_Surface* s);
void unlock_pixels(SDL_Surface* s);
// Writes the surface as a 24-bit BMP file; false: it could not be written.
bool write_bmp(SDL_Surface* s, const char* file);
// Waits for the next event; false: waiting failed and input ends.
bool next_event(SDL_Event& e);
// Queues an event, for the timer; false: the queue refused it.
bool push_event(SDL_Event& e);
// true: a timer tick is queued and not yet read. Safe on the timer's thread.
bool tick_waiting();
// Milliseconds since start-up.
std::uint32_t ticks();
// A call of `tick` every `ms` milliseconds (SDL's timer contract), or a stop of the last one.
using tick_fn = Uint32 (*)(Uint32 interval, void* param);
bool start_timer(int ms, tick_fn tick);
void stop_timer();
void set_caption(const char* title);
void show_cursor(bool show);
void warp_mouse(int x, int y);

// Holds the lock on a surface while its pixels are written directly, where the
// platform asks for one (SDL: video memory, or a run-length encoded colour key).
class pixel_lock {
public:
    explicit pixel_lock(SDL_Surface* s) : surf(s)
    {
        if (SDL_MUSTLOCK(s)) locked = lock_pixels(s);
        reachable = (locked || !SDL_MUSTLOCK(s)) && s->pixels;
    }
    ~pixel_lock()
    {
        if (locked) unlock_pixels(surf);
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

// The largest canvas and window: SDL keeps a row's length in bytes in 16 bits and
// places rectangles at signed 16-bit rows, so no more columns or rows can be reached.
constexpr int max_width = 16383;
constexpr int max_height = 32767;

// A surface the primitives can write: 32 bits per pixel, rows long enough for its
// width (SDL's dummy display hands out a shorter pitch for very wide modes).
bool usable(const SDL_Surface* s);

}  // namespace genv

#endif
