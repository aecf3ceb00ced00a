// The steps that differ by platform, in genv's own terms. The build links one platform:
// platform_sdl.cpp on the desktop, platform_web.cpp in a web page. Pixels live in SDL's
// surface record, the canvas's own; nothing else of SDL crosses this line.
#ifndef GENV_PLATFORM_HPP
#define GENV_PLATFORM_HPP

#include "graphics.hpp"

#include <cstdint>

namespace genv::platform {

// Columns x to x + w - 1 and rows y to y + h - 1 of a surface.
struct box {
    int x, y, w, h;
};

// What a wait for input brought.
enum class input {
    event,  // an event for the program
    close,  // the user asked to close the window
    ended   // waiting failed: no more input will come
};

// A full queue drops what comes, as SDL 1.2's (128 events) does. From `thin_from`
// events on, a new motion first takes the place of every motion queued, since it
// carries the latest position: a flood of motion never keeps a key or the close out.
constexpr int queue_size = 128;
constexpr int thin_from = 96;

// Starts video, the timer and the translation of typed characters; false: it cannot.
bool start();
// Why `start` or `open_display` last failed, in words, for a warning.
const char* failure();
// Shuts down what `start` started; the window's pixels go with it. Leaves everything
// alone when the process ends from inside a call to a display that is gone.
void stop();
// A new black w x h surface of 32-bit 0x00RRGGBB pixels, or null.
SDL_Surface* new_pixels(int w, int h);
void free_pixels(SDL_Surface* s);
// The window's surface at w x h (0: the screen's size), replacing the last one; null: no window.
SDL_Surface* open_display(int w, int h, bool fullscreen);
// true: the window was last opened full screen.
bool full_screen();
// The window's surface, or null when none is open (for scripted input).
SDL_Surface* window_surface();
// Shows the window's pixels.
void show(SDL_Surface* display);
// Fills the box r (null: the whole surface), which lies on the surface.
void fill(SDL_Surface* s, const box* r, std::uint32_t c);
// Copies the box `from` of src to (to_x, to_y) of dst; the box lies on both and may be
// empty. src may be dst. key_black: from now on black pixels of src are left out; a
// source keyed once stays keyed.
void copy(SDL_Surface* src, const box& from, SDL_Surface* dst, int to_x, int to_y, bool key_black);
// For surfaces with SDL_MUSTLOCK; false: the pixels cannot be reached now.
bool lock_pixels(SDL_Surface* s);
void unlock_pixels(SDL_Surface* s);
// Writes the surface as a 24-bit BMP file; false: it could not be written.
bool write_bmp(SDL_Surface* s, const char* file);
// Waits for the next key, mouse or close; a key that reports nothing never comes.
input next_event(event& ev);
// Queues a tick stamped `time`; false: the queue refused it. Safe on the timer's thread.
bool push_tick(int time);
// true: a tick is queued and not yet read. Safe on the timer's thread.
bool tick_waiting();
// Milliseconds since start-up.
std::uint32_t ticks();
// Calls `tick` every `ms` milliseconds (on a thread of its own on the desktop) until
// stopped; starting again replaces the last timer.
bool start_timer(int ms, void (*tick)());
void stop_timer();
void set_caption(const char* title);
void show_cursor(bool show);
void warp_mouse(int x, int y);

}  // namespace genv::platform

#endif
