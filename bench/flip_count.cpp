// Preloaded into the demo by scripts/bench: writes the time of every SDL_Flip to the
// file named by GENV_FLIP_LOG, then lets SDL flip as before. Each mouse event makes
// exactly one picture and one flip, so the log counts the demo's redraws and shows
// when the last picture reached the screen, without changing the demo at all.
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
    const int result = real ? real(screen) : -1;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    char line[40];
    const int n = std::snprintf(line, sizeof line, "%lld.%09ld\n", static_cast<long long>(t.tv_sec), t.tv_nsec);
    if (log_fd() >= 0 && n > 0) (void)!write(log_fd(), line, static_cast<size_t>(n));
    return result;
}
