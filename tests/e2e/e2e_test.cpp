// End-to-end tests: the demo and the key-code explorer run as child processes on a
// virtual X server (run_xvfb.sh gives DISPLAY), driven by xdotool and watched through Xlib.
#include <gtest/gtest.h>

#include "scratch_dir.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::uint32_t white = 0xFFFFFF;

void pause_ms(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

// A program under test, with its standard output and error read through one pipe.
class child {
public:
    // `env`: NAME=VALUE to set a variable, NAME alone to unset it.
    explicit child(std::vector<std::string> argv, const std::vector<std::string>& env = {})
    {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            for (const std::string& e : env) {
                const auto eq = e.find('=');
                if (eq == std::string::npos)
                    unsetenv(e.c_str());
                else
                    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            execvp(args[0], args.data());  // a command from the environment may be on PATH
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
    }
    child(const child&) = delete;
    child& operator=(const child&) = delete;
    ~child()
    {
        if (pid > 0 && status < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }

    // Ends the program if it still runs.
    void stop()
    {
        if (pid > 0 && wait(0) == -1) {
            kill(pid, SIGKILL);
            wait();
        }
    }

    // CPU time the program has used so far, user and system, in clock ticks; -1 when unknown.
    long cpu_ticks() const
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return -1;
        // Fields after the command's name, which ends at the last ')': state is field 3,
        // user time 14 and system time 15.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        long utime = -1, stime = -1;
        for (int n = 3; n <= 15 && rest >> field; ++n) {
            if (n == 14) utime = std::stol(field);
            if (n == 15) stime = std::stol(field);
        }
        return utime < 0 || stime < 0 ? -1 : utime + stime;
    }

    // Asks the program to end (SIGTERM) and waits up to timeout_ms; true when it ended.
    bool stop_gently(int timeout_ms = 5000)
    {
        if (pid > 0 && status < 0) kill(pid, SIGTERM);
        return wait(timeout_ms) != -1;
    }

    // The next line of output without its newline; false when none came in time.
    bool read_line(std::string& line, int timeout_ms = 3000)
    {
        const auto deadline = clock_type::now() + milliseconds(timeout_ms);
        for (;;) {
            const auto nl = buf.find('\n');
            if (nl != std::string::npos) {
                line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                // A Windows program's console output ends its lines with \r\n.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
            if (left <= 0 || !fill(static_cast<int>(left))) return false;
        }
    }

    // Everything the program wrote until it closed its output, waiting at most timeout_ms.
    std::string rest(int timeout_ms = 3000)
    {
        const auto deadline = clock_type::now() + milliseconds(timeout_ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
            if (left <= 0 || !fill(static_cast<int>(left))) break;
        }
        std::string all;
        all.swap(buf);
        return all;
    }

    // The exit status; -1 while it runs after timeout_ms, -2 when killed by a signal.
    // A program under Wine takes a few seconds to end.
    int wait(int timeout_ms = 10000)
    {
        if (pid <= 0) return -1;
        const auto deadline = clock_type::now() + milliseconds(timeout_ms);
        while (status < 0) {
            int st = 0;
            const pid_t r = waitpid(pid, &st, WNOHANG);
            if (r == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 256;
                break;
            }
            if (clock_type::now() >= deadline) return -1;
            pause_ms(10);
        }
        return status == 256 ? -2 : status;
    }

private:
    // Reads what is there; false at end of output or when nothing came in time.
    bool fill(int timeout_ms)
    {
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char chunk[4096];
        const ssize_t n = read(out, chunk, sizeof chunk);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid = -1;
    int out = -1;
    int status = -1;  // exit status once reaped; 256 for a signal
    std::string buf;
};

// The programs load the SDL 1.2 runtime this test loads: they share its environment
// (LD_LIBRARY_PATH). sdl12-compat gives versions from 1.2.50 on.
// Whether the program under test runs on sdl12-compat: GENV_SDL_RUNTIME (classic or
// sdl12-compat) says so for a program given from outside, such as a Windows build under
// Wine, which runs classic SDL.dll whatever these tests run on; otherwise the program runs
// on the SDL these tests run on.
bool on_sdl12_compat()
{
    const char* const named = std::getenv("GENV_SDL_RUNTIME");
    if (named && *named) return std::string(named) == "sdl12-compat";
    return SDL_Linked_Version()->patch >= 50;
}

// The program under test: the one built beside these tests, or the command that the
// environment variable `var` holds, words split at spaces, such as
// GENV_DEMO="wine build-windows/demo.exe" for the Windows build under Wine.
std::vector<std::string> program(const char* var, std::vector<std::string> built)
{
    const char* const cmd = std::getenv(var);
    if (!cmd || !*cmd) return built;
    std::vector<std::string> words;
    std::istringstream in(cmd);
    for (std::string w; in >> w;) words.push_back(w);
    words.insert(words.end(), built.begin() + 1, built.end());
    return words;
}

// A program's output without what Wine itself says about its own connection when a program
// ends during start-up ("wine client error:..."): that is Wine's, not the program's.
std::string without_wine_notes(const std::string& out)
{
    std::string kept;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("wine client error:", 0) != 0) kept += line + "\n";
    if (!out.empty() && out.back() != '\n' && !kept.empty()) kept.pop_back();
    return kept;
}

// Runs a shell command (xdotool, xmodmap); true when it succeeded.
bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Windows vanish while we look at them: an Xlib error is no reason to end the tests.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct display_close {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Our own connection to the X server named by DISPLAY.
class x_server {
public:
    // `name`: a display such as ":5"; the one in DISPLAY when none is given.
    explicit x_server(const std::string& name = "")
        : dpy(XOpenDisplay(name.empty() ? nullptr : name.c_str())), env(name.empty() ? "" : "DISPLAY=" + name + " ")
    {
        XSetErrorHandler(ignore_x_error);
    }
    bool ok() const { return dpy != nullptr; }

    // The top-level window that is shown with this size, waiting for it to be mapped;
    // 0 when none appears in time. There is no window manager: programs' windows are
    // children of the root. A program started through Wine on a busy machine may take
    // many seconds to show it.
    Window find(int w, int h, int timeout_ms = 20000)
    {
        const auto deadline = clock_type::now() + milliseconds(timeout_ms);
        do {
            if (const Window found = shown(w, h)) return found;
            pause_ms(20);
        } while (clock_type::now() < deadline);
        return 0;
    }

    // The window shown with this size, after moving the pointer to (px, py) in it; 0 when
    // none appears in time. sdl12-compat may replace the first window it shows, so a
    // window that went before the pointer reached it is looked for again.
    Window enter(int w, int h, int px, int py)
    {
        for (int tries = 0; tries < 3; ++tries) {
            const Window win = find(w, h);
            if (win != 0 && pointer_to(win, px, py)) return win;
        }
        return 0;
    }

    // Waits until no window of this size is shown: a program's window can outlive the
    // program for a moment, and the next test must not take it for its own.
    void wait_gone(int w, int h, int timeout_ms = 10000)
    {
        const auto deadline = clock_type::now() + milliseconds(timeout_ms);
        while (shown(w, h) && clock_type::now() < deadline) pause_ms(20);
    }

    // A shown top-level window of this size, or 0.
    Window shown(int w, int h)
    {
        Window root_ret = 0, parent = 0;
        Window* kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(dpy.get(), DefaultRootWindow(dpy.get()), &root_ret, &parent, &kids, &n)) {
            for (unsigned i = 0; i < n; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy.get(), kids[i], &a) && a.map_state == IsViewable && a.width == w &&
                    a.height == h)
                    found = kids[i];
            }
            if (kids) XFree(kids);
        }
        return found;
    }

    // The window's pixels as 0x00RRGGBB, row by row; empty when it cannot be read.
    std::vector<std::uint32_t> capture(Window win, int w, int h)
    {
        std::vector<std::uint32_t> px;
        XImage* img =
            XGetImage(dpy.get(), win, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (!img) return px;
        px.resize(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
        XDestroyImage(img);
        return px;
    }

    // Paints a red box over the window from outside, so that a redraw shows.
    void scribble(Window win, int x, int y, int w, int h)
    {
        XGCValues v;
        v.foreground = 0xFF0000;
        v.subwindow_mode = IncludeInferiors;  // the picture is in SDL's child window
        GC gc = XCreateGC(dpy.get(), win, GCForeground | GCSubwindowMode, &v);
        XFillRectangle(dpy.get(), win, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XFreeGC(dpy.get(), gc);
        XSync(dpy.get(), False);
    }

    // Moves the pointer to (x, y) of `win` (the root when 0) and waits until it is there.
    // No move, no motion event: a program waiting for one must see the pointer move.
    bool pointer_to(Window win, int x, int y, int timeout_ms = 3000)
    {
        Window target = win ? win : DefaultRootWindow(dpy.get());
        const std::string where =
            (win ? "--window " + std::to_string(win) + " " : "") + std::to_string(x) + " " + std::to_string(y);
        if (!sh(env + "xdotool mousemove " + where)) return false;
        const auto deadline = clock_type::now() + milliseconds(timeout_ms);
        do {
            Window r = 0, c = 0;
            int rx = 0, ry = 0, wx = -1, wy = -1;
            unsigned mask = 0;
            if (XQueryPointer(dpy.get(), target, &r, &c, &rx, &ry, &wx, &wy, &mask) && wx == x && wy == y) return true;
            pause_ms(10);
        } while (clock_type::now() < deadline);
        return false;
    }

    // The keycode that types `name` in the server's key map, for xdotool: given a
    // modifier's name, xdotool would press its first key of that kind along with it.
    std::string keycode(const char* name) { return std::to_string(XKeysymToKeycode(dpy.get(), XStringToKeysym(name))); }

    // The window's title (WM_NAME); empty when it has none.
    std::string title(Window win)
    {
        char* name = nullptr;
        if (!XFetchName(dpy.get(), win, &name) || !name) return "";
        const std::string t = name;
        XFree(name);
        return t;
    }

    // What a window manager sends when the user closes the window.
    void request_close(Window win)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = win;
        e.xclient.message_type = XInternAtom(dpy.get(), "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy.get(), "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy.get(), win, False, NoEventMask, &e);
        XSync(dpy.get(), False);
    }

private:
    std::unique_ptr<Display, display_close> dpy;
    std::string env;  // sets DISPLAY for the tools run on a named server
};

// ---- The demo's picture, computed from the sector's geometry ----

const int XX = 640, YY = 480;
const int CX = 320, CY = 240, R = 200;
// The text's box: 27 letters of 8 columns from (30, 30), rows 13 above the pen row to 3 below.
const int TEXT_X0 = 30, TEXT_X1 = 30 + 27 * 8, TEXT_Y0 = 17, TEXT_Y1 = 34;

bool in_text(int x, int y) { return x >= TEXT_X0 && x < TEXT_X1 && y >= TEXT_Y0 && y < TEXT_Y1; }

struct picture {
    std::vector<std::uint32_t> px = std::vector<std::uint32_t>(static_cast<std::size_t>(XX) * YY, 0);
    void set(int x, int y)
    {
        if (x >= 0 && x < XX && y >= 0 && y < YY) px[static_cast<std::size_t>(y) * XX + x] = white;
    }
    // The library's line: both ends included, the minor axis stepping only when the
    // accumulated fraction, started at 0, reaches a whole pixel.
    void line(int x0, int y0, int x1, int y1)
    {
        const int dx = x1 - x0, dy = y1 - y0;
        const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
        const int ax = std::abs(dx), ay = std::abs(dy);
        const bool x_major = ax >= ay;
        const int count = x_major ? ax : ay, inc = x_major ? ay : ax;
        int x = x0, y = y0, acc = 0;
        set(x, y);
        for (int k = 0; k < count; ++k) {
            acc += inc;
            if (acc >= count) {
                acc -= count;
                x += sx;
                y += sy;
            } else if (x_major) {
                x += sx;
            } else {
                y += sy;
            }
            set(x, y);
        }
    }
};

picture sector(int column)
{
    picture p;
    p.line(CX, CY, CX, CY + R);
    const float a = static_cast<float>(column * 6.28 / 640.0);
    for (int i = 0; i < 1000; ++i) {
        const float step = a / 1000 * i;
        const float x = std::sin(step) * R + CX;
        const float y = std::cos(step) * R + CY;
        p.set(static_cast<int>(x), static_cast<int>(y));
    }
    p.line(CX, CY, static_cast<int>(std::sin(a) * R + CX), static_cast<int>(std::cos(a) * R + CY));
    return p;
}

// Empty when the shot shows the sector; otherwise what differs. The text is checked
// loosely: white ink on black.
std::string differences(const std::vector<std::uint32_t>& shot, const picture& want)
{
    if (shot.size() != want.px.size()) return "no picture could be read";
    std::string diff;
    int wrong = 0;
    bool ink = false;
    for (int y = 0; y < YY; ++y)
        for (int x = 0; x < XX; ++x) {
            const std::uint32_t got = shot[static_cast<std::size_t>(y) * XX + x];
            const std::uint32_t exp = want.px[static_cast<std::size_t>(y) * XX + x];
            bool bad = got != exp;
            if (in_text(x, y)) {
                ink = ink || got == white;
                bad = got != white && got != 0;
            }
            if (bad && ++wrong <= 10) {
                char s[80];
                std::snprintf(s, sizeof s, " (%d,%d) is %06X, not %06X;", x, y, got, exp);
                diff += s;
            }
        }
    if (!ink) diff += " the text has no ink;";
    if (wrong > 0) diff = std::to_string(wrong) + " pixels differ:" + diff;
    return diff;
}

// ---- Demo ----

class Demo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
        win = x.enter(XX, YY, CX, CY);
        ASSERT_NE(win, 0u) << "the demo's window did not appear";
        // Off the window, so that the first move into it is a motion the demo sees.
        ASSERT_TRUE(x.pointer_to(0, 1000, 750));
    }

    void TearDown() override
    {
        demo.stop();
        x.wait_gone(XX, YY);
    }

    // Waits until the window shows the sector for `column`; the last differences otherwise.
    std::string settles_on(int column, int timeout_ms = 3000)
    {
        const picture want = sector(column);
        const auto deadline = clock_type::now() + milliseconds(timeout_ms);
        std::string diff;
        do {
            diff = differences(x.capture(win, XX, YY), want);
            if (diff.empty()) return diff;
            pause_ms(30);
        } while (clock_type::now() < deadline);
        return diff;
    }

    // Red pixels left by `scribble`.
    int red_pixels()
    {
        int n = 0;
        for (const std::uint32_t p : x.capture(win, XX, YY)) n += p == 0xFF0000;
        return n;
    }

    x_server x;
    child demo{program("GENV_DEMO", {DEMO_BIN})};
    Window win = 0;
};

TEST_F(Demo, PictureFollowsThePointersColumn)
{
    // Columns at both edges and the middle, rows anywhere: only the column counts.
    const struct {
        int x, y;
    } moves[] = {{0, 240}, {1, 100}, {100, 470}, {320, 0}, {500, 479}, {639, 300}, {250, 17}, {2, 2}};
    for (const auto& m : moves) {
        ASSERT_TRUE(x.pointer_to(win, m.x, m.y));
        EXPECT_EQ(settles_on(m.x), "") << "pointer at (" << m.x << ", " << m.y << ")";
    }
}

TEST_F(Demo, KeysOtherThanEscapeDoNotRedraw)
{
    ASSERT_TRUE(x.pointer_to(win, 500, 200));
    ASSERT_EQ(settles_on(500), "");
    x.scribble(win, 300, 200, 100, 100);
    const int red = red_pixels();
    ASSERT_EQ(red, 100 * 100);
    ASSERT_TRUE(sh("xdotool key a space Return F1 Left"));
    pause_ms(300);
    EXPECT_EQ(red_pixels(), red) << "a key redrew the picture";
    EXPECT_EQ(demo.wait(0), -1) << "a key ended the demo";
}

TEST_F(Demo, ButtonPressAndReleaseRedrawForTheirColumn)
{
    ASSERT_TRUE(x.pointer_to(win, 100, 300));
    ASSERT_EQ(settles_on(100), "");
    for (const char* step : {"mousedown 1", "mouseup 1", "mousedown 3", "mouseup 3", "click 4"}) {
        x.scribble(win, 200, 200, 150, 150);
        ASSERT_GT(red_pixels(), 0);
        ASSERT_TRUE(sh(std::string("xdotool ") + step));
        EXPECT_EQ(settles_on(100), "") << "after " << step;
    }
}

TEST_F(Demo, IdleUsesNoCpu)
{
    ASSERT_TRUE(x.pointer_to(win, 300, 200));
    ASSERT_EQ(settles_on(300), "");
    const long before = demo.cpu_ticks();
    ASSERT_GE(before, 0);
    pause_ms(3000);
    const long used = demo.cpu_ticks() - before;
    // Waiting for events may wake now and then; a program that spins uses a whole core.
    // A tenth of a core is a generous bound on a busy machine.
    EXPECT_LT(used, 3 * sysconf(_SC_CLK_TCK) / 10) << used << " clock ticks in 3 s of idling";
}

TEST_F(Demo, EscapeEndsWithStatusZero)
{
    ASSERT_TRUE(x.pointer_to(win, 320, 240));  // keys go to the window under the pointer
    ASSERT_EQ(settles_on(320), "");
    ASSERT_TRUE(sh("xdotool key Escape"));
    EXPECT_EQ(demo.wait(), 0);
}

TEST_F(Demo, ClosingTheWindowEndsWithStatusZero)
{
    ASSERT_TRUE(x.pointer_to(win, 320, 240));
    ASSERT_EQ(settles_on(320), "");
    x.request_close(win);
    EXPECT_EQ(demo.wait(), 0);
}

// Needs no X server: SDL cannot start, so the library ends the program before main.
TEST(DemoStartup, UnknownVideoDriverEndsWithStatusOneAndNoOutput)
{
    child demo(program("GENV_DEMO", {DEMO_BIN}), {"SDL_VIDEODRIVER=no_such_driver"});
    EXPECT_EQ(demo.wait(), 1);
    EXPECT_EQ(without_wine_notes(demo.rest()), "");
}

// With no display SDL falls back on a text terminal or an off-screen driver: that is no
// window either, and the program must end as it does when SDL cannot start, silently.
// A driver that is asked for by name is used as it is.
TEST(DemoStartup, NoDisplayEndsWithStatusOneAndNoOutput)
{
    child demo({DEMO_BIN}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(demo.wait(), 1);
    const std::string out = demo.rest();
    EXPECT_TRUE(out.empty()) << out.size() << " bytes of output, beginning " << out.substr(0, 60);
    child named({DEMO_BIN}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=dummy"});
    EXPECT_EQ(named.wait(500), -1) << "the dummy driver asked for by name did not run";
}

// ---- Key-code explorer ----

const int KEYS_W = 320, KEYS_H = 60;

class Keys : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Keysyms missing from the default key map, bound to spare keycodes: xdotool
        // would otherwise remap a key while the program reads it.
        // The keycodes are empty in the default map (93, 97, 132, 197) or launch keys no
        // test presses (191, 192): sdl12-compat drops every key on some other spare
        // keycodes (200-202, 209, 210), whatever they are bound to; one of them (200)
        // shows that. Both levels get the keysym, or xdotool would hold Shift for an
        // upper-case one.
        sh("xmodmap -e 'keycode 93 = odoubleacute odoubleacute' -e 'keycode 97 = EuroSign EuroSign'"
           " -e 'keycode 132 = eacute eacute' -e 'keycode 197 = Cyrillic_zhe Cyrillic_zhe'"
           " -e 'keycode 191 = Scaron Scaron' -e 'keycode 192 = agrave agrave' -e 'keycode 200 = ntilde ntilde'");
    }

    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
        ASSERT_TRUE(pointer_away);
        // Keys go to the window under the pointer; its first line shows it reads events.
        win = x.enter(KEYS_W, KEYS_H, 10, 20);
        ASSERT_NE(win, 0u) << "the explorer's window did not appear";
        std::string line;
        do ASSERT_TRUE(prog.read_line(line)) << "the explorer printed nothing";
        while (line != "mouse 10 20 0");
    }

    void TearDown() override
    {
        prog.stop();
        x.wait_gone(KEYS_W, KEYS_H);
    }

    // The lines printed for `keys`, up to a marker key (z) sent after them, so that a
    // line too many shows as well as one too few.
    std::vector<std::string> lines_for(const std::string& keys)
    {
        std::vector<std::string> got;
        if (!sh("xdotool " + keys + " && xdotool key z")) return {"xdotool failed"};
        std::string line;
        while (prog.read_line(line) && line != "key 122") got.push_back(line);
        if (line != "key 122") got.push_back("(no marker)");
        return got;
    }

    x_server x;
    // Before the program starts: a window opened under the pointer reports it on entry.
    const bool pointer_away = x.pointer_to(0, 1000, 750);
    child prog{program("GENV_KEYS", {KEYS_BIN})};
    Window win = 0;
};

using lines = std::vector<std::string>;

TEST_F(Keys, KeysGiveTheirCodes)
{
    const struct {
        std::string keys;
        lines want;
    } cases[] = {
        // A letter types its character on press; its release types nothing.
        {"key a", {"key 97"}},
        {"key shift+a", {"key 65546", "key 65", "key -65546"}},
        // Ctrl with a letter types the control code, Shift or not (sdl12-compat alone
        // would give the letter).
        {"key ctrl+a", {"key 65548", "key 1", "key -65548"}},
        {"key ctrl+shift+z", {"key 65548", "key 65546", "key 26", "key -65546", "key -65548"}},
        // Some other characters give control codes, some nothing (the rest differ between
        // X and Windows).
        {"key ctrl+backslash", {"key 65548", "key 28", "key -65548"}},
        {"key ctrl+2", {"key 65548", "key -65548"}},
        {"key Up", {"key 65536", "key -65536"}},
        {"key Down", {"key 65537", "key -65537"}},
        {"key Right", {"key 65538", "key -65538"}},
        {"key Left", {"key 65539", "key -65539"}},
        // Delete has a code of its own, not its character 127.
        {"key Delete", {"key 65541", "key -65541"}},
        {"key Return", {"key 13"}},
        {"key Tab", {"key 9"}},
        {"key BackSpace", {"key 8"}},
        {"key space", {"key 32"}},
        {"key F1", {"key 131073", "key -131073"}},
        {"key F12", {"key 131084", "key -131084"}},
        // A modifier is reported on press and release, each side with its own code.
        {"key " + x.keycode("Shift_L"), {"key 65546", "key -65546"}},
        {"key " + x.keycode("Shift_R"), {"key 65547", "key -65547"}},
        {"key " + x.keycode("Control_L"), {"key 65548", "key -65548"}},
        {"key " + x.keycode("Control_R"), {"key 65549", "key -65549"}},
        {"key " + x.keycode("Alt_L"), {"key 65550", "key -65550"}},
        {"key " + x.keycode("Alt_R"), {"key 65551", "key -65551"}},
        // Neither a code nor a character: nothing at all.
        {"key Pause", {}},
        // Caps Lock is pressed when its lock goes on and released when it goes off.
        {"key Caps_Lock a Caps_Lock a", {"key 65556", "key 65", "key -65556", "key 97"}},
        // Scroll Lock is no lock to SDL 1.2: a press and a release at every stroke.
        {"key Scroll_Lock Scroll_Lock", {"key 65557", "key -65557", "key 65557", "key -65557"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines_for(c.keys), c.want) << c.keys;
        pause_ms(20);
    }
}

// With Num Lock off (as the server starts) the keypad stands for the keys printed on
// it; its middle key for none. With Num Lock on it types digits.
TEST_F(Keys, KeypadWithoutNumLock)
{
    const struct {
        std::string keys;
        lines want;
    } cases[] = {
        {"key KP_Up", {"key 65536", "key -65536"}},
        {"key KP_Down", {"key 65537", "key -65537"}},
        {"key KP_Right", {"key 65538", "key -65538"}},
        {"key KP_Left", {"key 65539", "key -65539"}},
        {"key KP_Insert", {"key 65540", "key -65540"}},
        {"key KP_Delete", {"key 65541", "key -65541"}},
        {"key KP_Home", {"key 65542", "key -65542"}},
        {"key KP_End", {"key 65543", "key -65543"}},
        {"key KP_Prior", {"key 65544", "key -65544"}},
        {"key KP_Next", {"key 65545", "key -65545"}},
        {"key KP_Begin", {}},
        // A lock key is pressed when its lock goes on and released when it goes off
        // (sdl12-compat alone would report each stroke as a press and a release).
        {"key Num_Lock " + x.keycode("KP_Up") + " " + x.keycode("KP_Delete") + " Num_Lock",
         {"key 65555", "key 56", "key 46", "key -65555"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines_for(c.keys), c.want) << c.keys;
        pause_ms(20);
    }
}

TEST_F(Keys, TypedCharactersArriveInWindows1250)
{
    // Windows-1250 where it has the character, Unicode where it has none.
    const struct {
        std::string keys;
        lines want;
    } cases[] = {
        {"key odoubleacute", {"key 245"}},
        // sdl12-compat reads the second byte of a three-byte UTF-8 character twice: the
        // euro sign (E2 82 AC) arrives as U+2082. The third byte is lost, so nothing can
        // set it right.
        {"key EuroSign", {on_sdl12_compat() ? "key 8322" : "key 128"}},
        // A key on a keycode that SDL2 has no name for gives sdl12-compat no event at all.
        {"key ntilde", on_sdl12_compat() ? lines{} : lines{"key 241"}},
        {"key eacute", {"key 233"}},
        {"key Scaron", {"key 138"}},
        {"key agrave", {"key 224"}},
        {"key Cyrillic_zhe", {"key 1078"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines_for(c.keys), c.want) << c.keys;
        pause_ms(20);
    }
}

TEST_F(Keys, MouseMotionAndButtons)
{
    EXPECT_EQ(lines_for("mousemove --sync --window " + std::to_string(win) + " 30 40"), lines{"mouse 30 40 0"});
    // A press reports where the pointer is; a release is the negated button.
    for (int b = 1; b <= 5; ++b) {
        const std::string n = std::to_string(b);
        EXPECT_EQ(lines_for("click " + n), (lines{"mouse 30 40 " + n, "mouse 30 40 -" + n})) << "button " << n;
    }
    // Leaving the window is no motion: the pointer goes out past the right edge and the
    // bottom edge and comes back (sdl12-compat alone would add a motion at the edge).
    const std::string move = "mousemove --sync --window " + std::to_string(win) + " ";
    EXPECT_EQ(lines_for(move + "400 30 " + move + "35 45 " + move + "30 90 " + move + "40 50 " + move + "30 40"),
              (lines{"mouse 35 45 0", "mouse 40 50 0", "mouse 30 40 0"}));
    // Motion with a button held is still button 0.
    EXPECT_EQ(lines_for("mousedown 1 mousemove --sync --window " + std::to_string(win) + " 50 45 mouseup 1"),
              (lines{"mouse 30 40 1", "mouse 50 45 0", "mouse 50 45 -1"}));
}

TEST_F(Keys, EscapeIsReportedAndEnds)
{
    ASSERT_TRUE(sh("xdotool key Escape"));
    std::string line;
    ASSERT_TRUE(prog.read_line(line));
    EXPECT_EQ(line, "key 27");
    EXPECT_EQ(prog.wait(), 0);
}

TEST_F(Keys, ClosingTheWindowEnds)
{
    x.request_close(win);
    EXPECT_EQ(prog.wait(), 0);
    EXPECT_EQ(prog.rest(), "");
}

TEST_F(Keys, ShowsTheLastEventInTheWindow)
{
    // The line is printed before it is drawn: give the drawing a moment.
    int ink = 0;
    for (int tries = 0; tries < 100 && ink == 0; ++tries) {
        for (const std::uint32_t p : x.capture(win, KEYS_W, KEYS_H)) ink += p == white;
        if (ink == 0) pause_ms(20);
    }
    EXPECT_GT(ink, 0);
}

TEST(KeysTimer, TicksTenTimesASecondWithRisingTime)
{
    x_server x;
    ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
    child prog(program("GENV_KEYS", {KEYS_BIN, "100"}));
    ASSERT_NE(x.find(KEYS_W, KEYS_H), 0u);
    std::string line;
    do ASSERT_TRUE(prog.read_line(line)) << "no tick came";
    while (line.rfind("timer ", 0) != 0);
    std::vector<long> stamps{std::stol(line.substr(6))};
    // Ten more ticks, however slowly a loaded machine runs the program: their own stamps
    // tell the period, not the test's clock.
    while (stamps.size() < 11) {
        ASSERT_TRUE(prog.read_line(line, 3000)) << "the ticks stopped after " << stamps.size();
        if (line.rfind("timer ", 0) == 0) stamps.push_back(std::stol(line.substr(6)));
    }
    for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]);
    // SDL's timer wakes every 10 ms and a busy machine wakes it late, so a period may
    // stretch, never shrink.
    const double period = static_cast<double>(stamps.back() - stamps.front()) / 10;
    EXPECT_GE(period, 95.0);
    EXPECT_LE(period, 160.0);
}

// ---- The display going away under a running program ----

// A virtual X server of the test's own, so that the test can stop it.
class own_server {
public:
    own_server() : xvfb({"/bin/sh", "-c", "exec Xvfb -displayfd 1 -noreset -nolisten tcp 2>/dev/null"})
    {
        std::string line;
        if (xvfb.read_line(line, 10000) && !line.empty()) name = ":" + line;
    }
    // Ends the server as a logout would; true when it is gone.
    bool stop() { return xvfb.stop_gently(); }

    std::string name;  // empty when the server did not start

private:
    child xvfb;
};

TEST(DisplayLoss, ProgramEndsPromptlyWhenTheServerStops)
{
    // The demo waits in SDL for events; the explorer also has a timer ticking every 10 ms.
    const struct {
        std::vector<std::string> argv;
        int w, h;
    } programs[] = {{{DEMO_BIN}, XX, YY}, {{KEYS_BIN, "10"}, KEYS_W, KEYS_H}};
    for (const auto& p : programs) {
        const std::string& name = p.argv[0];
        own_server server;
        ASSERT_NE(server.name, "") << "Xvfb did not start";
        std::vector<std::string> with_display{"/usr/bin/env", "DISPLAY=" + server.name};
        with_display.insert(with_display.end(), p.argv.begin(), p.argv.end());
        child prog(with_display);
        {
            // Our own connection ends first: the server's end would end this test too.
            x_server x(server.name);
            ASSERT_TRUE(x.ok());
            ASSERT_NE(x.enter(p.w, p.h, 100, 30), 0u) << name << ": no window to move the pointer into";
            pause_ms(200);
        }
        ASSERT_TRUE(server.stop());
        // Xlib ends a program whose display is gone with status 1.
        EXPECT_EQ(prog.wait(10000), 1) << name << " did not end within 10 s of the server's end";
    }
}

// ---- The window under load, and reached in other ways: window_probe ----

// How long a program may take to say it is ready: a limit that only ends a hang. Start-up
// on sdl12-compat costs a third of a second of CPU, and a loaded machine stretches that.
const int startup_ms = 20000;

// A program busy while a 10 ms timer runs: the ticks must not crowd the key typed or
// the close request made meanwhile out of SDL's queue of 128 events. The program stays
// busy until the test has sent its input, so a slow machine cannot turn it into a race.
TEST(Busy, KeyAndCloseMadeWhileBusyArrive)
{
    x_server x;
    ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close request" : "key");
        const scratch_dir dir("genv-busy");
        ASSERT_TRUE(dir.made());
        child prog({PROBE_BIN, "busy", "1500", "10", dir.path("go")});
        // The window is looked for once the program is ready: sdl12-compat shows and
        // destroys other windows before its last one.
        std::string line;
        ASSERT_TRUE(prog.read_line(line, startup_ms));
        ASSERT_EQ(line, "ready");
        const Window win = x.find(200, 100);
        ASSERT_NE(win, 0u);
        ASSERT_TRUE(x.pointer_to(win, 100, 50));  // keys go to the window under the pointer
        pause_ms(1500);                           // 150 ticks: more than the queue holds
        if (close)
            x.request_close(win);
        else
            ASSERT_TRUE(sh("xdotool key a"));
        ASSERT_TRUE(std::ofstream(dir.path("go")));
        // The motion of the pointer into the window may come first.
        do ASSERT_TRUE(prog.read_line(line, 5000)) << "nothing arrived";
        while (line.rfind("mouse ", 0) == 0);
        EXPECT_EQ(line, close ? "closed" : "key 97");
        EXPECT_EQ(prog.wait(), 0);
        x.wait_gone(200, 100);
    }
}

// A program busy while the pointer moves a thousand times: the motions must not crowd
// the key typed after them out of the queue, and the last motion read is the last made.
TEST(Busy, KeyAfterAMotionFloodArrives)
{
    x_server x;
    ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
    const scratch_dir dir("genv-busy");
    ASSERT_TRUE(dir.made());
    child prog({PROBE_BIN, "busy", "0", "0", dir.path("go")});
    std::string line;
    ASSERT_TRUE(prog.read_line(line, startup_ms));
    ASSERT_EQ(line, "ready");
    const Window win = x.find(200, 100);  // once ready, as above
    ASSERT_NE(win, 0u);
    ASSERT_TRUE(x.pointer_to(win, 10, 10));
    // 1000 motions inside the window, in one xdotool run, ending at (150, 60).
    std::string moves = "xdotool";
    for (int i = 0; i < 1000; ++i)
        moves += " mousemove --window " + std::to_string(win) + " " + std::to_string(11 + i % 139) + " " +
                 std::to_string(20 + i % 2);
    moves += " mousemove --window " + std::to_string(win) + " 150 60 key a";
    ASSERT_TRUE(sh(moves));
    ASSERT_TRUE(std::ofstream(dir.path("go")));
    ASSERT_TRUE(prog.read_line(line, 5000)) << "nothing arrived";
    EXPECT_EQ(line, "mouse 150 60");
    ASSERT_TRUE(prog.read_line(line, 1000));
    EXPECT_EQ(line, "key 97");
    EXPECT_EQ(prog.wait(), 0);
}

// The colours of a w x h shot outside the box [x0, x1) x [y0, y1), which must be `in`;
// empty when everything else is black.
std::string box_differences(const std::vector<std::uint32_t>& shot, int w, int h, int x0, int y0, int x1, int y1,
                            std::uint32_t in)
{
    if (shot.size() != static_cast<std::size_t>(w) * h) return "no picture could be read";
    int wrong = 0;
    std::string first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t want = x >= x0 && x < x1 && y >= y0 && y < y1 ? in : 0;
            const std::uint32_t got = shot[static_cast<std::size_t>(y) * w + x];
            if (got != want && wrong++ == 0) first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return wrong ? std::to_string(wrong) + " pixels differ;" + first : "";
}

// The window reached through a canvas reference: `open` opens the window and drawing
// shows in it; assigning a canvas puts that canvas's pixels into the window.
TEST(WindowProbe, ThroughACanvasReference)
{
    x_server x;
    ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
    child prog({PROBE_BIN, "reference"});
    std::string line;
    ASSERT_TRUE(prog.read_line(line, startup_ms));
    ASSERT_EQ(line, "ready");
    // Looked for once the program is ready: sdl12-compat may replace the first window it shows.
    const Window win = x.find(300, 200);
    ASSERT_NE(win, 0u) << "no window was opened";
    // The program sets no title: the window bears the program's name.
    EXPECT_EQ(x.title(win), "window_probe");
    EXPECT_EQ(box_differences(x.capture(win, 300, 200), 300, 200, 10, 10, 110, 60, 0xFF0000), "");
    ASSERT_TRUE(x.pointer_to(win, 150, 100));
    ASSERT_TRUE(sh("xdotool key a"));
    ASSERT_TRUE(prog.read_line(line));
    ASSERT_EQ(line, "assigned");
    EXPECT_EQ(box_differences(x.capture(win, 300, 200), 300, 200, 0, 0, 50, 200, 0x00FF00), "");
    ASSERT_TRUE(sh("xdotool key Escape"));
    EXPECT_EQ(prog.wait(), 0);
}

// A window opened with size 0 takes the screen's size (1024 x 768 here) and the pen
// starts in its middle.
TEST(WindowProbe, ZeroSizeTakesTheScreenWithThePenInTheMiddle)
{
    x_server x;
    ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
    child prog({PROBE_BIN, "screen"});
    std::string line;
    ASSERT_TRUE(prog.read_line(line, startup_ms));
    EXPECT_EQ(line, "ready 512 384");
    const Window win = x.find(1024, 768);  // once ready, as above
    ASSERT_NE(win, 0u) << "no screen-sized window";
    EXPECT_EQ(box_differences(x.capture(win, 1024, 768), 1024, 768, 512, 384, 513, 385, 0xFFFFFF), "");
    ASSERT_TRUE(x.pointer_to(win, 100, 100));
    ASSERT_TRUE(sh("xdotool key Escape"));
    EXPECT_EQ(prog.wait(), 0);
}

}  // namespace
