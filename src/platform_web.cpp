// The web platform: pixels in genv's own memory, shown on the page's canvas at refresh;
// events from the page's handlers (web/genv_page.js), one entry per kind of input; a timer
// from an interval; waits that give the page back its turn until input comes (asyncify).
// SDL_ttf's few SDL calls are answered here too.
#include "internal.hpp"

#include <emscripten.h>
#include <wasm_simd128.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace genv {

namespace {

struct free_words {
    void operator()(std::uint32_t* p) const { std::free(p); }
};

// A surface with its format, palette and pixels in one block. `s` comes first, so the
// SDL_Surface* handed out leads back to its block.
struct web_surface {
    SDL_Surface s;
    SDL_PixelFormat format;
    SDL_Palette palette;
    SDL_Color colors[256];
    std::unique_ptr<std::uint32_t, free_words> words;
};
static_assert(std::is_standard_layout<web_surface>::value, "the surface must lead back to its block");

web_surface* block_of(SDL_Surface* s) { return reinterpret_cast<web_surface*>(s); }

std::uint8_t shift_of(Uint32 mask)
{
    std::uint8_t n = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++n;
    }
    return n;
}

// As SDL_CreateRGBSurface: 8 bits with a palette, or 32 with masks (none: 0x00RRGGBB).
std::unique_ptr<web_surface> make_surface(int w, int h, int depth, Uint32 r, Uint32 g, Uint32 b, Uint32 a)
{
    if (w < 0 || h < 0 || (depth != 8 && depth != 32)) return nullptr;
    const long long pitch = depth == 8 ? (w + 3LL) & ~3LL : w * 4LL;
    // SDL keeps the pitch in 16 bits: a wider surface cannot be described.
    if (pitch > 0xFFFF || pitch * h > INT_MAX) return nullptr;
    auto block = std::make_unique<web_surface>();
    const std::size_t words = static_cast<std::size_t>((pitch * h + 3) / 4);
    // calloc: new pixels are black, and a size the page cannot hold is refused, not fatal.
    block->words.reset(static_cast<std::uint32_t*>(std::calloc(std::max<std::size_t>(words, 1), 4)));
    if (!block->words) return nullptr;
    SDL_PixelFormat& f = block->format;
    f.BitsPerPixel = static_cast<Uint8>(depth);
    f.BytesPerPixel = static_cast<Uint8>(depth / 8);
    f.alpha = SDL_ALPHA_OPAQUE;
    if (depth == 8) {
        block->palette.ncolors = 256;
        block->palette.colors = block->colors;
        f.palette = &block->palette;
        f.Rloss = f.Gloss = f.Bloss = f.Aloss = 8;
    } else {
        if (!r && !g && !b) {
            r = 0xFF0000;
            g = 0xFF00;
            b = 0xFF;
        }
        f.Rmask = r;
        f.Gmask = g;
        f.Bmask = b;
        f.Amask = a;
        f.Rshift = shift_of(r);
        f.Gshift = shift_of(g);
        f.Bshift = shift_of(b);
        f.Ashift = shift_of(a);
        f.Aloss = a ? 0 : 8;
    }
    SDL_Surface& s = block->s;
    s.flags = a ? SDL_SRCALPHA : 0;
    s.format = &f;
    s.w = w;
    s.h = h;
    s.pitch = static_cast<Uint16>(pitch);
    s.pixels = block->words.get();
    s.clip_rect = {0, 0, static_cast<Uint16>(std::min(w, 0xFFFF)), static_cast<Uint16>(std::min(h, 0xFFFF))};
    s.refcount = 1;
    return block;
}

std::unique_ptr<web_surface> display;    // the window's pixels
std::vector<std::uint32_t> page_pixels;  // the window again, as the page's canvas wants its bytes
double start_ms = 0;
double last_yield_ms = 0;

std::deque<SDL_Event> queue;
// SDL 1.2's queue holds 127 events; the page keeps the same limit.
constexpr std::size_t queue_room = 127;

tick_fn timer_tick = nullptr;
Uint32 timer_ms = 0;

double now_ms() { return emscripten_get_now(); }

// ---- The page's side (web/genv_page.js) ----

extern "C" {
void genv_listen();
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

// ---- Keys: the page's key codes to the desktop's key symbols ----

struct key_row {
    int dom;       // the browser's keyCode
    int location;  // 1 left, 2 right, 3 keypad; -1 any
    int sym;
};

// Sorted by keyCode. Characters need no row: they arrive typed.
const key_row webkey_tbl[] = {
    {16, 1, SDLK_LSHIFT},    {16, 2, SDLK_RSHIFT},      {17, 1, SDLK_LCTRL},     {17, 2, SDLK_RCTRL},
    {18, 1, SDLK_LALT},      {18, 2, SDLK_RALT},        {20, -1, SDLK_CAPSLOCK}, {33, -1, SDLK_PAGEUP},
    {34, -1, SDLK_PAGEDOWN}, {35, -1, SDLK_END},        {36, -1, SDLK_HOME},     {37, -1, SDLK_LEFT},
    {38, -1, SDLK_UP},       {39, -1, SDLK_RIGHT},      {40, -1, SDLK_DOWN},     {45, -1, SDLK_INSERT},
    {46, -1, SDLK_DELETE},   {91, -1, SDLK_LSUPER},     {92, -1, SDLK_RSUPER},   {93, 0, SDLK_MENU},
    {93, 2, SDLK_RSUPER},    {112, -1, SDLK_F1},        {113, -1, SDLK_F2},      {114, -1, SDLK_F3},
    {115, -1, SDLK_F4},      {116, -1, SDLK_F5},        {117, -1, SDLK_F6},      {118, -1, SDLK_F7},
    {119, -1, SDLK_F8},      {120, -1, SDLK_F9},        {121, -1, SDLK_F10},     {122, -1, SDLK_F11},
    {123, -1, SDLK_F12},     {124, -1, SDLK_F13},       {125, -1, SDLK_F14},     {126, -1, SDLK_F15},
    {144, -1, SDLK_NUMLOCK}, {145, -1, SDLK_SCROLLOCK},
};
const key_row* const webkey_end = std::end(webkey_tbl);

int web_sym(int dom, int location)
{
    const key_row* r = std::lower_bound(webkey_tbl, webkey_end, dom, [](const key_row& k, int d) { return k.dom < d; });
    for (; r != webkey_end && r->dom == dom; ++r)
        if (r->location == -1 || r->location == location) return r->sym;
    return SDLK_UNKNOWN;
}

// The character a press types, as SDL's Unicode translation gives it on the desktop.
unsigned typed(int dom, unsigned ch, bool ctrl)
{
    // Enter, Tab, Backspace and Escape type their ASCII codes; the page names them instead.
    if (ch == 0 && (dom == 8 || dom == 9 || dom == 13 || dom == 27)) return static_cast<unsigned>(dom);
    // Control with a letter types a control character.
    if (ctrl && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) return ch & 0x1F;
    return ch;
}

void queue_event(const SDL_Event& e)
{
    if (queue.size() < queue_room) queue.push_back(e);
}

}  // namespace

// ---- Called by the page, one entry per kind of input ----

// A key pressed (down) or released: the browser's keyCode and location, and the
// character it types (0: none).
extern "C" EMSCRIPTEN_KEEPALIVE void genv_web_key(int down, int dom, int location, int ch, int ctrl)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = static_cast<SDLKey>(web_sym(dom, location));
    // A release types nothing; beyond 16 bits SDL 1.2 types nothing either.
    if (down && static_cast<unsigned>(ch) <= 0xFFFF)
        e.key.keysym.unicode = static_cast<Uint16>(typed(dom, static_cast<unsigned>(ch), ctrl != 0));
    queue_event(e);
}

extern "C" EMSCRIPTEN_KEEPALIVE void genv_web_motion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<Uint16>(std::max(x, 0));
    e.motion.y = static_cast<Uint16>(std::max(y, 0));
    queue_event(e);
}

extern "C" EMSCRIPTEN_KEEPALIVE void genv_web_button(int down, int button, int x, int y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.button = static_cast<Uint8>(button);
    e.button.x = static_cast<Uint16>(std::max(x, 0));
    e.button.y = static_cast<Uint16>(std::max(y, 0));
    queue_event(e);
}

extern "C" EMSCRIPTEN_KEEPALIVE void genv_web_tick()
{
    if (!timer_tick) return;
    // SDL's contract: the callback gives the next interval, 0 to stop.
    const Uint32 next = timer_tick(timer_ms, nullptr);
    if (next != timer_ms) {
        timer_ms = next;
        if (next == 0) timer_tick = nullptr;
        genv_interval(static_cast<int>(next));
    }
}

// ---- The platform steps ----

bool start_platform()
{
    start_ms = last_yield_ms = now_ms();
    genv_listen();
    return true;
}

void stop_platform()
{
    stop_timer();
    display.reset();
    genv_ended();
}

SDL_Surface* new_pixels(int w, int h)
{
    std::unique_ptr<web_surface> block = make_surface(w, h, 32, 0, 0, 0, 0);
    return block ? &block.release()->s : nullptr;
}

void free_pixels(SDL_Surface* s)
{
    // The window's surface belongs to the platform, as SDL's display surface does.
    if (!s || (display && s == &display->s)) return;
    std::unique_ptr<web_surface> block(block_of(s));
}

SDL_Surface* open_display(int w, int h, bool)
{
    // Size 0 takes the page's: the browser window's inner size.
    if (w == 0) w = genv_screen_w();
    if (h == 0) h = genv_screen_h();
    std::unique_ptr<web_surface> block = make_surface(w, h, 32, 0, 0, 0, 0);
    if (!block) return nullptr;
    display = std::move(block);
    page_pixels.assign(static_cast<std::size_t>(w) * h, 0xFF000000u);
    genv_size(w, h);
    // A new window is black until the program shows its first picture.
    genv_show(page_pixels.data(), w, h);
    return &display->s;
}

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

void fill(SDL_Surface* s, SDL_Rect* r, std::uint32_t c)
{
    if (s->format->BytesPerPixel != 4) return;
    int x0 = 0, y0 = 0, x1 = s->w, y1 = s->h;
    if (r) {
        x0 = std::max<int>(r->x, 0);
        y0 = std::max<int>(r->y, 0);
        x1 = std::min<int>(r->x + r->w, s->w);
        y1 = std::min<int>(r->y + r->h, s->h);
    }
    for (int y = y0; y < y1; ++y) std::fill(pixel_at(s, x0, y), pixel_at(s, x0, y) + std::max(x1 - x0, 0), c);
}

void copy(SDL_Surface* src, SDL_Rect* from, SDL_Surface* dst, SDL_Rect* to, bool key_black)
{
    if (key_black) {
        src->flags |= SDL_SRCCOLORKEY;
        src->format->colorkey = 0;
    }
    int sx = 0, sy = 0, w = src->w, h = src->h;
    if (from) {
        sx = from->x;
        sy = from->y;
        w = from->w;
        h = from->h;
    }
    int dx = to ? to->x : 0, dy = to ? to->y : 0;
    // Cut at the source's edges, moving the target corner along; then at the target's.
    if (sx < 0) {
        w += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy;
        sy = 0;
    }
    w = std::min(w, src->w - sx);
    h = std::min(h, src->h - sy);
    if (dx < 0) {
        w += dx;
        sx -= dx;
        dx = 0;
    }
    if (dy < 0) {
        h += dy;
        sy -= dy;
        dy = 0;
    }
    w = std::min(w, dst->w - dx);
    h = std::min(h, dst->h - dy);
    if (w <= 0 || h <= 0 || dst->format->BytesPerPixel != 4) return;

    // A surface onto itself: from a snapshot, as if from a twin.
    std::vector<std::uint8_t> snapshot;
    const std::uint8_t* base = static_cast<const std::uint8_t*>(src->pixels);
    if (src == dst) {
        snapshot.assign(base, base + static_cast<std::size_t>(src->pitch) * src->h);
        base = snapshot.data();
    }
    const SDL_PixelFormat& f = *src->format;
    const bool keyed = src->flags & SDL_SRCCOLORKEY;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = base + static_cast<std::ptrdiff_t>(sy + y) * src->pitch;
        std::uint32_t* out = pixel_at(dst, dx, dy + y);
        if (f.BytesPerPixel == 1) {
            // A palette: the colour of each index, the key index left out.
            for (int x = 0; x < w; ++x) {
                const std::uint8_t i = row[sx + x];
                if (keyed && i == f.colorkey) continue;
                const SDL_Color& c = f.palette->colors[i];
                out[x] = static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b;
            }
            continue;
        }
        const std::uint32_t* in = reinterpret_cast<const std::uint32_t*>(row) + sx;
        if ((src->flags & SDL_SRCALPHA) && f.Amask) {
            // Each pixel's alpha mixes it in: d + (s - d) * a / 256 per channel, rounded
            // down; full alpha copies, no alpha leaves the pixel. The target's top byte stays.
            for (int x = 0; x < w; ++x) {
                const std::uint32_t s = in[x];
                const std::uint32_t a = (s & f.Amask) >> f.Ashift;
                if (a == 0) continue;
                const std::uint32_t d = out[x];
                if (a == 255) {
                    out[x] = (s & 0x00FFFFFFu) | (d & 0xFF000000u);
                    continue;
                }
                std::uint32_t mixed = d & 0xFF000000u;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const int sc = static_cast<int>(s >> shift & 0xFF), dc = static_cast<int>(d >> shift & 0xFF);
                    const int ch = dc + (((sc - dc) * static_cast<int>(a)) >> 8);
                    mixed |= static_cast<std::uint32_t>(ch & 0xFF) << shift;
                }
                out[x] = mixed;
            }
        } else if (keyed) {
            for (int x = 0; x < w; ++x)
                if (in[x] != f.colorkey) out[x] = in[x];
        } else {
            std::copy(in, in + w, out);
        }
    }
}

// Surfaces here never need a lock: no video memory, no encoding.
bool lock_pixels(SDL_Surface*) { return true; }

void unlock_pixels(SDL_Surface*) {}

bool write_bmp(SDL_Surface* s, const char* file)
{
    if (s->format->BytesPerPixel != 4) return false;
    // As SDL writes a 32-bit surface: 24 bits, bottom row first, rows padded to 4 bytes.
    const long long row = (s->w * 3LL + 3) & ~3LL;
    const long long size = 54 + row * s->h;
    if (size > INT_MAX) return false;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size), 0);
    const auto put32 = [&out](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<std::uint32_t>(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(s->w));
    put32(22, static_cast<std::uint32_t>(s->h));
    out[26] = 1;
    out[28] = 24;
    put32(34, static_cast<std::uint32_t>(row * s->h));
    std::uint8_t* p = out.data() + 54;
    for (int y = s->h - 1; y >= 0; --y, p += row) {
        const std::uint32_t* in = pixel_at(s, 0, y);
        for (int x = 0; x < s->w; ++x) {
            p[3 * x] = static_cast<std::uint8_t>(in[x]);
            p[3 * x + 1] = static_cast<std::uint8_t>(in[x] >> 8);
            p[3 * x + 2] = static_cast<std::uint8_t>(in[x] >> 16);
        }
    }
    std::FILE* const f = std::fopen(file, "wb");
    if (!f) return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !written) return false;
    genv_offer(file);
    return true;
}

bool next_event(SDL_Event& e)
{
    // Nothing waiting: the page runs its handlers meanwhile, and the first of them that
    // brings an event resumes the program.
    while (queue.empty()) {
        genv_wait();
        last_yield_ms = now_ms();
    }
    e = queue.front();
    queue.pop_front();
    return true;
}

bool push_event(SDL_Event& e)
{
    if (queue.size() >= queue_room) return false;
    queue.push_back(e);
    return true;
}

bool tick_waiting()
{
    return std::any_of(queue.begin(), queue.end(), [](const SDL_Event& e) { return e.type == SDL_USEREVENT; });
}

std::uint32_t ticks() { return static_cast<std::uint32_t>(now_ms() - start_ms); }

bool start_timer(int ms, tick_fn tick)
{
    timer_tick = tick;
    timer_ms = static_cast<Uint32>(ms);
    genv_interval(ms);
    return true;
}

void stop_timer()
{
    timer_tick = nullptr;
    genv_interval(0);
}

void set_caption(const char* title) { genv_title(title); }

void show_cursor(bool visible) { genv_cursor(visible); }

// The page cannot move the pointer; the motion event a warp makes on the desktop comes all the same.
void warp_mouse(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<Uint16>(x);
    e.motion.y = static_cast<Uint16>(y);
    queue_event(e);
}

}  // namespace genv

// ---- The SDL functions SDL_ttf calls, on genv's own surfaces ----

namespace {

char sdl_error[256];

int rw_seek(SDL_RWops* rw, int offset, int whence)
{
    std::FILE* const f = static_cast<std::FILE*>(rw->hidden.unknown.data1);
    if (std::fseek(f, offset, whence) != 0) return -1;
    return static_cast<int>(std::ftell(f));
}

int rw_read(SDL_RWops* rw, void* ptr, int size, int n)
{
    if (size <= 0 || n <= 0) return 0;
    return static_cast<int>(std::fread(ptr, static_cast<std::size_t>(size), static_cast<std::size_t>(n),
                                       static_cast<std::FILE*>(rw->hidden.unknown.data1)));
}

int rw_write(SDL_RWops* rw, const void* ptr, int size, int n)
{
    if (size <= 0 || n <= 0) return 0;
    return static_cast<int>(std::fwrite(ptr, static_cast<std::size_t>(size), static_cast<std::size_t>(n),
                                        static_cast<std::FILE*>(rw->hidden.unknown.data1)));
}

int rw_close(SDL_RWops* rw)
{
    const std::unique_ptr<SDL_RWops> owned(rw);
    return std::fclose(static_cast<std::FILE*>(rw->hidden.unknown.data1)) == 0 ? 0 : -1;
}

}  // namespace

extern "C" {

SDL_Surface* SDL_CreateRGBSurface(Uint32, int w, int h, int depth, Uint32 r, Uint32 g, Uint32 b, Uint32 a)
{
    std::unique_ptr<genv::web_surface> block = genv::make_surface(w, h, depth, r, g, b, a);
    return block ? &block.release()->s : nullptr;
}

void SDL_FreeSurface(SDL_Surface* s) { genv::free_pixels(s); }

int SDL_FillRect(SDL_Surface* s, SDL_Rect* r, Uint32 c)
{
    genv::fill(s, r, c);
    return 0;
}

int SDL_SetColorKey(SDL_Surface* s, Uint32 flag, Uint32 key)
{
    s->flags = (s->flags & ~SDL_SRCCOLORKEY) | (flag & SDL_SRCCOLORKEY);
    s->format->colorkey = key;
    return 0;
}

SDL_RWops* SDL_RWFromFile(const char* file, const char* mode)
{
    std::FILE* const f = std::fopen(file, mode);
    if (!f) {
        std::snprintf(sdl_error, sizeof sdl_error, "Couldn't open %s", file);
        return nullptr;
    }
    auto rw = std::make_unique<SDL_RWops>();
    rw->seek = rw_seek;
    rw->read = rw_read;
    rw->write = rw_write;
    rw->close = rw_close;
    rw->hidden.unknown.data1 = f;
    return rw.release();
}

void SDL_SetError(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(sdl_error, sizeof sdl_error, fmt, args);
    va_end(args);
}

char* SDL_GetError() { return sdl_error; }

void SDL_ClearError() { sdl_error[0] = '\0'; }
}
