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
    // One tick waiting is enough: more would fill SDL's small queue while the program
    // is busy, and the keys and the close request that come next would be dropped.
    // Only this thread adds ticks, so none can slip in between the look and the push.
    if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_EVENTMASK(SDL_USEREVENT)) > 0) return interval;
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
