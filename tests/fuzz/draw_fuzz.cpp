// Fuzzes drawing against a small reference model: each input is a program of canvas
// operations on small canvases (and narrow or flat ones up to the largest size a canvas
// may have), run under AddressSanitizer and UBSan. After every step the pen, the
// pixels and each canvas's size must be what the model says: boxes whole or not at
// all, lines stopped at the edge, copies cut at both edges, refused moves left alone,
// saved files holding the pixels. Input events are pushed and read back as well.
// Run with SDL_VIDEODRIVER=dummy: the library starts SDL before main.
#include "bmp.hpp"
#include "canvas_probe.hpp"

#include <graphics.hpp>
#include <SDL.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace genv;

namespace {

// The most columns and rows a canvas may have.
constexpr unsigned most_cols = 16383, most_rows = 32767;
bool makeable(unsigned w, unsigned h) { return w <= most_cols && h <= most_rows; }
// The window stays open at this size; each input starts it black.
constexpr int win_w = 24, win_h = 16;
// Canvases up to this many pixels are compared after every step, larger ones once at
// the end of the input.
constexpr long long compare_often = 1024;

// The harness's own loops over pixels get no coverage feedback: they would cost most
// of the time and teach the fuzzer nothing about the library.
#define GENV_NO_COVERAGE __attribute__((no_sanitize("coverage")))

std::string scratch;  // a folder in memory for saved files
bool trace = false;   // GENV_FUZZ_TRACE set: each operation is listed on stderr
int pagemap = -1;     // /proc/self/pagemap, which tells the pages never written

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "broken promise: %s\n", what.c_str());
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok) fail(what);
}

// Pixel memory for the model, filled and copied in plain loops without coverage
// feedback (the standard containers' own loops would be instrumented). It keeps its
// memory for the next canvas: fresh large blocks would cost a page fault each page.
class pixel_buffer {
public:
    // Room for the largest canvas the harness makes from the start: memory taken
    // during a run looks like a leak to the fuzzer, which then checks at length.
    pixel_buffer() { reserve(32768); }
    pixel_buffer(const pixel_buffer& o) { *this = o; }
    GENV_NO_COVERAGE pixel_buffer& operator=(const pixel_buffer& o)
    {
        if (this == &o) return *this;
        reserve(o.n);
        n = o.n;
        if (n) std::memcpy(p.get(), o.p.get(), n * sizeof(std::uint32_t));
        return *this;
    }

    GENV_NO_COVERAGE void zero(std::size_t count)
    {
        reserve(count);
        n = count;
        if (n) std::memset(p.get(), 0, n * sizeof(std::uint32_t));
    }
    std::uint32_t* data() { return p.get(); }
    const std::uint32_t* data() const { return p.get(); }

private:
    void reserve(std::size_t count)
    {
        if (count <= cap) return;
        p = std::make_unique<std::uint32_t[]>(count);
        cap = count;
    }

    std::unique_ptr<std::uint32_t[]> p;
    std::size_t n = 0, cap = 0;
};

// What a canvas should hold, worked out here apart from the library.
struct model {
    bool has = false;  // has pixels
    int w = 0, h = 0;
    int pen_x = 0, pen_y = 0;
    std::uint32_t color = 0xFFFFFF;
    bool transparent = false;
    bool keyed = false;  // copied once while transparent: black stays left out
    pixel_buffer px;

    // A new empty canvas: no pixels, the pen at (0, 0), white, not transparent.
    void reset()
    {
        has = transparent = keyed = false;
        w = h = pen_x = pen_y = 0;
        color = 0xFFFFFF;
        px.zero(0);
    }

    bool inside(long long x, long long y) const { return has && x >= 0 && y >= 0 && x < w && y < h; }
    std::uint32_t& at(long long x, long long y) { return px.data()[y * w + x]; }
    std::uint32_t at(long long x, long long y) const { return px.data()[y * w + x]; }

    void open(unsigned nw, unsigned nh)
    {
        has = makeable(nw, nh);
        w = has ? static_cast<int>(nw) : 0;
        h = has ? static_cast<int>(nh) : 0;
        px.zero(static_cast<std::size_t>(w) * h);
        keyed = false;
        pen_x = static_cast<int>(nw / 2);
        pen_y = static_cast<int>(nh / 2);
    }

    bool move(long long dx, long long dy)
    {
        if (!inside(pen_x + dx, pen_y + dy)) return false;
        pen_x = static_cast<int>(pen_x + dx);
        pen_y = static_cast<int>(pen_y + dy);
        return true;
    }

    void dot()
    {
        if (inside(pen_x, pen_y)) at(pen_x, pen_y) = color;
    }

    // Step by step: the minor axis moves when the sum of inc reaches count; the line
    // ends at its first point off the canvas.
    GENV_NO_COVERAGE void line(long long dx, long long dy)
    {
        if (!inside(pen_x, pen_y)) return;
        const long long ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
        const bool x_major = ax >= ay;
        const long long count = x_major ? ax : ay, inc = x_major ? ay : ax;
        at(pen_x, pen_y) = color;
        long long acc = 0;
        for (long long k = 0; k < count; ++k) {
            acc += inc;
            const bool diag = acc >= count;
            const long long cx = pen_x + (x_major || diag ? sx : 0);
            const long long cy = pen_y + (!x_major || diag ? sy : 0);
            if (!inside(cx, cy)) return;
            pen_x = static_cast<int>(cx);
            pen_y = static_cast<int>(cy);
            at(pen_x, pen_y) = color;
            if (diag) acc -= count;
        }
    }

    GENV_NO_COVERAGE void box(long long dx, long long dy)
    {
        if (!inside(pen_x, pen_y) || !inside(pen_x + dx, pen_y + dy)) return;
        const long long x0 = std::min<long long>(pen_x, pen_x + dx), x1 = std::max<long long>(pen_x, pen_x + dx);
        const long long y0 = std::min<long long>(pen_y, pen_y + dy), y1 = std::max<long long>(pen_y, pen_y + dy);
        for (long long y = y0; y <= y1; ++y)
            for (long long x = x0; x <= x1; ++x) at(x, y) = color;
        pen_x = static_cast<int>(pen_x + dx);
        pen_y = static_cast<int>(pen_y + dy);
    }

    // Every pixel of the source box that lies on the source lands at its own offset
    // from (tx, ty), if that is on this canvas; black stays out when `keyed`.
    GENV_NO_COVERAGE void copy_from(const model& src, long long x, long long y, long long cw, long long ch,
                                    long long tx, long long ty, bool keyed)
    {
        if (!has || !src.has) return;
        // Source columns that are in the box, on the source and land on this canvas.
        const long long x0 = std::max({0LL, x, x - tx});
        const long long x1 = std::min({static_cast<long long>(src.w), x + std::max(0LL, cw), x - tx + w});
        const long long y0 = std::max({0LL, y, y - ty});
        const long long y1 = std::min({static_cast<long long>(src.h), y + std::max(0LL, ch), y - ty + h});
        for (long long sy = y0; sy < y1; ++sy) {
            const std::uint32_t* const from = src.px.data() + sy * src.w;
            std::uint32_t* const to = px.data();
            const long long shift = (ty + (sy - y)) * w + (tx - x);  // from source column to index here
            for (long long sx = x0; sx < x1; ++sx)
                if (!(keyed && from[sx] == 0)) to[shift + sx] = from[sx];
        }
    }
};

int sgn(long long v) { return (v > 0) - (v < 0); }

int saturate(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

SDL_Surface* surf(const canvas& c) { return probe::surface_of(c); }

// Row y of the canvas's pixels.
const std::uint32_t* lib_row(SDL_Surface* s, int y)
{
    return reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) +
                                                  static_cast<std::ptrdiff_t>(y) * s->pitch);
}

// Rows y0 to y1 (not included), columns x0 to x1 (not included), in runs of pixels that
// lie back to back both on the canvas and in the model: run(canvas's, index in the
// model, bytes) for each, until it says false. Whole rows without gaps are one run: on a
// canvas one pixel wide, a call a row would cost more than all the rest of the input.
template <class Run>
GENV_NO_COVERAGE bool each_run(SDL_Surface* s, const model& m, int y0, int y1, int x0, int x1, Run run)
{
    if (y0 >= y1 || x0 >= x1) return true;
    const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * sizeof(std::uint32_t);
    const std::size_t at = static_cast<std::size_t>(y0) * m.w + x0;
    if (x1 - x0 == m.w && static_cast<std::size_t>(s->pitch) == bytes)
        return run(lib_row(s, y0), at, bytes * static_cast<std::size_t>(y1 - y0));
    for (int y = y0; y < y1; ++y)
        if (!run(lib_row(s, y) + x0, at + static_cast<std::size_t>(y - y0) * m.w, bytes)) return false;
    return true;
}

// Whether that part of the canvas holds the model's pixels.
bool same(SDL_Surface* s, const model& m, int y0, int y1, int x0, int x1)
{
    return each_run(s, m, y0, y1, x0, x1, [&](const std::uint32_t* lib, std::size_t at, std::size_t bytes) {
        return std::memcmp(lib, m.px.data() + at, bytes) == 0;
    });
}

// Whether n bytes are all zero.
GENV_NO_COVERAGE bool zero_bytes(const std::uint8_t* p, std::size_t n)
{
    static const std::uint8_t zeros[4096] = {};
    for (std::size_t k = 0; k < n; k += sizeof zeros)
        if (std::memcmp(p + k, zeros, std::min(n - k, sizeof zeros)) != 0) return false;
    return true;
}

// Whether all the canvas's pixels are the model's, not reading the pages the library
// never wrote. A large canvas's pixels come fresh from the system, zero, one page at a
// time as they are first touched, each at the cost of a fault, which on a virtual
// machine is dearer than the comparison: such a page (in /proc/self/pagemap neither
// present nor swapped out) reads as zero, so the model's pixels there are compared with
// zero instead. Small canvases, and any without the pagemap, are read whole.
GENV_NO_COVERAGE bool same_whole(SDL_Surface* s, const model& m)
{
    const std::size_t bytes = static_cast<std::size_t>(m.w) * m.h * sizeof(std::uint32_t);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(s->pixels);
    const std::uintptr_t first = begin / page, pages = bytes == 0 ? 0 : (begin + bytes - 1) / page - first + 1;
    std::uint64_t entry[64];  // a page each: bit 63 present, 62 swapped out
    if (static_cast<long long>(m.w) * m.h <= compare_often || pagemap < 0 || pages > std::size(entry) ||
        static_cast<std::size_t>(s->pitch) * m.h != bytes ||
        pread(pagemap, entry, pages * sizeof entry[0], static_cast<off_t>(first * sizeof entry[0])) !=
            static_cast<ssize_t>(pages * sizeof entry[0]))
        return same(s, m, 0, m.h, 0, m.w);
    const auto* const have = static_cast<const std::uint8_t*>(s->pixels);
    const auto* const want = reinterpret_cast<const std::uint8_t*>(m.px.data());
    for (std::uintptr_t i = 0; i < pages; ++i) {
        const std::uintptr_t from = std::max(begin, (first + i) * page) - begin;
        const std::uintptr_t to = std::min(begin + bytes, (first + i + 1) * page) - begin;
        const bool never_written = entry[i] >> 62 == 0;
        if (never_written ? !zero_bytes(want + from, to - from) : std::memcmp(have + from, want + from, to - from) != 0)
            return false;
    }
    return true;
}

// Where the canvas's pixels differ from the model's first, row by row; -1 when nowhere.
GENV_NO_COVERAGE long long first_difference(SDL_Surface* s, const model& m)
{
    if (same_whole(s, m)) return -1;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (lib_row(s, y)[x] != m.at(x, y)) return static_cast<long long>(y) * m.w + x;
    return -1;
}

// The canvas and its model agree on size, pen and, when asked, every pixel.
void agree(const canvas& c, const model& m, bool pixels, const char* after)
{
    SDL_Surface* const s = surf(c);
    if ((s != nullptr) != m.has) fail(std::string("whether there are pixels, after ") + after);
    if (c.x() != m.pen_x || c.y() != m.pen_y) {
        std::fprintf(stderr, "pen at (%d, %d), the model says (%d, %d)\n", c.x(), c.y(), m.pen_x, m.pen_y);
        fail(std::string("the pen, after ") + after);
    }
    if (!s) return;
    if (s->w != m.w || s->h != m.h) fail(std::string("the size, after ") + after);
    if (!pixels) return;
    const long long at = first_difference(s, m);
    if (at < 0) return;
    const int x = static_cast<int>(at % m.w), y = static_cast<int>(at / m.w);
    std::fprintf(stderr, "pixel (%d, %d) of %d x %d is %08X, the model says %08X\n", x, y, m.w, m.h, lib_row(s, y)[x],
                 m.at(x, y));
    fail(std::string("the pixels, after ") + after);
}

// A coordinate or vector: edge values of int, small ones, or one that reaches just
// to, or just past, an edge of the canvas from the pen.
int any_value(FuzzedDataProvider& in, int pen, int size)
{
    static const int edges[] = {0,      1,      -1,      2,          -2,          32767,      32768,
                                -32768, -32769, 65535,   65536,      -65534,      INT_MAX,    INT_MIN,
                                16383,  16384,  1 << 30, -(1 << 30), INT_MAX - 1, INT_MIN + 1};
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return edges[in.ConsumeIntegralInRange<std::size_t>(0, std::size(edges) - 1)];
        case 1:
            return in.ConsumeIntegralInRange(-40, 40);
        case 2: {
            const long long targets[] = {0, size - 1LL, size, -1};
            const long long t = targets[in.ConsumeIntegralInRange(0, 3)];
            return saturate(t - pen + in.ConsumeIntegralInRange(-1, 1));
        }
        default:
            return in.ConsumeIntegral<int>();
    }
}

// A target for move_to and line_to, which take unsigned values.
unsigned any_target(FuzzedDataProvider& in, int size)
{
    const unsigned edges[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 65535u, 65536u};
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            return edges[in.ConsumeIntegralInRange<std::size_t>(0, std::size(edges) - 1)];
        case 1:
            return static_cast<unsigned>(std::max(0, size + in.ConsumeIntegralInRange(-2, 1)));
        default:
            return in.ConsumeIntegralInRange(0u, 50u);
    }
}

// A canvas size: small, or at and past the limits with the other side kept at one or
// two, so that the largest canvases stay under 128 KiB. Even so the sanitizer's
// allocator, with its guard bytes added, maps each of them afresh from the system, page
// by page as they are touched: one costs more than all the small canvases of an input.
void any_size(FuzzedDataProvider& in, unsigned& w, unsigned& h)
{
    const unsigned big[] = {most_cols, most_cols + 1, most_rows,   most_rows + 1, 65535u,
                            65536u,    0x7FFFFFFFu,   0x80000000u, 0xFFFFFFFFu};
    const auto side = [&] {
        if (in.ConsumeIntegralInRange(0, 31) == 0)
            return big[in.ConsumeIntegralInRange<std::size_t>(0, std::size(big) - 1)];
        return in.ConsumeIntegralInRange(0u, 32u);
    };
    w = side();
    h = side();
    if (w > 32 && h > 2) h = std::min(h, 2u);
    if (h > 32 && w > 1) w = std::min(w, 1u);
}

std::string any_text(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return "Hi\nyou";
        case 1:
            return std::string("a\0b\n\n\xF5", 6);
        case 2:
            return std::string(in.ConsumeIntegralInRange<std::size_t>(0, 8), 'W');
        default:
            return in.ConsumeRandomLengthString(24);
    }
}

// Built-in text writes only from the pen's column rightwards and from 13 rows above
// the pen downwards, and leaves the pen on the canvas. Its glyphs are taken over into
// the model from the canvas.
GENV_NO_COVERAGE void text_step(canvas& t, model& m, const std::string& s)
{
    const int x0 = std::max(0, m.pen_x), y0 = std::max(0, m.pen_y - 13);
    t.draw_text(s);
    SDL_Surface* const surface = surf(t);
    if (!surface) {
        check(t.x() == m.pen_x && t.y() == m.pen_y, "text on a canvas without pixels leaves the pen");
        return;
    }
    check(m.inside(t.x(), t.y()) || (t.x() == m.pen_x && t.y() == m.pen_y), "built-in text leaves the pen inside");
    // Left of the pen's column, and above the tallest letter, nothing changes.
    const int left = std::min(x0, m.w), top = std::min(y0, m.h);
    if (!same(surface, m, 0, top, 0, m.w) || !same(surface, m, top, m.h, 0, left))
        fail("built-in text wrote left of the pen or high above it");
    each_run(surface, m, top, m.h, left, m.w, [&](const std::uint32_t* lib, std::size_t at, std::size_t bytes) {
        std::memcpy(m.px.data() + at, lib, bytes);
        return true;
    });
    m.pen_x = t.x();
    m.pen_y = t.y();
}

// A saved file holds the canvas's pixels.
GENV_NO_COVERAGE void save_step(const canvas& t, const model& m)
{
    const std::string file = scratch + "/out.bmp";
    const bool saved = t.save(file);
    if (!m.has) {
        check(!saved, "nothing to save is not a success");
        return;
    }
    if (m.w == 0 || m.h == 0 || static_cast<long long>(m.w) * m.h > compare_often) return;
    check(saved, "a canvas with pixels is saved");
    const bmp back(file);
    check(back.loaded() && back.w() == m.w && back.h() == m.h, "the saved file has the canvas's size");
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (back.at(x, y) != (m.at(x, y) & 0xFFFFFF)) fail("the saved file holds the canvas's pixels");
    std::remove(file.c_str());
}

// Key events pushed with what they must give on a press and on a release (which types
// no character): a code, or 0 for a key that is skipped.
struct key_case {
    SDLKey sym;
    Uint16 unicode;
    bool num_lock;
    int press, release;
};
const key_case key_cases[] = {
    {SDLK_a, 'a', false, 'a', 0},
    {SDLK_PAUSE, 0, false, 0, 0},
    {SDLK_UP, 0, false, key_up, key_up},
    {SDLK_DELETE, 127, false, key_delete, key_delete},
    {SDLK_LSHIFT, 0, true, key_lshift, key_lshift},
    {SDLK_a, 0x151, false, 0xF5, 0},
    {SDLK_a, 0x416, false, 0x416, 0},
    {SDLK_KP8, 0, false, key_up, key_up},
    {SDLK_KP8, '8', true, '8', 0},
    {SDLK_KP_PERIOD, 0, false, key_delete, key_delete},
    {SDLK_KP5, 0, false, 0, 0},
    {SDLK_F15, 0, false, key_f15, key_f15},
};

// Pushes a few events and reads back the ones the library reports, each with only its
// own fields set.
void events_step(FuzzedDataProvider& in)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    std::vector<event> want;
    const int n = in.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < n; ++i) {
        SDL_Event p{};
        event w{0, 0, 0, 0, 0, 0};
        switch (in.ConsumeIntegralInRange(0, 4)) {
            case 0:
            case 1: {
                const key_case& k = key_cases[in.ConsumeIntegralInRange<std::size_t>(0, std::size(key_cases) - 1)];
                const bool up = in.ConsumeBool();
                p.type = up ? SDL_KEYUP : SDL_KEYDOWN;
                p.key.type = p.type;
                p.key.state = up ? SDL_RELEASED : SDL_PRESSED;
                p.key.keysym.sym = k.sym;
                p.key.keysym.unicode = up ? 0 : k.unicode;  // SDL types characters on presses only
                p.key.keysym.mod = k.num_lock ? KMOD_NUM : KMOD_NONE;
                const int code = up ? k.release : k.press;
                if (code == 0) break;
                w.type = ev_key;
                w.keycode = up ? -code : code;
                break;
            }
            case 2:
                p.type = SDL_MOUSEMOTION;
                p.motion.type = p.type;
                p.motion.x = in.ConsumeIntegral<Uint16>();
                p.motion.y = in.ConsumeIntegral<Uint16>();
                w = {0, p.motion.x, p.motion.y, 0, 0, ev_mouse};
                break;
            case 3: {
                const bool up = in.ConsumeBool();
                p.type = up ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
                p.button.type = p.type;
                p.button.state = up ? SDL_RELEASED : SDL_PRESSED;
                p.button.button = in.ConsumeIntegralInRange<Uint8>(1, 5);
                p.button.x = in.ConsumeIntegral<Uint16>();
                p.button.y = in.ConsumeIntegral<Uint16>();
                w = {0, p.button.x, p.button.y, up ? -p.button.button : p.button.button, 0, ev_mouse};
                break;
            }
            default:
                if (in.ConsumeBool()) {
                    p.type = SDL_USEREVENT;
                    p.user.type = p.type;
                    p.user.code = in.ConsumeIntegral<int>();
                    w = {0, 0, 0, 0, p.user.code, ev_timer};
                } else {
                    p.type = SDL_VIDEOEXPOSE;  // never reported
                }
                break;
        }
        check(SDL_PushEvent(&p) == 0, "the queue takes a few events");
        if (w.type != 0) want.push_back(w);
    }
    for (const event& w : want) {
        event got{7, 7, 7, 7, 7, 7};
        const void* const going = gin >> got;
        check(going != nullptr, "input goes on");
        if (got.keycode != w.keycode || got.pos_x != w.pos_x || got.pos_y != w.pos_y || got.button != w.button ||
            got.time != w.time || got.type != w.type) {
            std::fprintf(stderr, "read {%d %d %d %d %d %d}, want {%d %d %d %d %d %d}\n", got.keycode, got.pos_x,
                         got.pos_y, got.button, got.time, got.type, w.keycode, w.pos_x, w.pos_y, w.button, w.time,
                         w.type);
            fail("an event read back");
        }
    }
}

struct slots {
    std::array<std::unique_ptr<canvas>, 3> c;
    std::array<model, 4> m;  // 3 is the window
    model twin;              // a canvas copied onto itself copies from this picture of it
    int big_left = 1;        // canvases past compare_often pixels this input may still make

    // false: a canvas of this many pixels would be one large canvas too many.
    bool afford(long long pixels)
    {
        if (pixels <= compare_often) return true;
        if (big_left == 0) return false;
        --big_left;
        return true;
    }

    canvas* get(int i) { return i == 3 ? static_cast<canvas*>(&gout) : c[i].get(); }
    canvas& make(int i)
    {
        if (i < 3 && !c[i]) {
            c[i] = std::make_unique<canvas>();
            m[i].reset();
        }
        return *get(i);
    }
    // Every canvas gone, the models' memory kept.
    void clear()
    {
        for (int i = 0; i < 3; ++i) {
            c[i].reset();
            m[i].reset();
        }
        big_left = 1;
    }
    long long pixels(int i) const { return static_cast<long long>(m[i].w) * m[i].h; }
};

// What one operation works on: the canvas in `slot` (3 is the window) and its model, and
// the canvas in `other`, which copies read (`src`, null when that slot holds none).
struct step {
    FuzzedDataProvider& in;
    slots& s;
    const int slot, other;
    canvas& t;  // gone once an operation replaces or destroys the canvas in `slot`
    model& m;
    const canvas* const src;

    model& from() { return s.m[other]; }
};

void open_op(step& a)
{
    if (a.slot == 3) return;  // the window is opened by the other harness
    unsigned w = 0, h = 0;
    any_size(a.in, w, h);
    if (makeable(w, h) && !a.s.afford(static_cast<long long>(w) * h)) return;
    check(a.t.open(w, h) == makeable(w, h), "open says whether the size can be made");
    a.m.open(w, h);
}

void make_op(step& a)
{
    if (a.slot == 3) return;
    unsigned w = 0, h = 0;
    any_size(a.in, w, h);
    if (makeable(w, h) && !a.s.afford(static_cast<long long>(w) * h)) return;
    a.s.c[a.slot] = std::make_unique<canvas>(static_cast<int>(w), static_cast<int>(h));
    a.m.reset();
    a.m.open(w, h);
}

void copy_op(step& a)
{
    if (a.slot == 3 || !a.src || !a.s.afford(a.s.pixels(a.other))) return;
    a.s.c[a.slot] = std::make_unique<canvas>(*a.src);
    a.m = a.from();
    a.m.keyed = false;
}

// Assigned from the other canvas itself or from a temporary copy of it.
void assign(step& a, bool temporary)
{
    if (!a.src || !a.s.afford(a.s.pixels(a.other))) return;
    if (temporary)
        a.t = canvas(*a.src);
    else
        a.t = *a.src;  // the window through a canvas&, and self-assignment, included
    if (a.slot == a.other) return;
    const model& from = a.from();
    if (a.slot == 3) {
        // The window keeps its size: black, the source's pixels from its corner, the
        // source's pen if the window has that pixel.
        a.m.px.zero(static_cast<std::size_t>(a.m.w) * a.m.h);
        a.m.copy_from(from, 0, 0, from.w, from.h, 0, 0, false);
        if (from.has && a.m.inside(from.pen_x, from.pen_y)) {
            a.m.pen_x = from.pen_x;
            a.m.pen_y = from.pen_y;
        }
        a.m.color = from.color;
        a.m.transparent = from.transparent;
    } else {
        a.m = from;
        a.m.keyed = false;
    }
}

void destroy_op(step& a)
{
    if (a.slot == 3) return;
    a.s.c[a.slot].reset();
    a.m.reset();
}

void set_color_op(step& a)
{
    const int r = a.in.ConsumeIntegral<int>(), g = a.in.ConsumeIntegral<int>(), b = a.in.ConsumeIntegral<int>();
    a.t.set_color(r, g, b);
    a.m.color = (static_cast<std::uint32_t>(r) & 0xFF) << 16 | (static_cast<std::uint32_t>(g) & 0xFF) << 8 |
                (static_cast<std::uint32_t>(b) & 0xFF);
}

void set_transparent_op(step& a)
{
    const bool on = a.in.ConsumeBool();
    a.t.set_transparent(on);
    a.m.transparent = on;
}

void move_point_op(step& a)
{
    const int dx = any_value(a.in, a.m.pen_x, a.m.w), dy = any_value(a.in, a.m.pen_y, a.m.h);
    check(a.t.move_point(dx, dy) == a.m.move(dx, dy), "move_point says whether the pen moved");
}

void dot_op(step& a)
{
    a.t << dot;
    a.m.dot();
}

void draw_line_op(step& a)
{
    const int dx = any_value(a.in, a.m.pen_x, a.m.w), dy = any_value(a.in, a.m.pen_y, a.m.h);
    a.t.draw_line(dx, dy);
    a.m.line(dx, dy);
}

void draw_box_op(step& a)
{
    const int dx = any_value(a.in, a.m.pen_x, a.m.w), dy = any_value(a.in, a.m.pen_y, a.m.h);
    a.t.draw_box(dx, dy);
    a.m.box(dx, dy);
}

// The stream's line and box count pixels: the vector is made one shorter on each axis.
void line_or_box_op(step& a)
{
    const int x = any_value(a.in, a.m.pen_x, a.m.w), y = any_value(a.in, a.m.pen_y, a.m.h);
    const bool is_box = a.in.ConsumeBool();
    if (is_box)
        a.t << box(x, y);
    else
        a.t << line(x, y);
    if (x == 0 && y == 0) return;
    const long long dx = static_cast<long long>(x) - sgn(x), dy = static_cast<long long>(y) - sgn(y);
    if (is_box)
        a.m.box(dx, dy);
    else
        a.m.line(dx, dy);
}

// The vector from the pen to a target of move_to or line_to, read as int.
long long toward(unsigned target, int pen) { return saturate(static_cast<long long>(static_cast<int>(target)) - pen); }

void move_to_op(step& a)
{
    const unsigned x = any_target(a.in, a.m.w), y = any_target(a.in, a.m.h);
    a.t << move_to(x, y);
    a.m.move(toward(x, a.m.pen_x), toward(y, a.m.pen_y));
}

void line_to_op(step& a)
{
    const unsigned x = any_target(a.in, a.m.w), y = any_target(a.in, a.m.h);
    a.t << line_to(x, y);
    a.m.line(toward(x, a.m.pen_x), toward(y, a.m.pen_y));
}

void draw_text_op(step& a) { text_step(a.t, a.m, any_text(a.in)); }

// A box of the other canvas copied here, or the whole of it to the corner (-1s and 0s).
void blit(step& a, bool whole)
{
    if (!a.src) return;
    model& from = a.from();
    int x = -1, y = -1, w = -1, h = -1, tx = 0, ty = 0;
    if (!whole) {
        x = any_value(a.in, 0, from.w);
        y = any_value(a.in, 0, from.h);
        w = any_value(a.in, 0, from.w);
        h = any_value(a.in, 0, from.h);
        tx = any_value(a.in, 0, a.m.w);
        ty = any_value(a.in, 0, a.m.h);
    }
    const int sx = a.src->x(), sy = a.src->y();
    a.t.blitfrom(*a.src, x, y, w, h, tx, ty);
    check(a.src->x() == sx && a.src->y() == sy, "blitfrom leaves the source's pen");
    if (from.has && a.m.has && from.transparent) from.keyed = true;
    if (a.slot == a.other) a.s.twin = from;
    const model& before = a.slot == a.other ? a.s.twin : from;
    a.m.copy_from(before, x == -1 ? 0 : x, y == -1 ? 0 : y, w == -1 ? from.w : w, h == -1 ? from.h : h, tx, ty,
                  before.keyed);
}

void save_op(step& a) { save_step(a.t, a.m); }

void refresh_op(step& a) { a.t << refresh; }

void twidth_op(step& a)
{
    const std::string str = any_text(a.in);
    std::size_t longest = 0, run = 0;
    for (const char ch : str) {
        run = ch == '\n' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    check(a.t.twidth(str) == static_cast<int>(longest) * 8, "built-in text is 8 pixels a byte wide");
}

void events_op(step& a) { events_step(a.in); }

// Manipulators chained in one statement.
void chain_op(step& a)
{
    const unsigned x = any_target(a.in, a.m.w), y = any_target(a.in, a.m.h);
    const int lx = any_value(a.in, a.m.pen_x, a.m.w), ly = any_value(a.in, a.m.pen_y, a.m.h);
    a.t << move_to(x, y) << line(lx, ly) << box(3, 3);
    a.m.move(toward(x, a.m.pen_x), toward(y, a.m.pen_y));
    if (lx != 0 || ly != 0) a.m.line(static_cast<long long>(lx) - sgn(lx), static_cast<long long>(ly) - sgn(ly));
    a.m.box(2, 2);
}

// The operations a program is made of, picked by their place in this table: the seed
// corpus depends on that order and on the number of rows, so rows are only ever added
// by also renewing the corpus. After each one the canvas in its slot is checked against
// its model.
struct operation {
    const char* name;  // as GENV_FUZZ_TRACE lists it
    void (*run)(step&);
};
const operation op_tbl[] = {
    {"open", open_op},
    {"make", make_op},
    {"copy", copy_op},
    {"assign", [](step& a) { assign(a, false); }},
    {"assign_temporary", [](step& a) { assign(a, true); }},
    {"destroy", destroy_op},
    {"set_color", set_color_op},
    {"set_transparent", set_transparent_op},
    {"move_point", move_point_op},
    {"dot", dot_op},
    {"draw_line", draw_line_op},
    {"draw_box", draw_box_op},
    {"line_or_box", line_or_box_op},
    {"move_to", move_to_op},
    {"line_to", line_to_op},
    {"draw_text", draw_text_op},
    {"blitfrom", [](step& a) { blit(a, false); }},
    {"blitfrom_whole", [](step& a) { blit(a, true); }},
    {"save", save_op},
    {"refresh", refresh_op},
    {"twidth", twidth_op},
    {"events", events_op},
    // Twice: the corpus was made when this operation had two numbers.
    {"chain", chain_op},
    {"chain", chain_op},
};
static_assert(std::size(op_tbl) == 24, "the seed corpus picks operations by their number");

void one_op(FuzzedDataProvider& in, slots& s)
{
    const int slot = in.ConsumeIntegralInRange(0, 3);
    canvas& t = s.make(slot);
    const int other = in.ConsumeIntegralInRange(0, 3);
    step a{in, s, slot, other, t, s.m[slot], s.get(other)};
    const operation& op = op_tbl[in.ConsumeIntegralInRange<std::size_t>(0, std::size(op_tbl) - 1)];
    if (trace)
        std::fprintf(stderr, "%s on %d (%dx%d pen %d,%d) from %d\n", op.name, slot, a.m.w, a.m.h, a.m.pen_x, a.m.pen_y,
                     other);
    op.run(a);
    if (const canvas* const now = s.get(slot)) agree(*now, a.m, s.pixels(slot) <= compare_often, op.name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Saved files go to memory where it can be had.
    char dir_shm[] = "/dev/shm/genv-fuzz-XXXXXX";
    char dir_tmp[] = "/tmp/genv-fuzz-XXXXXX";
    const char* dir = mkdtemp(dir_shm);
    if (!dir) dir = mkdtemp(dir_tmp);
    if (!dir) return 1;
    scratch = dir;
    trace = std::getenv("GENV_FUZZ_TRACE") != nullptr;
    pagemap = open("/proc/self/pagemap", O_RDONLY);
    std::atexit([] {
        if (pagemap >= 0) close(pagemap);
        std::remove((scratch + "/out.bmp").c_str());
        rmdir(scratch.c_str());
    });
    if (!gout.open(win_w, win_h)) {
        std::fprintf(stderr, "no window: run with SDL_VIDEODRIVER=dummy\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // The window outlives each input: black, no key, white, pen in the middle, so that
    // an input replays alone.
    SDL_Surface* const win = surf(gout);
    check(win != nullptr && win->w == win_w && win->h == win_h, "the window is still open at its size");
    SDL_SetColorKey(win, 0, 0);
    SDL_FillRect(win, nullptr, 0);
    gout.set_color(255, 255, 255);
    gout.set_transparent(false);
    gout << move_to(win_w / 2, win_h / 2);
    static slots s;
    s.clear();
    s.m[3].reset();
    s.m[3].open(win_w, win_h);
    agree(gout, s.m[3], true, "starting");
    for (int n = 0; n < 48 && in.remaining_bytes() > 0; ++n) one_op(in, s);
    for (int i = 0; i < 4; ++i)
        if (const canvas* c = s.get(i)) agree(*c, s.m[i], true, "the whole input");
    // Freed within the run: what outlives it looks like a leak to the fuzzer.
    s.clear();
    return 0;
}
