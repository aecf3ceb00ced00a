// The desktop platform: SDL 1.2 does the work of every platform step.
#include "desktop_os.hpp"
#include "internal.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <unistd.h>

namespace genv {

namespace {

SDL_TimerID timer_id = nullptr;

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

// SDL 1.2 drops what finds its queue full (128 events): a flood of pointer motion
// while the program is busy would keep the next key or the close request out. When
// the queue is nearly full, the motions queued are dropped for the new one, which
// carries the latest position; otherwise every motion is kept.
int thin_motion(const SDL_Event* e)
{
    constexpr int queue_size = 128, nearly_full = 96;
    if (e->type != SDL_MOUSEMOTION) return 1;
    SDL_Event queued[queue_size];
    if (SDL_PeepEvents(queued, queue_size, SDL_PEEKEVENT, SDL_ALLEVENTS) >= nearly_full)
        SDL_PeepEvents(queued, queue_size, SDL_GETEVENT, SDL_MOUSEMOTIONMASK);
    return 1;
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
            return false;
        }
    return true;
}

}  // namespace

bool start_platform()
{
    if (!start_sdl()) return false;
    SDL_EnableUNICODE(1);
    SDL_SetEventFilter(thin_motion);
    // Until the program names its window, the window bears the program's name.
    SDL_WM_SetCaption(program_name().c_str(), nullptr);
    return true;
}

void stop_platform()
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
    const display_call on_display;
    SDL_Surface* const display = SDL_SetVideoMode(w, h, 32, flags);
    if (display) window_opened();
    return display;
}

void show(SDL_Surface* display)
{
    const display_call on_display;
    SDL_Flip(display);
}

void fill(SDL_Surface* s, SDL_Rect* r, std::uint32_t c) { SDL_FillRect(s, r, c); }

void copy(SDL_Surface* src, SDL_Rect* from, SDL_Surface* dst, SDL_Rect* to, bool key_black)
{
    // Never run-length encoded: SDL would then decode and encode the whole surface
    // around every dot drawn on it, and free the window's pixels, which are the display's.
    if (key_black) SDL_SetColorKey(src, SDL_SRCCOLORKEY, SDL_MapRGB(src->format, 0, 0, 0));
    // Nothing to copy: SDL cannot blit a surface onto itself, so spare the twin below.
    if (from && (from->w == 0 || from->h == 0)) return;
    // A surface copied onto itself: copy from a twin with the same key.
    if (src == dst) {
        const std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> twin(
            SDL_ConvertSurface(src, src->format, SDL_SWSURFACE), &SDL_FreeSurface);
        if (twin) SDL_UpperBlit(twin.get(), from, dst, to);
        return;
    }
    SDL_UpperBlit(src, from, dst, to);
}

bool lock_pixels(SDL_Surface* s) { return SDL_LockSurface(s) == 0; }

void unlock_pixels(SDL_Surface* s) { SDL_UnlockSurface(s); }

bool write_bmp(SDL_Surface* s, const char* file)
{
    SDL_RWops* const out = SDL_RWFromFile(file, "wb");
    if (!out) return false;
    return SDL_SaveBMP_RW(s, out, 1) == 0;
}

bool next_event(SDL_Event& e)
{
    const display_call on_display;
    return SDL_WaitEvent(&e) != 0;
}

bool push_event(SDL_Event& e) { return SDL_PushEvent(&e) == 0; }

bool tick_waiting()
{
    SDL_Event e;
    return SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_EVENTMASK(SDL_USEREVENT)) > 0;
}

std::uint32_t ticks() { return SDL_GetTicks(); }

bool start_timer(int ms, tick_fn tick)
{
    timer_id = SDL_AddTimer(static_cast<Uint32>(ms), tick, nullptr);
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

}  // namespace genv
