// The desktop platform: SDL 1.2 does the work of every platform step.
#include "desktop_os.hpp"
#include "internal.hpp"
#include "keys.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <unistd.h>

namespace genv::platform {

namespace {

SDL_TimerID timer_id = nullptr;
void (*timer_tick)() = nullptr;
bool opened_full = false;

// Marks a call into SDL that talks to the display. When the display goes away (a logout,
// a dropped forwarded connection), Xlib ends the process from inside such a call; the
// shut-down then must leave SDL alone, or it would wait on the dead connection for ever.
int display_calls = 0;  // only the program's thread calls SDL's video functions

class display_call {
public:
    display_call() { ++display_calls; }
    ~display_call() { --display_calls; }
    display_call(const display_call&) = delete;
    display_call& operator=(const display_call&) = delete;
};

// Sends standard output and error to the null device while it lives. SDL's fallback
// drivers write as they start: the text-terminal one its escape codes, SDL2's probes
// their complaints.
class quiet_output {
public:
    quiet_output()
    {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 1; fd <= 2; ++fd) {
            saved_[fd - 1] = ::dup(fd);
            if (saved_[fd - 1] >= 0) ::dup2(null, fd);
        }
        ::close(null);
    }
    ~quiet_output()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 1; fd <= 2; ++fd)
            if (saved_[fd - 1] >= 0) {
                ::dup2(saved_[fd - 1], fd);
                ::close(saved_[fd - 1]);
            }
    }
    quiet_output(const quiet_output&) = delete;
    quiet_output& operator=(const quiet_output&) = delete;

private:
    int saved_[2] = {-1, -1};
};

// Drivers SDL falls back on when there is no display: a text terminal, or no screen.
const char* const no_display_tbl[] = {"aalib", "caca", "offscreen", "dummy"};
const char* const* const no_display_end = std::end(no_display_tbl);

// SDL's own queue, thinned as platform.hpp says, as each event arrives.
int thin_motion(const SDL_Event* e)
{
    if (e->type != SDL_MOUSEMOTION) return 1;
    SDL_Event queued[queue_size];
    if (SDL_PeepEvents(queued, queue_size, SDL_PEEKEVENT, SDL_ALLEVENTS) >= thin_from)
        SDL_PeepEvents(queued, queue_size, SDL_GETEVENT, SDL_MOUSEMOTIONMASK);
    return 1;
}

// sdl12-compat shows the window through an SDL2 renderer, and SDL2 picks OpenGL: with no
// GPU that is a software GL, a refresh 20 to 30 times the classic library's. SDL2's
// software renderer on a plain framebuffer copies the picture as the classic library does
// (through shared memory where X offers it, over the wire where it does not). A full screen
// of another size is scaled on the CPU then; without a GPU that is still no slower than GL.
// The classic library reads neither variable; a program or user that set either keeps
// its choice.
char software_renderer[] = "SDL_RENDER_DRIVER=software";
char plain_framebuffer[] = "SDL_FRAMEBUFFER_ACCELERATION=0";

void choose_renderer()
{
    if (std::getenv("SDL_RENDER_DRIVER") || std::getenv("SDL_FRAMEBUFFER_ACCELERATION")) return;
    SDL_putenv(software_renderer);
    SDL_putenv(plain_framebuffer);
}

// Starts SDL; false when it cannot start or, unless the program named a driver, when
// the driver it found shows no window.
bool start_sdl()
{
    const char* const named = std::getenv("SDL_VIDEODRIVER");
    if (named && *named) return SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) >= 0;
    const quiet_output quiet;
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) return false;
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    for (const char* const* d = no_display_tbl; d != no_display_end; ++d)
        if (std::strcmp(driver, *d) == 0) {
            SDL_Quit();  // gives a text terminal its settings back
            SDL_SetError("no display: SDL found only its %s driver, which shows no window", driver);
            return false;
        }
    return true;
}

// true on sdl12-compat (versions 1.2.50 and up), SDL 1.2 rebuilt over SDL2.
bool over_sdl2()
{
    static const bool yes = SDL_Linked_Version()->patch >= 50;
    return yes;
}

// What Ctrl with a character types under X, as the classic library reports it: Ctrl+A
// and Ctrl+a are 1, Ctrl+[ is Escape (27), Ctrl+2 and Ctrl+Space type nothing (0).
// sdl12-compat gives the plain character.
Uint16 control_code(Uint16 c)
{
    if ((c >= '@' && c < 0x7F) || c == ' ') return c & 0x1F;
    if (c == '2') return 0;
    if (c >= '3' && c <= '7') return static_cast<Uint16>(c - '3' + 0x1B);
    if (c == '8') return 0x7F;
    if (c == '/') return '_' & 0x1F;
    return c;
}

// The lock last reported for Num Lock [0] and Caps Lock [1]: -1 none yet, 0 off, 1 on.
int lock_shown[2] = {-1, -1};

// Makes the events of both runtimes alike where they tell enough; false: drop the event.
bool even_out(SDL_Event& e)
{
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        SDL_keysym& k = e.key.keysym;
        if ((k.mod & KMOD_CTRL) && over_sdl2()) k.unicode = control_code(k.unicode);
        // A lock key is pressed when its lock goes on and released when it goes off, as the
        // classic library reports it; sdl12-compat reports every stroke as both, each
        // carrying the lock's new state. A report that changes nothing is dropped.
        if (k.sym == SDLK_NUMLOCK || k.sym == SDLK_CAPSLOCK) {
            const bool caps = k.sym == SDLK_CAPSLOCK;
            const int on = (k.mod & (caps ? KMOD_CAPS : KMOD_NUM)) != 0;
            if (lock_shown[caps] == on) return false;
            lock_shown[caps] = on;
            e.type = on ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = on ? SDL_PRESSED : SDL_RELEASED;
        }
        return true;
    }
    // sdl12-compat reports the pointer leaving as a motion to the nearest edge pixel just
    // before the window loses the mouse; the classic library reports no motion there.
    if (e.type == SDL_MOUSEMOTION && over_sdl2()) {
        const SDL_Surface* const s = SDL_GetVideoSurface();
        if (!s || (e.motion.x != 0 && e.motion.y != 0 && e.motion.x != s->w - 1 && e.motion.y != s->h - 1)) return true;
        SDL_Event next;
        const bool leaves = SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 1 &&
                            next.type == SDL_ACTIVEEVENT && next.active.gain == 0 &&
                            (next.active.state & SDL_APPMOUSEFOCUS) != 0;
        return !leaves;
    }
    return true;
}

// The event the program reads for an SDL event, or false when it reads none.
bool translate(const SDL_Event& e, event& ev)
{
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_keysym& k = e.key.keysym;
            const int code = sdl_key_code(k.sym, k.unicode, (k.mod & KMOD_NUM) != 0);
            if (code == 0) return false;  // types nothing and has no code of its own
            ev.type = ev_key;
            ev.keycode = e.type == SDL_KEYUP ? -code : code;
            return true;
        }
        case SDL_MOUSEMOTION:
            ev.type = ev_mouse;
            ev.pos_x = e.motion.x;
            ev.pos_y = e.motion.y;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            ev.type = ev_mouse;
            ev.button = e.button.state == SDL_RELEASED ? -e.button.button : e.button.button;
            ev.pos_x = e.button.x;
            ev.pos_y = e.button.y;
            return true;
        case SDL_USEREVENT:
            ev.type = ev_timer;
            ev.time = e.user.code;
            return true;
        default:
            return false;  // focus, exposure, resizing, joysticks: never reported
    }
}

// A box in SDL's 16-bit rectangle: the size limits keep every box on a surface within it.
SDL_Rect rect_of(const box& b)
{
    return {static_cast<Sint16>(b.x), static_cast<Sint16>(b.y), static_cast<Uint16>(b.w), static_cast<Uint16>(b.h)};
}

Uint32 call_tick(Uint32 interval, void*)
{
    timer_tick();
    return interval;
}

}  // namespace

bool start()
{
    if (!start_sdl()) return false;
    SDL_EnableUNICODE(1);
    SDL_SetEventFilter(thin_motion);
    // Until the program names its window, the window bears the program's name.
    SDL_WM_SetCaption(program_name().c_str(), nullptr);
    return true;
}

const char* failure() { return SDL_GetError(); }

void stop()
{
    if (display_calls == 0) {
        SDL_Quit();
        return;
    }
    // Ending from inside SDL means the display is gone: SDL cannot be shut down now, and
    // the process ends anyway. Only the program's timer goes, or SDL's timer thread
    // would go on calling into SDL while the process unloads it.
    stop_timer();
}

SDL_Surface* new_pixels(int w, int h)
{
    return SDL_CreateRGBSurface(SDL_HWSURFACE | SDL_SRCCOLORKEY, w, h, 32, 0, 0, 0, 0);
}

void free_pixels(SDL_Surface* s) { SDL_FreeSurface(s); }

SDL_Surface* open_display(int w, int h, bool fullscreen)
{
    Uint32 flags = SDL_HWSURFACE | SDL_DOUBLEBUF;
    if (fullscreen) flags |= SDL_FULLSCREEN;
    choose_renderer();
    const display_call on_display;
    SDL_Surface* const display = SDL_SetVideoMode(w, h, 32, flags);
    if (display) window_opened();
    opened_full = fullscreen;
    return display;
}

bool full_screen() { return opened_full; }

SDL_Surface* window_surface() { return SDL_GetVideoSurface(); }

void show(SDL_Surface* display)
{
    const display_call on_display;
    SDL_Flip(display);
}

void fill(SDL_Surface* s, const box* r, std::uint32_t c)
{
    SDL_Rect sr = r ? rect_of(*r) : SDL_Rect{};
    SDL_FillRect(s, r ? &sr : nullptr, c);
}

void copy(SDL_Surface* src, const box& from, SDL_Surface* dst, int to_x, int to_y, bool key_black)
{
    // Never run-length encoded: SDL would then decode and encode the whole surface
    // around every dot drawn on it, and free the window's pixels, which are the display's.
    if (key_black) SDL_SetColorKey(src, SDL_SRCCOLORKEY, SDL_MapRGB(src->format, 0, 0, 0));
    // Nothing to copy: SDL cannot blit a surface onto itself, so spare the twin below.
    if (from.w == 0 || from.h == 0) return;
    SDL_Rect sr = rect_of(from);
    SDL_Rect dr = rect_of({to_x, to_y, from.w, from.h});
    // A surface copied onto itself: SDL cannot blit so, so the box goes through a twin of
    // its own size with the same key, where black keyed out stays black and keyed out.
    if (src == dst) {
        const SDL_PixelFormat& f = *src->format;
        const std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> twin(
            SDL_CreateRGBSurface(SDL_SWSURFACE, from.w, from.h, 32, f.Rmask, f.Gmask, f.Bmask, f.Amask),
            &SDL_FreeSurface);
        if (!twin) return;
        SDL_SetColorKey(twin.get(), src->flags & SDL_SRCCOLORKEY, f.colorkey);
        SDL_UpperBlit(src, &sr, twin.get(), nullptr);
        SDL_UpperBlit(twin.get(), nullptr, dst, &dr);
        return;
    }
    SDL_UpperBlit(src, &sr, dst, &dr);
}

bool lock_pixels(SDL_Surface* s) { return SDL_LockSurface(s) == 0; }

void unlock_pixels(SDL_Surface* s) { SDL_UnlockSurface(s); }

bool write_bmp(SDL_Surface* s, const char* file)
{
    SDL_RWops* const out = SDL_RWFromFile(file, "wb");
    if (!out) return false;
    return SDL_SaveBMP_RW(s, out, 1) == 0;
}

input next_event(event& ev)
{
    const display_call on_display;
    SDL_Event e;
    while (SDL_WaitEvent(&e) != 0) {
        if (e.type == SDL_QUIT) return input::close;
        if (even_out(e) && translate(e, ev)) return input::event;
    }
    return input::ended;
}

bool push_tick(int time)
{
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    e.user.type = SDL_USEREVENT;
    e.user.code = time;
    return SDL_PushEvent(&e) == 0;
}

bool tick_waiting()
{
    SDL_Event e;
    return SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_EVENTMASK(SDL_USEREVENT)) > 0;
}

std::uint32_t ticks() { return SDL_GetTicks(); }

bool start_timer(int ms, void (*tick)())
{
    stop_timer();
    timer_tick = tick;
    timer_id = SDL_AddTimer(static_cast<Uint32>(ms), call_tick, nullptr);
    return timer_id != nullptr;
}

void stop_timer()
{
    if (timer_id) SDL_RemoveTimer(timer_id);
    timer_id = nullptr;
}

void set_caption(const char* title)
{
    const display_call on_display;
    SDL_WM_SetCaption(title, nullptr);
}

void show_cursor(bool show)
{
    const display_call on_display;
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void warp_mouse(int x, int y)
{
    const display_call on_display;
    SDL_WarpMouse(static_cast<Uint16>(x), static_cast<Uint16>(y));
}

}  // namespace genv::platform
