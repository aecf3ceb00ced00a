// The window and the library's lifetime: SDL and SDL_ttf start with the window object
// and shut down with it at exit.
#include "graphics.hpp"
#include "internal.hpp"

#include <SDL_ttf.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace genv {

namespace {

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

// Drivers SDL falls back on when there is no display: a text terminal or no screen at all.
const char* const no_display_tbl[] = {"aalib", "caca", "offscreen", "dummy"};
const char* const* const no_display_end = std::end(no_display_tbl);

// Starts SDL; false when it cannot start or, unless the program named a driver, when
// the driver it found shows nothing in a window.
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

groutput::groutput()
{
    // Before main: a library that cannot start has nothing to offer, and nothing may be printed.
    if (!start_sdl()) std::exit(1);
    SDL_EnableUNICODE(1);
    if (TTF_Init() < 0) std::exit(1);
}

// A function-local static: its destruction is registered only once construction has
// finished, so a start-up that ends the process runs no shut-down.
groutput& groutput::instance()
{
    static groutput single_inst;
    return single_inst;
}

groutput::~groutput()
{
    // Release what depends on SDL and SDL_ttf while they still run; SDL frees its own
    // display surface in SDL_Quit.
    surface.reset();
    font.reset();
    antialias = false;
    SDL_Quit();
    TTF_Quit();
}

bool groutput::open(unsigned w, unsigned h, bool fullscreen)
{
    // The old display surface is SDL's; setting a new mode replaces it.
    surface.release();
    Uint32 flags = SDL_HWSURFACE | SDL_DOUBLEBUF;
    if (fullscreen) flags |= SDL_FULLSCREEN;
    // A size SDL cannot hold is refused before SDL sees it: it would overflow SDL's
    // sizes and corrupt memory. 0 asks SDL for the screen's size.
    const bool fits = w <= static_cast<unsigned>(max_width) && h <= static_cast<unsigned>(max_height);
    SDL_Surface* s = fits ? SDL_SetVideoMode(static_cast<int>(w), static_cast<int>(h), 32, flags) : nullptr;
    if (usable(s) && s->w <= max_width && s->h <= max_height) surface.reset(s);
    // Every canvas starts black; sdl12-compat hands back the old pixels on a new mode.
    if (surface) SDL_FillRect(surface.get(), nullptr, 0);
    // The middle of the size opened, which for 0 is the screen's.
    pen_x = static_cast<int>(surface ? static_cast<unsigned>(surface->w) / 2 : w / 2);
    pen_y = static_cast<int>(surface ? static_cast<unsigned>(surface->h) / 2 : h / 2);
    return surface != nullptr;
}

void groutput::refresh()
{
    if (surface) SDL_Flip(surface.get());
}

void groutput::set_title(const std::string& title) { SDL_WM_SetCaption(title.c_str(), nullptr); }

void groutput::showmouse(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void groutput::movemouse(int x, int y) { SDL_WarpMouse(static_cast<Uint16>(x), static_cast<Uint16>(y)); }

}  // namespace genv
