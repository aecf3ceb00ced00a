// Timer events: SDL's timer thread pushes a tick into the event queue.
#include "graphics.hpp"
#include "internal.hpp"

namespace genv {

namespace {

SDL_TimerID timer_id = nullptr;

// Runs on SDL's timer thread: it touches nothing of the library, SDL guards its queue.
Uint32 timer_event(Uint32 interval, void*)
{
    SDL_Event e;
    e.type = SDL_USEREVENT;
    e.user.type = SDL_USEREVENT;
    e.user.code = static_cast<int>(SDL_GetTicks());
    e.user.data1 = nullptr;
    e.user.data2 = nullptr;
    SDL_PushEvent(&e);
    return interval;
}

}  // namespace

void grinput::timer(int ms)
{
    if (timer_id) {
        SDL_RemoveTimer(timer_id);
        timer_id = nullptr;
    }
    if (ms > 0) timer_id = SDL_AddTimer(static_cast<Uint32>(ms), timer_event, nullptr);
}

}  // namespace genv
