// Fuzzes what is slow to run: TrueType fonts and text, window sizes (each a new video
// mode), large canvases and their BMP files, mixed with the other canvas operations,
// with values from the odd corners of int, under AddressSanitizer and UBSan. Besides
// memory faults it checks the promises a beginner relies on: a refused move leaves the
// pen, a made canvas has the size asked for, the pen stays on the canvas, TrueType text
// moves the pen by its width. Drawing itself is checked pixel by pixel in draw_fuzz.cpp.
// Run with SDL_VIDEODRIVER=dummy: the library starts SDL before main.
#include "canvas_probe.hpp"
#include "scratch_dir.hpp"

#include <graphics.hpp>
#include <SDL.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>

using namespace genv;

namespace {

std::unique_ptr<scratch_dir> scratch;  // a temporary directory for saved files
bool trace = false;                    // GENV_FUZZ_TRACE set: each operation is listed on stderr

SDL_Surface* surf(const canvas& c) { return probe::surface_of(c); }
bool has_font(const canvas& c) { return probe::font_of(c) != nullptr; }

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok) fail(what);
}

bool pen_inside(const canvas& c)
{
    const SDL_Surface* s = surf(c);
    return s && c.x() >= 0 && c.y() >= 0 && c.x() < s->w && c.y() < s->h;
}

// Edge values first: a byte picks one of them or, past the table, any int.
const int edge_ints[] = {0,     1,       -1,      2,           -2,          7,       8,         16,     17,
                         100,   -100,    639,     640,         32767,       32768,   -32768,    -32769, 65535,
                         65536, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, 1 << 30, -(1 << 30)};

int any_int(FuzzedDataProvider& in)
{
    const auto pick = in.ConsumeIntegralInRange<unsigned>(0, std::size(edge_ints) + 2);
    if (pick < std::size(edge_ints)) return edge_ints[pick];
    if (pick == std::size(edge_ints)) return in.ConsumeIntegralInRange(-50, 700);
    return in.ConsumeIntegral<int>();
}

// Targets of move_to and line_to: unsigned, so 2^31 and beyond too.
unsigned any_target(FuzzedDataProvider& in)
{
    const unsigned edges[] = {0u, 1u, 5u, 99u, 639u, 640u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu};
    const auto pick = in.ConsumeIntegralInRange<unsigned>(0, std::size(edges) + 1);
    if (pick < std::size(edges)) return edges[pick];
    if (pick == std::size(edges)) return in.ConsumeIntegralInRange(0u, 700u);
    return in.ConsumeIntegral<unsigned>();
}

// A canvas size: small ones, wide ones and the values that must be refused.
unsigned any_size(FuzzedDataProvider& in)
{
    const unsigned edges[] = {0u,     1u,     2u,          3u,          8u,          17u,         100u,
                              640u,   3000u,  16383u,      16384u,      32767u,      32768u,      65535u,
                              65536u, 40000u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFBu, 0xFFFFFFFFu};
    const auto pick = in.ConsumeIntegralInRange<unsigned>(0, std::size(edges));
    if (pick < std::size(edges)) return edges[pick];
    return in.ConsumeIntegralInRange(0u, 50u);
}

// Keeps the memory of a size that can be made bounded; sizes past INT_MAX stay, as
// they are refused without memory.
void bound(unsigned& w, unsigned& h, unsigned long long most)
{
    if (w > INT_MAX || h > INT_MAX) return;
    if (static_cast<unsigned long long>(w) * h > most) h = static_cast<unsigned>(most / (w ? w : 1));
    if (static_cast<unsigned long long>(w) * h > most) w = static_cast<unsigned>(most);
}

std::string any_text(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return "Hello\nworld";
        case 1:
            return std::string("a\0b", 3);
        case 2:
            return "\xC5\x91\xFF\xFE\n\xE2\x82";
        default:
            return in.ConsumeRandomLengthString(64);
    }
}

// The window asked for 0 columns or rows gets SDL's current size for them instead,
// and the pen goes to the middle of that.
void check_open(canvas& c, unsigned w, unsigned h, bool made, bool window)
{
    const SDL_Surface* s = surf(c);
    check(made == (s != nullptr), "open's result says whether there are pixels");
    const bool sdl_default = window && (w == 0 || h == 0);
    if (s && sdl_default)
        check(c.x() == s->w / 2 && c.y() == s->h / 2, "the pen starts in the middle of the window opened");
    else
        check(c.x() == static_cast<int>(w / 2) && c.y() == static_cast<int>(h / 2), "open centres the pen");
    if (window && s) check(s == SDL_GetVideoSurface(), "the window's pixels are the display's");
    check(!s || (s->w <= 16383 && s->h <= 32767), "no canvas is larger than the limits");
    if (s && !sdl_default && (static_cast<unsigned>(s->w) != w || static_cast<unsigned>(s->h) != h)) {
        std::fprintf(stderr, "asked for %u x %u, got %d x %d\n", w, h, s->w, s->h);
        fail("open makes the size asked for");
    }
}

void one_op(FuzzedDataProvider& in, std::array<std::unique_ptr<canvas>, 3>& c)
{
    const auto slot = in.ConsumeIntegralInRange(0, 3);  // 3 is the window
    if (slot < 3 && !c[slot]) c[slot] = std::make_unique<canvas>();
    canvas& t = slot == 3 ? static_cast<canvas&>(gout) : *c[slot];
    const auto other = in.ConsumeIntegralInRange(0, 3);
    const canvas* src = other == 3 ? static_cast<const canvas*>(&gout) : c[other].get();

    const bool was_inside = pen_inside(t);
    const int old_x = t.x(), old_y = t.y();

    const int op = in.ConsumeIntegralInRange(0, 24);
    if (trace) {
        const SDL_Surface* s = surf(t);
        std::fprintf(stderr, "op %d on %d (%dx%d pen %d,%d) from %d\n", op, slot, s ? s->w : -1, s ? s->h : -1, t.x(),
                     t.y(), other);
    }
    // Making, copying and destroying give the canvas a new pen; the rest keep it on.
    const bool keeps_pen = op >= 5 && op != 16 && op != 17;
    switch (op) {
        case 0: {
            unsigned w = any_size(in), h = any_size(in);
            if (slot == 3) {
                // SDL gives a window asked for 0 columns or rows its current size there.
                if (w == 0 && h <= INT_MAX) h = std::min(h, 16u);
                if (h == 0 && w <= INT_MAX) w = std::min(w, 16u);
                bound(w, h, 1u << 20);
                // The window through a canvas& opens the window just the same.
                const bool made = in.ConsumeBool() ? gout.open(w, h, in.ConsumeBool()) : t.open(w, h);
                check_open(t, w, h, made, true);
            } else {
                bound(w, h, 1u << 22);
                check_open(t, w, h, t.open(w, h), false);
            }
            break;
        }
        case 1: {
            // canvas(int, int) takes the size as int: 2^31 arrives as INT_MIN.
            unsigned w = any_size(in), h = any_size(in);
            bound(w, h, 1u << 22);
            if (slot < 3) c[slot] = std::make_unique<canvas>(static_cast<int>(w), static_cast<int>(h));
            return;  // `t` is gone
        }
        case 2:
            if (slot < 3 && src) {
                auto copy = std::make_unique<canvas>(*src);
                const SDL_Surface* a = surf(*src);
                const SDL_Surface* b = surf(*copy);
                if (a && b) check(a->w == b->w && a->h == b->h, "a copy has the source's size");
                check(copy->x() == src->x() && copy->y() == src->y(), "a copy has the source's pen");
                c[slot] = std::move(copy);
            }
            return;
        case 3:
            if (slot < 3 && src) *c[slot] = *src;  // self-assignment included
            break;
        case 4:
            if (slot < 3) c[slot].reset();
            return;
        case 5:
            t.set_color(any_int(in), any_int(in), any_int(in));
            break;
        case 6:
            t.set_transparent(in.ConsumeBool());
            break;
        case 7: {
            const int dx = any_int(in), dy = any_int(in);
            if (t.move_point(dx, dy)) {
                check(pen_inside(t), "a move that succeeds ends on the canvas");
                check(static_cast<long long>(t.x()) == static_cast<long long>(old_x) + dx &&
                          static_cast<long long>(t.y()) == static_cast<long long>(old_y) + dy,
                      "a move goes exactly by its vector");
            } else {
                check(t.x() == old_x && t.y() == old_y, "a refused move leaves the pen");
            }
            break;
        }
        case 8:
            t << dot;
            break;
        case 9:
            t.draw_line(any_int(in), any_int(in));
            break;
        case 10: {
            const int dx = any_int(in), dy = any_int(in);
            t.draw_box(dx, dy);
            const bool stayed = t.x() == old_x && t.y() == old_y;
            const bool moved = static_cast<long long>(t.x()) == static_cast<long long>(old_x) + dx &&
                               static_cast<long long>(t.y()) == static_cast<long long>(old_y) + dy;
            check(stayed || moved, "a box is drawn whole or not at all");
            break;
        }
        case 11:
            t << line(any_int(in), any_int(in));
            break;
        case 12:
            t << box(any_int(in), any_int(in));
            break;
        case 13:
            t << move_to(any_target(in), any_target(in));
            break;
        case 14:
            t << line_to(any_target(in), any_target(in));
            break;
        case 15:
            t << color(any_int(in), any_int(in), any_int(in)) << text(any_text(in));
            break;
        case 16: {
            // Sizes that open stay moderate: a glyph thousands of points high is memory,
            // not a fault. Sizes past the tallest canvas are refused.
            const int sizes[] = {-5, -1, 0, 1, 8, 12, 16, 40, 120, 32768, 40000, 1 << 25, INT_MAX};
            const int size = sizes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(sizes) - 1)];
            const bool got = t.load_font(DEJAVU_FONT, size, in.ConsumeBool());
            check(got == has_font(t), "load_font's result says whether there is a font");
            if (size > 32767) check(!got, "a font taller than any canvas is refused");
            break;
        }
        case 17: {
            const char* const bad[] = {"/nonexistent/font.ttf", "/usr/share/fonts", "", "/etc/hostname"};
            const bool got = t.load_font(bad[in.ConsumeIntegralInRange(0, 3)], in.ConsumeIntegralInRange(-2, 30));
            check(!got && !has_font(t), "a font that cannot be opened leaves no font");
            break;
        }
        case 18: {
            // Any int for each field, with -1 (the default) among the edge values.
            const int x = any_int(in), y = any_int(in), w = any_int(in), h = any_int(in);
            const int tx = any_int(in), ty = any_int(in);
            if (src) {
                const int sx = src->x(), sy = src->y();
                t.blitfrom(*src, x, y, w, h, tx, ty);
                check(src->x() == sx && src->y() == sy, "blitfrom leaves the source's pen");
                check(t.x() == old_x && t.y() == old_y, "blitfrom leaves the pen");
            }
            break;
        }
        case 19:
            if (src) t.blitfrom(*src);
            break;
        case 20: {
            const int w = t.twidth(any_text(in));
            check(w >= 0, "a width is never negative");
            (void)t.cascent();
            (void)t.cdescent();
            break;
        }
        case 21:
            t << refresh;
            break;
        case 22: {
            const char* const names[] = {"/out.bmp", "/missing/out.bmp", "", "/out.bmp/under"};
            const std::string file = scratch->path() + names[in.ConsumeIntegralInRange(0, 3)];
            const bool saved = t.save(file);
            struct stat st {};
            if (saved) check(stat(file.c_str(), &st) == 0 && st.st_size >= 54, "a saved file holds a BMP");
            if (!surf(t)) check(!saved, "nothing to save is not a success");
            break;
        }
        case 23: {
            // Past 16383 pixels SDL_ttf renders no image: the text is drawn in pieces.
            const std::string wide(in.ConsumeIntegralInRange<std::size_t>(0, 2000), 'W');
            const int w = t.twidth(wide);
            t << text(wide);
            if (has_font(t) && was_inside && !wide.empty())
                check(t.x() == static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(old_x) + w)),
                      "TrueType text moves the pen by its width");
            break;
        }
        default:
            t << move_to(any_target(in), any_target(in)) << line(any_int(in), any_int(in)) << box(3, 3);
            break;
    }

    // The pen leaves the canvas only by TrueType text, never by a primitive or a move.
    if (keeps_pen && was_inside && !has_font(t)) check(pen_inside(t), "the pen stays on the canvas");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch = std::make_unique<scratch_dir>("genv-fuzz");
    if (!scratch->made()) return 1;
    trace = std::getenv("GENV_FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // The window outlives each input: start it afresh so that an input replays alone.
    gout.load_font("");
    gout.set_color(255, 255, 255);
    gout.set_transparent(false);
    gout.open(64, 48);
    std::array<std::unique_ptr<canvas>, 3> c;
    for (int n = 0; n < 64 && in.remaining_bytes() > 0; ++n) one_op(in, c);
    return 0;
}
