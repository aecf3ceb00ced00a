// The web platform: pixels in genv's own memory, shown on the page's canvas at refresh;
// events from the page's handlers (web/genv_page.js), one entry per kind of input, into a
// queue of genv events; a timer from an interval; waits that give the page back its turn
// until input comes (asyncify).
#include "bmp_file.hpp"
#include "internal.hpp"
#include "keys.hpp"
#include "web_sdl_for_ttf.hpp"

#include <emscripten.h>
#include <wasm_simd128.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

namespace genv::platform {

namespace {

// The window's pixels; the platform frees them, as SDL frees its display surface.
std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> display(nullptr, &SDL_FreeSurface);
std::vector<std::uint32_t> page_pixels;  // the window again, as the page's canvas wants its bytes
bool opened_full = false;
double start_ms = 0;
double last_yield_ms = 0;

std::deque<event> queue;
void (*timer_tick)() = nullptr;

// The page's name for the key of each key event, written here by the page before it
// calls genv_web_key: ASCII, ending in a zero.
char key_name[32];

double now_ms() { return emscripten_get_now(); }

bool is_motion(const event& e) { return e.type == ev_mouse && e.button == 0; }

// Queues an event by the rule of platform.hpp; false: the queue was full.
bool queue_event(const event& e)
{
    if (is_motion(e) && queue.size() >= static_cast<std::size_t>(thin_from))
        queue.erase(std::remove_if(queue.begin(), queue.end(), is_motion), queue.end());
    if (queue.size() >= static_cast<std::size_t>(queue_size)) return false;
    queue.push_back(e);
    return true;
}

void queue_mouse(int button, int x, int y)
{
    event e{};
    e.type = ev_mouse;
    e.button = button;
    e.pos_x = std::max(x, 0);
    e.pos_y = std::max(y, 0);
    queue_event(e);
}

// The character a press types, as SDL's Unicode translation gives it on the desktop:
// Control with a letter types a control character.
unsigned typed(unsigned ch, bool ctrl)
{
    if (ctrl && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) return ch & 0x1F;
    return ch;
}

}  // namespace

// ---- The page's side (web/genv_page.js) ----

extern "C" {
void genv_listen(char* key_name, int room);
void genv_ended();
void genv_wait();
void genv_size(int w, int h);
int genv_screen_w();
int genv_screen_h();
void genv_show(const void* rgba, int w, int h);
void genv_interval(int ms);
void genv_title(const char* title);
void genv_cursor(int show);
void genv_offer(const char* name);
}

// ---- Called by the page, one entry per kind of input ----

// A key pressed (down) or released, named in key_name; `ch` the character it types (0:
// none) and `ctrl` whether Control is held.
extern "C" EMSCRIPTEN_KEEPALIVE void genv_web_key(int down, int ch, int ctrl)
{
    const key_row* const k = key_by_page(key_name);
    int code = 0;
    // A key of its own comes pressed and released. Any other key types a character on the
    // press alone, as on the desktop: Enter, Tab, Backspace, Escape and Space their own.
    if (k && k->code >= key_up)
        code = k->code;
    else if (!down)
        return;
    else if (k)
        code = k->code;
    else if (ch > 0 && ch <= 0xFFFF)  // beyond 16 bits SDL 1.2 types nothing either
        code = char_code(typed(static_cast<unsigned>(ch), ctrl != 0));
    if (code == 0) return;
    event e{};
    e.type = ev_key;
    e.keycode = down ? code : -code;
    queue_event(e);
}

extern "C" EMSCRIPTEN_KEEPALIVE void genv_web_motion(int x, int y) { queue_mouse(0, x, y); }

extern "C" EMSCRIPTEN_KEEPALIVE void genv_web_button(int down, int button, int x, int y)
{
    queue_mouse(down ? button : -button, x, y);
}

extern "C" EMSCRIPTEN_KEEPALIVE void genv_web_tick()
{
    if (timer_tick) timer_tick();
}

// ---- The platform steps ----

bool start()
{
    start_ms = last_yield_ms = now_ms();
    genv_listen(key_name, sizeof key_name);
    return true;
}

// A page always starts; a window fails only for want of memory.
const char* failure() { return "no memory left for the window's pixels"; }

void stop()
{
    stop_timer();
    display.reset();
    genv_ended();
}

SDL_Surface* new_pixels(int w, int h) { return SDL_CreateRGBSurface(0, w, h, 32, 0, 0, 0, 0); }

void free_pixels(SDL_Surface* s)
{
    // The window's surface belongs to the platform, as SDL's display surface does.
    if (!s || s == display.get()) return;
    SDL_FreeSurface(s);
}

SDL_Surface* open_display(int w, int h, bool fullscreen)
{
    opened_full = fullscreen;
    // Size 0 takes the page's: the browser window's inner size.
    if (w == 0) w = genv_screen_w();
    if (h == 0) h = genv_screen_h();
    SDL_Surface* const s = new_pixels(w, h);
    if (!s) return nullptr;
    display.reset(s);
    page_pixels.assign(static_cast<std::size_t>(w) * h, 0xFF000000u);
    genv_size(w, h);
    // A new window is black until the program shows its first picture.
    genv_show(page_pixels.data(), w, h);
    return s;
}

bool full_screen() { return opened_full; }

SDL_Surface* window_surface() { return display.get(); }

void show(SDL_Surface* s)
{
    const std::uint32_t* p = static_cast<const std::uint32_t*>(s->pixels);
    const std::size_t n = static_cast<std::size_t>(s->w) * s->h;
    if (page_pixels.size() != n) return;
    // 0x00RRGGBB in memory is B, G, R, 0; the canvas wants R, G, B and full alpha: four
    // pixels at a time, their bytes swapped in one shuffle.
    const v128_t opaque = wasm_i32x4_splat(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const v128_t c = wasm_v128_load(p + i);
        const v128_t rgb = wasm_i8x16_shuffle(c, c, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        wasm_v128_store(&page_pixels[i], wasm_v128_or(rgb, opaque));
    }
    for (; i < n; ++i) {
        const std::uint32_t c = p[i];
        page_pixels[i] = 0xFF000000u | (c & 0xFF00) | (c >> 16 & 0xFF) | (c & 0xFF) << 16;
    }
    genv_show(page_pixels.data(), s->w, s->h);
    // A program that draws for long without reading input still gets its picture seen.
    // The page then draws the canvas and runs its handlers.
    if (now_ms() - last_yield_ms > 16) {
        emscripten_sleep(0);
        last_yield_ms = now_ms();
    }
}

void fill(SDL_Surface* s, const box* r, std::uint32_t c)
{
    const box all = {0, 0, s->w, s->h};
    if (!r) r = &all;
    for (int y = r->y; y < r->y + r->h; ++y) std::fill(pixel_at(s, r->x, y), pixel_at(s, r->x, y) + r->w, c);
}

void copy(SDL_Surface* src, const box& from, SDL_Surface* dst, int to_x, int to_y, bool key_black)
{
    if (key_black) SDL_SetColorKey(src, SDL_SRCCOLORKEY, 0);
    if (from.w == 0 || from.h == 0) return;
    if (web::text_image(src)) return web::blit_text_image(src, from, dst, to_x, to_y);
    const std::uint32_t* in = pixel_at(src, from.x, from.y);
    std::ptrdiff_t in_pitch = pitch_words(src);
    // A surface onto itself: from a twin of the box.
    std::vector<std::uint32_t> twin;
    if (src == dst) {
        twin.reserve(static_cast<std::size_t>(from.w) * from.h);
        for (int y = 0; y < from.h; ++y, in += in_pitch) twin.insert(twin.end(), in, in + from.w);
        in = twin.data();
        in_pitch = from.w;
    }
    const bool keyed = src->flags & SDL_SRCCOLORKEY;
    const std::uint32_t key = src->format->colorkey;
    for (int y = 0; y < from.h; ++y, in += in_pitch) {
        std::uint32_t* const out = pixel_at(dst, to_x, to_y + y);
        if (!keyed) {
            std::copy(in, in + from.w, out);
            continue;
        }
        for (int x = 0; x < from.w; ++x)
            if (in[x] != key) out[x] = in[x];
    }
}

// Surfaces here never need a lock: no video memory, no encoding.
bool lock_pixels(SDL_Surface*) { return true; }

void unlock_pixels(SDL_Surface*) {}

bool write_bmp(SDL_Surface* s, const char* file)
{
    genv_bmp::picture pic;
    pic.w = s->w;
    pic.h = s->h;
    pic.px.reserve(static_cast<std::size_t>(s->w) * s->h);
    for (int y = 0; y < s->h; ++y) pic.px.insert(pic.px.end(), pixel_at(s, 0, y), pixel_at(s, 0, y) + s->w);
    if (!genv_bmp::write_file(file, pic)) return false;
    genv_offer(file);
    return true;
}

input next_event(event& ev)
{
    // Nothing waiting: the page runs its handlers meanwhile, and the first of them that
    // brings an event resumes the program. A page has no close request of its own.
    while (queue.empty()) {
        genv_wait();
        last_yield_ms = now_ms();
    }
    ev = queue.front();
    queue.pop_front();
    return input::event;
}

bool push_tick(int time)
{
    event e{};
    e.type = ev_timer;
    e.time = time;
    return queue_event(e);
}

bool tick_waiting()
{
    return std::any_of(queue.begin(), queue.end(), [](const event& e) { return e.type == ev_timer; });
}

std::uint32_t ticks() { return static_cast<std::uint32_t>(now_ms() - start_ms); }

bool start_timer(int ms, void (*tick)())
{
    timer_tick = tick;
    genv_interval(ms);
    return true;
}

void stop_timer()
{
    timer_tick = nullptr;
    genv_interval(0);
}

void set_caption(const char* title) { genv_title(title); }

void show_cursor(bool show) { genv_cursor(show); }

// The page cannot move the pointer; the motion event a warp makes on the desktop comes all the same.
void warp_mouse(int x, int y) { queue_mouse(0, x, y); }

}  // namespace genv::platform
