// The X server the programs under test show their windows on: our own Xlib connection to
// find a window, read its pixels and move the pointer into it; xdotool to type and click;
// and a virtual server of a test's own, which the test can stop.
// Include it last: Xlib's macros (None, Status, Bool) would clash with other headers.
#ifndef GENV_E2E_X_SERVER_HPP
#define GENV_E2E_X_SERVER_HPP

#include "child_process.hpp"
#include "run.hpp"
#include "waiting.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Runs xdotool with `args`, on the server that `env` names in DISPLAY or else on the one
// DISPLAY names here; true when it succeeded.
inline bool xdotool(const std::string& args, const run_env& env = {})
{
    return run("xdotool " + args, env).status == 0;
}

// Windows vanish while we look at them: an Xlib error is no reason to end the tests.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct display_close {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Our own connection to the X server named by DISPLAY.
class x_server {
public:
    // `name`: a display such as ":5"; the one in DISPLAY when none is given.
    explicit x_server(const std::string& name = "") : dpy(XOpenDisplay(name.empty() ? nullptr : name.c_str()))
    {
        if (!name.empty()) env.emplace_back("DISPLAY", name);
        XSetErrorHandler(ignore_x_error);
    }
    bool ok() const { return dpy != nullptr; }

    // The top-level window that is shown with this size, waiting for it to be mapped;
    // 0 when none appears in time. There is no window manager: programs' windows are
    // children of the root. A program started through Wine on a busy machine may take
    // many seconds to show it.
    Window find(int w, int h, int timeout_ms = 20000)
    {
        const deadline end(timeout_ms);
        do {
            if (const Window found = shown(w, h)) return found;
            pause_ms(20);
        } while (!end.passed());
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
        const deadline end(timeout_ms);
        while (shown(w, h) && !end.passed()) pause_ms(20);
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
        if (!xdotool("mousemove " + where, env)) return false;
        const deadline end(timeout_ms);
        do {
            Window r = 0, c = 0;
            int rx = 0, ry = 0, wx = -1, wy = -1;
            unsigned mask = 0;
            if (XQueryPointer(dpy.get(), target, &r, &c, &rx, &ry, &wx, &wy, &mask) && wx == x && wy == y) return true;
            pause_ms(10);
        } while (!end.passed());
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
    run_env env;  // DISPLAY for the tools run on a named server
};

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

#endif
