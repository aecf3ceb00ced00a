// Benchmarks: genv's dots, lines, boxes, built-in text and the demo's picture, side by
// side with SDL_gfx and with plain store loops over the same pixel memory.
//
// Timing on a shared machine is noisy, so what counts are ratios taken in one run:
// every benchmark is repeated with the repetitions of all of them shuffled together
// (--benchmark_enable_random_interleaving), and each figure is the median of its
// repetitions. Run it through scripts/bench, which sets the flags and the dummy video
// driver that start-up needs without a display.
#include "canvas_probe.hpp"
#include "sector.hpp"

#include <graphics.hpp>

#include <SDL.h>
#include <SDL/SDL_gfxPrimitives.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace genv;

namespace {

const int CAPTION_LEN = 27;                  // bytes in the demo's caption
const std::uint32_t GFX_WHITE = 0xFFFFFFFF;  // SDL_gfx colours are 0xRRGGBBAA
const std::uint32_t GFX_BLACK = 0x000000FF;

std::uint32_t* row0(SDL_Surface* s) { return static_cast<std::uint32_t*>(s->pixels); }
std::ptrdiff_t pitch_words(SDL_Surface* s) { return s->pitch / 4; }

// The canvas all contenders draw on, so that all write the same memory; probe hands
// them its surface.
probe& shared_canvas()
{
    static probe c(XX, YY);
    return c;
}

struct point {
    int x, y;
};

// The demo's arc dots for a mouse column.
std::vector<point> arc_points(int pos_x)
{
    std::vector<point> pts;
    for_each_arc_dot(opening(pos_x), [&pts](float x, float y) {
        pts.push_back({static_cast<int>(x), static_cast<int>(y)});
    });
    return pts;
}

// Ends of a fan of long lines from the centre, in every octant.
std::vector<point> fan_ends()
{
    std::vector<point> ends;
    const int n = 64;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * (i + 0.5) / n;
        ends.push_back({static_cast<int>(320 + 230 * std::sin(t)), static_cast<int>(240 + 230 * std::cos(t))});
    }
    return ends;
}

// Word offsets of every pixel of the fan, for the plain store loop: the same pixels
// the line drawing writes, found here with the same truncating step rule.
std::vector<std::ptrdiff_t> fan_offsets(std::ptrdiff_t pw)
{
    std::vector<std::ptrdiff_t> off;
    for (const point e : fan_ends()) {
        const long dx = e.x - 320, dy = e.y - 240;
        const long ax = std::labs(dx), ay = std::labs(dy);
        const long count = std::max(ax, ay);
        for (long k = 0; k <= count; ++k) {
            const long mx = ax >= ay ? k : (k * ax / count);
            const long my = ax >= ay ? (k * ay / count) : k;
            off.push_back((240 + (dy < 0 ? -my : my)) * pw + 320 + (dx < 0 ? -mx : mx));
        }
    }
    return off;
}

void per_iteration(benchmark::State& state, double items) { state.counters["items"] = items; }

// The plain store loop: white into the pixels at these word offsets, nothing else.
void store_loop(benchmark::State& state, SDL_Surface* s, const std::vector<std::ptrdiff_t>& off)
{
    for (auto _ : state) {
        std::uint32_t* const px = row0(s);
        for (const std::ptrdiff_t o : off) px[o] = 0xFFFFFF;
        benchmark::ClobberMemory();
    }
    per_iteration(state, off.size());
}

// ---- Dots: the demo's 1000 arc points ----

// The arc's dots through genv, as the demo draws them, on canvas c.
void genv_dots(benchmark::State& state, canvas& c)
{
    const std::vector<point> pts = arc_points(600);
    c << color(255, 255, 255);
    for (auto _ : state)
        for (const point p : pts) c << move_to(p.x, p.y) << dot;
    benchmark::ClobberMemory();
    per_iteration(state, pts.size());
}

void dot_genv(benchmark::State& state) { genv_dots(state, shared_canvas()); }

void dot_gfx(benchmark::State& state)
{
    SDL_Surface* const s = shared_canvas().surf();
    const std::vector<point> pts = arc_points(600);
    for (auto _ : state)
        for (const point p : pts) pixelColor(s, p.x, p.y, GFX_WHITE);
    benchmark::ClobberMemory();
    per_iteration(state, pts.size());
}

void dot_store(benchmark::State& state)
{
    SDL_Surface* const s = shared_canvas().surf();
    std::vector<std::ptrdiff_t> off;
    for (const point p : arc_points(600)) off.push_back(p.y * pitch_words(s) + p.x);
    store_loop(state, s, off);
}

// The same dots on a canvas once copied as a transparent source: it must stay as cheap
// to draw on as one never copied.
void dot_after_keyed_copy(benchmark::State& state)
{
    static probe c(XX, YY);
    static probe dst(XX, YY);
    c.set_transparent(true);
    dst.blitfrom(c);
    genv_dots(state, c);
}

// ---- Lines: a fan of 64 long lines, per pixel ----

void line_genv(benchmark::State& state)
{
    probe& c = shared_canvas();
    const std::vector<point> ends = fan_ends();
    c << color(255, 255, 255);
    for (auto _ : state)
        for (const point e : ends) c << move_to(320, 240) << line_to(e.x, e.y);
    benchmark::ClobberMemory();
    per_iteration(state, fan_offsets(pitch_words(c.surf())).size());
}

void line_gfx(benchmark::State& state)
{
    SDL_Surface* const s = shared_canvas().surf();
    const std::vector<point> ends = fan_ends();
    for (auto _ : state)
        for (const point e : ends) lineColor(s, 320, 240, e.x, e.y, GFX_WHITE);
    benchmark::ClobberMemory();
    per_iteration(state, fan_offsets(pitch_words(s)).size());
}

void line_store(benchmark::State& state)
{
    SDL_Surface* const s = shared_canvas().surf();
    store_loop(state, s, fan_offsets(pitch_words(s)));
}

// ---- Boxes: the whole canvas ----

void box_genv(benchmark::State& state)
{
    probe& c = shared_canvas();
    c << color(0, 0, 0);
    for (auto _ : state) c << move_to(0, 0) << box(XX, YY);
    benchmark::ClobberMemory();
    per_iteration(state, XX * YY);
}

void box_gfx(benchmark::State& state)
{
    SDL_Surface* const s = shared_canvas().surf();
    for (auto _ : state) boxColor(s, 0, 0, XX - 1, YY - 1, GFX_BLACK);
    benchmark::ClobberMemory();
    per_iteration(state, XX * YY);
}

void box_fillrect(benchmark::State& state)
{
    SDL_Surface* const s = shared_canvas().surf();
    for (auto _ : state) SDL_FillRect(s, nullptr, 0);
    benchmark::ClobberMemory();
    per_iteration(state, XX * YY);
}

void box_store(benchmark::State& state)
{
    SDL_Surface* const s = shared_canvas().surf();
    for (auto _ : state) {
        std::fill(row0(s), row0(s) + pitch_words(s) * YY, 0u);
        benchmark::ClobberMemory();
    }
    per_iteration(state, XX * YY);
}

// ---- Built-in text: the demo's line, per cell pixel (8x17 ours, 8x8 SDL_gfx's) ----

void text_genv(benchmark::State& state)
{
    probe& c = shared_canvas();
    c << color(255, 255, 255);
    const text line(CAPTION);
    for (auto _ : state) c << move_to(30, 30) << line;
    benchmark::ClobberMemory();
    per_iteration(state, CAPTION_LEN * 8 * 17);
}

void text_gfx(benchmark::State& state)
{
    SDL_Surface* const s = shared_canvas().surf();
    for (auto _ : state) stringColor(s, 30, 30, CAPTION, GFX_WHITE);
    benchmark::ClobberMemory();
    per_iteration(state, CAPTION_LEN * 8 * 8);
}

// ---- The demo's picture without the flip ----

// The same picture through SDL_gfx, with the same arithmetic.
void gfx_picture(SDL_Surface* s, int pos_x)
{
    boxColor(s, 0, 0, XX - 1, YY - 1, GFX_BLACK);
    stringColor(s, 30, 30 - 13, CAPTION, GFX_WHITE);
    const float a = opening(pos_x);
    lineColor(s, CX, CY, CX, CY + R, GFX_WHITE);
    for_each_arc_dot(
        a, [s](float x, float y) { pixelColor(s, static_cast<Sint16>(x), static_cast<Sint16>(y), GFX_WHITE); });
    lineColor(s, CX, CY, static_cast<Sint16>(std::sin(a) * R + CX), static_cast<Sint16>(std::cos(a) * R + CY),
              GFX_WHITE);
}

// The demo's 1000 sines and cosines alone, for a column: its own share of the picture.
float demo_trig(int pos_x)
{
    float sum = 0;
    for_each_arc_dot(opening(pos_x), [&sum](float x, float y) { sum += x + y; });
    return sum;
}

// Draws for each mouse column in turn, so that every angle of the sector takes its share.
template <typename F>
void per_column(benchmark::State& state, F draw)
{
    int col = 0;
    for (auto _ : state) {
        draw(col);
        benchmark::ClobberMemory();
        col = (col + 97) % XX;
    }
    per_iteration(state, 1);
}

void picture_genv(benchmark::State& state)
{
    probe& c = shared_canvas();
    per_column(state, [&c](int col) { draw_sector(c, col); });
}

void picture_gfx(benchmark::State& state)
{
    SDL_Surface* const s = shared_canvas().surf();
    per_column(state, [s](int col) { gfx_picture(s, col); });
}

void picture_trig(benchmark::State& state)
{
    per_column(state, [](int col) { benchmark::DoNotOptimize(demo_trig(col)); });
}

// The floor of the demo's picture: its SDL_FillRect, its sines and cosines, and its
// arc dots stored straight into the pixels, with no pen and no tests; the text and the
// radii through genv as in the demo. What is left above it is the cost of the dots.
void picture_floor(benchmark::State& state)
{
    probe& c = shared_canvas();
    SDL_Surface* const s = c.surf();
    per_column(state, [&c, s](int col) {
        c << color(0, 0, 0) << move_to(0, 0) << box(XX, YY) << color(255, 255, 255);
        c << move_to(30, 30) << text(CAPTION);
        const float a = opening(col);
        c << move_to(CX, CY) << line_to(CX, CY + R);
        std::uint32_t* const px = row0(s);
        const std::ptrdiff_t pw = pitch_words(s);
        for_each_arc_dot(
            a, [px, pw](float x, float y) { px[static_cast<unsigned>(y) * pw + static_cast<unsigned>(x)] = 0xFFFFFF; });
        c << move_to(CX, CY)
          << line_to(static_cast<unsigned>(std::sin(a) * R + CX), static_cast<unsigned>(std::cos(a) * R + CY));
    });
}

void picture_fillrect(benchmark::State& state)
{
    SDL_Surface* const s = shared_canvas().surf();
    for (auto _ : state) SDL_FillRect(s, nullptr, 0);
    benchmark::ClobberMemory();
    per_iteration(state, 1);
}

// Collects the medians while the console shows the usual report. CPU time, not wall
// time: a repetition that loses the processor to another program now and then is
// not charged for the wait.
class median_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns_per_item;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
            const auto items = r.counters.find("items");
            const double n = items == r.counters.end() ? 1.0 : static_cast<double>(items->second);
            ns_per_item[r.run_name.function_name] = r.GetAdjustedCPUTime() / n;
        }
    }
};

void print_table(const std::map<std::string, double>& m)
{
    const auto get = [&](const char* name) {
        const auto it = m.find(name);
        return it == m.end() ? NAN : it->second;
    };
    std::printf("\n%-34s %12s %12s %9s %8s\n", "median, same run", "genv", "other", "ratio", "target");
    const auto row = [&](const char* what, const char* ours, const char* other, double scale, const char* target) {
        const double a = get(ours) * scale, b = get(other) * scale;
        std::printf("%-34s %12.3f %12.3f %9.3f %8s\n", what, a, b, a / b, target);
    };
    row("dot, ns/dot vs SDL_gfx pixelColor", "dot_genv", "dot_gfx", 1, "<= 0.2");
    row("dot, ns/dot vs store loop", "dot_genv", "dot_store", 1, "");
    row("dot after keyed copy vs before", "dot_after_keyed_copy", "dot_genv", 1, "<= 1.1");
    row("line, ns/pixel vs SDL_gfx lineColor", "line_genv", "line_gfx", 1, "<= 0.9");
    row("line, ns/pixel vs store loop", "line_genv", "line_store", 1, "<= 1.3");
    row("text, ns/cell pixel vs stringColor", "text_genv", "text_gfx", 1, "<= 0.1");
    row("box 640x480, us vs SDL_gfx boxColor", "box_genv", "box_gfx", 640 * 480 / 1e3, "");
    row("box 640x480, us vs SDL_FillRect", "box_genv", "box_fillrect", 640 * 480 / 1e3, "");
    row("box 640x480, us vs std::fill", "box_genv", "box_store", 640 * 480 / 1e3, "");
    row("demo picture, us vs SDL_gfx", "picture_genv", "picture_gfx", 1e-3, "");
    row("demo picture, us vs SDL_FillRect", "picture_genv", "picture_fillrect", 1e-3, "<= 1.12");
    row("demo's sin/cos alone vs FillRect", "picture_trig", "picture_fillrect", 1e-3, "");
    row("picture, dots stored vs FillRect", "picture_floor", "picture_fillrect", 1e-3, "");
}

}  // namespace

BENCHMARK(dot_genv)->Unit(benchmark::kNanosecond);
BENCHMARK(dot_gfx)->Unit(benchmark::kNanosecond);
BENCHMARK(dot_store)->Unit(benchmark::kNanosecond);
BENCHMARK(dot_after_keyed_copy)->Unit(benchmark::kNanosecond);
BENCHMARK(line_genv)->Unit(benchmark::kNanosecond);
BENCHMARK(line_gfx)->Unit(benchmark::kNanosecond);
BENCHMARK(line_store)->Unit(benchmark::kNanosecond);
BENCHMARK(box_genv)->Unit(benchmark::kNanosecond);
BENCHMARK(box_gfx)->Unit(benchmark::kNanosecond);
BENCHMARK(box_fillrect)->Unit(benchmark::kNanosecond);
BENCHMARK(box_store)->Unit(benchmark::kNanosecond);
BENCHMARK(text_genv)->Unit(benchmark::kNanosecond);
BENCHMARK(text_gfx)->Unit(benchmark::kNanosecond);
BENCHMARK(picture_genv)->Unit(benchmark::kNanosecond);
BENCHMARK(picture_gfx)->Unit(benchmark::kNanosecond);
BENCHMARK(picture_trig)->Unit(benchmark::kNanosecond);
BENCHMARK(picture_floor)->Unit(benchmark::kNanosecond);
BENCHMARK(picture_fillrect)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!shared_canvas().surf()) {
        std::fprintf(stderr, "no 640x480 canvas could be made\n");
        return 1;
    }
    median_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_table(reporter.ns_per_item);
    return 0;
}
