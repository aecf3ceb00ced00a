// Preloaded into the demo by scripts/bench: lets SDL flip as before and writes, for every
// SDL_Flip, the time it ended and how long it took (seconds, milliseconds) to the file
// named by GENV_FLIP_LOG. Each mouse event makes exactly one picture and one flip, so the
// log counts the demo's redraws, shows when the last picture reached the screen and what
// a `refresh` costs, without changing the demo at all.
#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using flip_fn = int (*)(SDL_Surface*);

int log_fd()
{
    static const int fd = [] {
        const char* const path = std::getenv("GENV_FLIP_LOG");
        return path ? open(path, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
    }();
    return fd;
}

}  // namespace

extern "C" int SDL_Flip(SDL_Surface* screen)
{
    static const flip_fn real = reinterpret_cast<flip_fn>(dlsym(RTLD_NEXT, "SDL_Flip"));
    timespec t0{}, t{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const int result = real ? real(screen) : -1;
    clock_gettime(CLOCK_MONOTONIC, &t);
    const double ms = (t.tv_sec - t0.tv_sec) * 1e3 + (t.tv_nsec - t0.tv_nsec) * 1e-6;
    char line[64];
    const int n =
        std::snprintf(line, sizeof line, "%lld.%09ld %.4f\n", static_cast<long long>(t.tv_sec), t.tv_nsec, ms);
    if (log_fd() >= 0 && n > 0) (void)!write(log_fd(), line, static_cast<size_t>(n));
    return result;
}
