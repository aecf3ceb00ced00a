// Feeds the demo a burst of mouse motion through the X test extension and reports how
// it kept up, from the flip times that bench/flip_count.cpp logs inside the demo.
// Usage: motion_burst <flip log> [events per second] [seconds] [the demo's process id]
//
// The pointer sweeps back and forth across columns 1..638 of the demo's window, one
// column per event, so that every event is a real move. Each event makes one picture
// and one flip (motion is not merged), so the demo kept up when the flips after the
// burst started are as many as the events sent, and the picture is final at the last
// of them. Both programs read CLOCK_MONOTONIC, so the times compare directly. Given the
// demo's process id, it also reports the CPU time the demo spent per redraw, which a
// loaded machine changes less than the redraw count.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

void sleep_until(double t)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t);
    ts.tv_nsec = static_cast<long>((t - ts.tv_sec) * 1e9);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

// Root position of the first mapped 640x480 top-level window: the demo's.
bool find_demo(Display* d, Window& w, int& x, int& y)
{
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable && a.width == 640 && a.height == 480) {
            Window child;
            XTranslateCoordinates(d, kids[i], root, 0, 0, &x, &y, &child);
            w = kids[i];
            found = true;
        }
    }
    if (kids) XFree(kids);
    return found;
}

// Whether the window shows the second radius of the demo's picture for column `col`:
// the pixel halfway along it, found with the demo's arithmetic and the line's rule
// (the minor axis truncates), is lit. The radius of a column a few pixels away misses it.
bool shows_column(Display* d, Window w, int col)
{
    const float a = static_cast<float>(col * 6.28 / 640.0);
    const int dx = static_cast<int>(static_cast<unsigned>(std::sin(a) * 200 + 320)) - 320;
    const int dy = static_cast<int>(static_cast<unsigned>(std::cos(a) * 200 + 240)) - 240;
    const int ax = std::abs(dx), ay = std::abs(dy);
    const int count = std::max(ax, ay), k = count / 2;
    const int minor = count ? k * std::min(ax, ay) / count : 0;
    const int mx = ax >= ay ? k : minor, my = ax >= ay ? minor : k;
    const int x = 320 + (dx < 0 ? -mx : mx), y = 240 + (dy < 0 ? -my : my);
    XImage* const img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    const bool lit = (XGetPixel(img, 0, 0) & 0xFFFFFF) == 0xFFFFFF;
    XDestroyImage(img);
    return lit;
}

struct flip {
    double end;  // seconds
    double ms;   // how long SDL_Flip took
};

// CPU time (user and system) that process `pid` has used, in seconds; -1 when unknown.
double cpu_seconds(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (pid <= 0 || !std::getline(stat, line)) return -1;
    // Fields after the command's name, which ends at the last ')': user time is field 14.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int n = 3; n <= 15 && rest >> field; ++n)
        if (n >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<flip> read_log(const char* path)
{
    std::vector<flip> f;
    std::ifstream in(path);
    for (flip v; in >> v.end >> v.ms;) f.push_back(v);
    return f;
}

// The q-quantile (0.5: the median) of the values; 0 for none.
double quantile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <flip log> [events per second] [seconds]\n", argv[0]);
        return 2;
    }
    const double rate = argc > 2 ? std::atof(argv[2]) : 1000;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 3;
    const long demo_pid = argc > 4 ? std::atol(argv[4]) : 0;
    Display* const d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    Window win = 0;
    int wx = 0, wy = 0;
    const double give_up = now() + 10;
    while (!find_demo(d, win, wx, wy)) {
        if (now() > give_up) {
            std::fprintf(stderr, "the demo's window did not appear\n");
            return 1;
        }
        sleep_until(now() + 0.05);
    }
    // One move into the window, then a pause, so that the burst starts from a settled demo.
    XTestFakeMotionEvent(d, -1, wx, wy + 240, 0);
    XSync(d, False);
    sleep_until(now() + 0.5);

    const int events = static_cast<int>(rate * seconds);
    const double cpu_before = cpu_seconds(demo_pid);
    const double start = now();
    double last_sent = start;
    int last_col = 0;
    for (int i = 0; i < events; ++i) {
        // Up from column 2 to 638, then down to 1, and again: never the same column twice in a row.
        const int t = i % 1274;
        const int col = t < 637 ? 2 + t : 1274 - t;
        sleep_until(start + i / rate);
        XTestFakeMotionEvent(d, -1, wx + col, wy + 240, 0);
        XFlush(d);
        last_col = col;
        last_sent = now();
    }
    XSync(d, False);
    sleep_until(now() + 1.0);
    const double cpu_after = cpu_seconds(demo_pid);

    const std::vector<flip> flips = read_log(argv[1]);
    const auto first =
        std::lower_bound(flips.begin(), flips.end(), start, [](const flip& f, double t) { return f.end < t; });
    const long redraws = flips.end() - first;
    const double final_at = redraws > 0 ? flips.back().end : start;
    std::vector<double> costs;
    for (auto f = first; f != flips.end(); ++f) costs.push_back(f->ms);
    std::printf("motion events sent       %d in %.3f s (%.0f per second)\n", events, last_sent - start,
                events / (last_sent - start));
    std::printf("redraws (flips) seen     %ld, %s\n", redraws,
                redraws >= events ? "one per event" : "FEWER than the events: the demo fell behind or dropped some");
    std::printf("redraws per second       %.0f\n", redraws / (final_at - start));
    std::printf("refresh (SDL_Flip), ms   median %.3f, 90th percentile %.3f\n", quantile(costs, 0.5),
                quantile(costs, 0.9));
    if (cpu_before >= 0 && cpu_after >= 0 && redraws > 0)
        std::printf("demo's CPU per redraw    %.3f ms\n", (cpu_after - cpu_before) * 1e3 / redraws);
    std::printf("picture final after      %.2f ms past the last event\n", (final_at - last_sent) * 1e3);
    std::printf("final picture            %s\n", shows_column(d, win, last_col)
                                                     ? "shows the last event's column"
                                                     : "does NOT show the last event's column");

    // Escape ends the demo.
    const KeyCode esc = XKeysymToKeycode(d, XK_Escape);
    XTestFakeKeyEvent(d, esc, True, 0);
    XTestFakeKeyEvent(d, esc, False, 0);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
