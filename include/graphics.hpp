// graphics.hpp: genv, a small graphics library for learning to program.
// Copyright (C) 2026 The genv developers; free to use, change and pass on under the zlib
// licence, whose full text is in the file LICENSE that comes with genv.
//
// A first program:
//
//     #include <graphics.hpp>
//     using namespace genv;
//     int main()
//     {
//         if (!gout.open(400, 300)) return 1;            // no display: nothing to draw on
//         gout << color(255, 0, 0) << move_to(10, 10) << line_to(100, 50) << refresh;
//         event ev;
//         while (gin >> ev && ev.keycode != key_escape) {}  // wait for Escape
//         return 0;
//     }
//
// Pixels are 32-bit 0x00RRGGBB values. Nothing here throws or prints: failures are
// `false` results or drawing that is silently refused at the canvas edge. (One notice:
// a program started with GENV_SCRIPT set but not linked with genv-script says so once
// on stderr, instead of waiting for input that never comes.) Run a program with
// GENV_WARN=1 to have each kind of mistake explained in one line on stderr, once.
#ifndef GENV_GRAPHICS_HPP
#define GENV_GRAPHICS_HPP

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

struct SDL_Surface;
struct _TTF_Font;
typedef struct _TTF_Font TTF_Font;

namespace genv {

namespace detail {
inline int rel(int target, int pen);  // private helpers, at the end of the file
}

// ---- Canvas: pixels, a pen and a colour ----
// The window `gout` is a canvas; more canvases can be made off-screen. A canvas
// starts black, with a white colour and the pen in the middle. It takes 4 bytes a
// pixel and has at most 16383 columns and 32767 rows, the window too: SDL can address
// no more, so a larger size is refused.
class canvas {
public:
    // An empty canvas with no pixels: nothing can be drawn on it until `open`.
    canvas();
    // A canvas of w x h pixels; if it cannot be made it has no pixels (see `open`).
    canvas(int w, int h);
    // A full copy: pixels, pen, colour and font. Drawing on one leaves the other alone.
    canvas(const canvas& c);
    // The same as a copy. Assigned to the window (through a canvas&), the window keeps
    // its size: it turns black, takes c's pixels from its top-left corner, and takes
    // c's pen if the window has that pixel.
    canvas& operator=(const canvas& c);
    // A move takes the pixels and the font along; the canvas moved from has neither.
    // The window, moved to through a canvas&, takes the pixels as with a copy.
    canvas(canvas&& c) = default;
    canvas& operator=(canvas&& c);
    virtual ~canvas();

    // New black pixels of w x h, pen in the middle. false: the size cannot be made
    // (0 is allowed but gives nothing to draw on); the canvas then has no pixels.
    // On the window (through a canvas&) it opens the window anew at w x h.
    bool open(unsigned w, unsigned h);
    // Drawing colour; each component keeps its low 8 bits (256 is 0, -1 is 255).
    void set_color(int r, int g, int b);
    // When set, black pixels of this canvas are left out when it is copied (`blitfrom`).
    void set_transparent(bool t);
    // Moves the pen by (dx, dy). false: the target is off the canvas; the pen stays.
    bool move_point(int dx, int dy);
    int x() const { return pen_x; }  // pen column, 0 = left
    int y() const { return pen_y; }  // pen row, 0 = top
    // Shows the drawing: nothing to do off-screen, the window shows its pixels.
    virtual void refresh() {}

    // ---- Raster primitives: all three start at the pen and write the colour ----
    // Sets the pixel under the pen; the pen stays.
    void draw_dot();
    // Draws a line from the pen along (dx, dy); the pen ends on the last pixel written.
    // A line that would leave the canvas stops at the edge, silently.
    void draw_line(int dx, int dy);
    // Fills the box between the pen and the pen + (dx, dy), both included; the pen
    // moves to that far corner. A far corner off the canvas: nothing is drawn.
    void draw_box(int dx, int dy);

    // ---- Copies and files ----
    // Copies the w x h box at (x, y) of `c` to (to_x, to_y) of this canvas, cut at the
    // edges of both. -1 means 0 for x and y, and the whole width or height of `c`;
    // any other negative width or height copies nothing. When `c` is transparent its
    // black pixels are left out, in this copy and later ones.
    void blitfrom(const canvas& c, int x = -1, int y = -1, int w = -1, int h = -1, int to_x = 0, int to_y = 0);
    // Writes the canvas to a BMP file. false: no pixels, or the file cannot be written.
    bool save(const std::string& file) const;

    // ---- Text ----
    // Opens a TrueType font for this canvas (size in points; negative means 16;
    // antialias: smooth edges). From then on the text members below use it and read
    // text as UTF-8. false: it cannot be opened, or its lines would be taller than
    // any canvas (32767 rows); the built-in font is used again.
    bool load_font(const std::string& file, int size = 16, bool antialias = true);
    // Writes text at the pen in the colour. Built-in font: the pen is the row under
    // the letters, '\n' starts a new line below, and text that does not fit is cut
    // off; the pen ends after the last letter. TrueType: the pen is the text's
    // top-left corner and moves right by the text's width (`twidth`), also past the
    // edge; a pen already past it draws nothing.
    void draw_text(const std::string& t);
    // Width in pixels of the widest line of `t` (built-in font: 8 per byte).
    int twidth(const std::string& t) const;
    int cascent() const;   // rows of text above the pen row (built-in font: 13)
    int cdescent() const;  // the pen row and the rows below it (built-in font: 4)

    // Calls `meth` with (vec_x, vec_y) each made one pixel shorter, so that the
    // vector counts pixels: line(10, 0) draws 10 of them. (0, 0) calls nothing.
    template <typename M>
    void call_with_rel(M meth, int vec_x, int vec_y)
    {
        if (vec_x == 0 && vec_y == 0) return;
        (this->*meth)(vec_x - sgn(vec_x), vec_y - sgn(vec_y));
    }

protected:
    friend class groutput;  // the window takes the pixels of a canvas moved onto it

    template <typename T>
    int sgn(const T& a)
    {
        return (a > 0) - (a < 0);
    }

    // How the pixels and the font are released (SDL and SDL_ttf stay out of this header).
    struct surface_free {
        void operator()(SDL_Surface* s) const;
    };
    struct font_close {
        void operator()(TTF_Font* f) const;
    };

    int pen_x = 0;                                       // pen column
    int pen_y = 0;                                       // pen row
    std::unique_ptr<SDL_Surface, surface_free> surface;  // the pixels, or none
    std::uint32_t draw_color = 0xFFFFFF;                 // 0x00RRGGBB
    bool transparent = false;                            // black is left out when this canvas is copied
    std::unique_ptr<TTF_Font, font_close> font;          // TrueType font, or none
    bool antialias = false;                              // TrueType text is smoothed
    std::string font_name;                               // file the font was opened from
    int font_size = 0;                                   // points the font was opened at
};

// ---- The window ----
class groutput : public canvas {
public:
    // The one window object, made at start-up before main; `gout` refers to it.
    static groutput& instance();
    // Opens the window (or full screen) with w x h pixels, pen in the middle of the
    // size opened; a size of 0 takes the screen's current width or height (SDL's
    // rule). false: no window could be opened (no display, or a size past 16383
    // columns or 32767 rows); the pen then goes to the middle of w x h.
    bool open(unsigned w, unsigned h, bool fullscreen = false);
    // Shows what was drawn since the last refresh.
    void refresh() override;
    // Sets the window's caption. The title is UTF-8, unlike the built-in font's text
    // (one byte a character). Until it is called, the caption is the program's name: its
    // file name without folder and extension.
    void set_title(const std::string& title);
    // Shows (true) or hides (false) the mouse pointer while it is over the window.
    void showmouse(bool show);
    // Puts the mouse pointer at (x, y) of the window.
    void movemouse(int x, int y);
    ~groutput() override;

    groutput(const groutput&) = delete;
    groutput& operator=(const groutput&) = delete;

private:
    friend class canvas;
    friend class grinput;  // a wait for input asks for the window's warnings
    groutput();
    // What the canvas operations do to the window reached through a canvas&.
    bool open_again(unsigned w, unsigned h);
    void take_pixels(const canvas& c);
    // With GENV_WARN set: says once that no window is open, or that what was drawn on it
    // was never shown, before a wait for input (`at_end` false) or at the end.
    void warn_unseen(bool at_end) const;
    bool shown = false;  // refreshed since it was opened
};

// The window; ready before main starts, opened with gout.open(w, h).
extern groutput& gout;

// ---- Drawing operations, written into a canvas with << ----
// gout << color(255, 0, 0) << move_to(10, 10) << line(100, 0) << refresh;

// Sets the colour; components keep their low 8 bits.
struct color {
    int red, green, blue;
    color(int r, int g, int b) : red(r), green(g), blue(b) {}
    void operator()(canvas& out) { out.set_color(red, green, blue); }
};

// Moves the pen to (x, y); off the canvas the pen stays where it was.
struct move_to {
    int pos_x, pos_y;
    move_to(unsigned x, unsigned y) : pos_x(static_cast<int>(x)), pos_y(static_cast<int>(y)) {}
    void operator()(canvas& out) { out.move_point(detail::rel(pos_x, out.x()), detail::rel(pos_y, out.y())); }
};

// A line of (x, y) pixels from the pen: line(10, 0) draws 10 pixels to the right,
// line(-3, 0) the pen pixel and two to its left. It stops at the canvas edge.
struct line {
    int vec_x, vec_y;
    line(int x, int y) : vec_x(x), vec_y(y) {}
    void operator()(canvas& out) { out.call_with_rel(&canvas::draw_line, vec_x, vec_y); }
};

// A line from the pen to (x, y), both ends included; it stops at the canvas edge.
struct line_to {
    int pos_x, pos_y;
    line_to(unsigned x, unsigned y) : pos_x(static_cast<int>(x)), pos_y(static_cast<int>(y)) {}
    void operator()(canvas& out) { out.draw_line(detail::rel(pos_x, out.x()), detail::rel(pos_y, out.y())); }
};

// A filled box of x by y pixels from the pen (negative: left or up); the pen ends
// in its far corner. A box that does not fit on the canvas is not drawn at all.
// box(0, 0) draws nothing; box(0, n) is the same as box(1, n): a column 1 pixel wide
// and n high (and box(n, 0) a row).
struct box {
    int vec_x, vec_y;
    box(int x, int y) : vec_x(x), vec_y(y) {}
    void operator()(canvas& out) { out.call_with_rel(&canvas::draw_box, vec_x, vec_y); }
};

// Writes text at the pen (see canvas::draw_text).
struct text {
    std::string str;
    text(const std::string& s) : str(s) {}
    text(char c) : str(1, c) {}
    void operator()(canvas& out) { out.draw_text(str); }
};

// Sets the pixel under the pen.
inline void dot(canvas& out) { out.draw_dot(); }
// Shows the window's drawing; does nothing on an off-screen canvas.
inline void refresh(canvas& out) { out.refresh(); }

namespace detail {
// Whether `Op` is a drawing operation: something called with the canvas. Written for C++14,
// which some compilers still start in (em++ does).
template <typename Op, typename = void>
struct drawing_operation : std::false_type {};
template <typename Op>
struct drawing_operation<Op, decltype(void(std::declval<Op&>()(std::declval<canvas&>())))> : std::true_type {};

template <typename Op>
void apply(canvas& out, Op& oper, std::true_type)
{
    oper(out);
}
// Not an operation: the message below has said so; no second error after it.
template <typename Op>
void apply(canvas&, Op&, std::false_type)
{
}
}  // namespace detail

// Applies one operation to the canvas and returns it, so that steps chain left to right.
// Anything else (a number, a string) stops the build with the one message below.
template <typename Op>
canvas& operator<<(canvas& out, Op oper)
{
    static_assert(detail::drawing_operation<Op>::value,
                  "gout << takes drawing operations: color(r, g, b), move_to(x, y), line(x, y), line_to(x, y), "
                  "box(x, y), text(\"...\"), dot, refresh. To draw a number write text(std::to_string(score)); "
                  "to draw words write text(\"Score\")");
    detail::apply(out, oper, detail::drawing_operation<Op>{});
    return out;
}

// ---- Input ----
// Codes of the keys that type no character of their own; a typed character arrives
// as its Windows-1250 code (its Unicode value where Windows-1250 lacks it). With Num
// Lock off the keypad's keys give the codes of the keys printed on them.
enum keycode_t {
    key_tab = 9,  // these five are their ASCII codes
    key_backspace = 8,
    key_enter = 13,
    key_escape = 27,
    key_space = 32,
    key_up = 0x10000,  // 65536, and upward by one:
    key_down,
    key_right,
    key_left,
    key_insert,
    key_delete,  // 65541
    key_home,
    key_end,
    key_pgup,
    key_pgdn,
    key_lshift,  // each modifier reports its own side
    key_rshift,
    key_lctrl,
    key_rctrl,
    key_lalt,
    key_ralt,
    key_lwin,
    key_rwin,
    key_menu,
    key_numl,
    key_capsl,
    key_scrl,          // 65557
    key_f0 = 0x20000,  // 131072 + N is key_fN; key_f0 never comes
    key_f1,
    key_f2,
    key_f3,
    key_f4,
    key_f5,
    key_f6,
    key_f7,
    key_f8,
    key_f9,
    key_f10,
    key_f11,
    key_f12,
    key_f13,
    key_f14,
    key_f15
};

enum event_type {
    ev_key = 1,  // a key was pressed or released
    ev_mouse,    // the mouse moved, or a button was pressed or released
    ev_timer     // a tick of gin.timer
};

// One input event; fields that do not belong to its type are 0.
struct event {
    int keycode;  // key_* or the typed character (Windows-1250); negative on release
    int pos_x;    // mouse column, 0 = left
    int pos_y;    // mouse row, 0 = top
    int button;   // mouse button (1 left, 2 middle, 3 right, 4/5 wheel); negative on release; 0 for motion
    int time;     // timer tick: milliseconds since start-up
    int type;     // an event_type; 0 when no event was read
};

class grinput {
public:
    // The one input source, made at start-up before main; `gin` refers to it.
    static grinput& instance();
    // Waits for the next key, mouse or timer event. When the window is closed the
    // source turns false; the read that finds it, and every later one at once, give
    // an all-zero event. Events wait in a small queue: while a busy program reads
    // none, mouse motions that would fill it give way to the latest one.
    grinput& wait_event(event& ev);
    // A timer event every `ms` milliseconds from now on; 0 or less stops it. At most
    // one tick waits to be read: a busy program gets one, not a queue full of them.
    void timer(int ms);
    // false (null) once input has finished.
    operator const void*() const { return quit ? nullptr : this; }

    grinput(const grinput&) = delete;
    grinput& operator=(const grinput&) = delete;

private:
    grinput() : quit(false) {}
    bool quit;
};

inline grinput& operator>>(grinput& inp, event& ev) { return inp.wait_event(ev); }

// The input source: while (gin >> ev && ev.keycode != key_escape) { ... }
extern grinput& gin;

// ---- Private helpers of the header ----
namespace detail {
// The vector from `pen` to `target`, saturated to int: a target that far away is off
// every canvas either way, and the plain difference could overflow.
inline int rel(int target, int pen)
{
    const long long d = static_cast<long long>(target) - pen;
    if (d < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (d > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(d);
}
}  // namespace detail

}  // namespace genv

#endif
