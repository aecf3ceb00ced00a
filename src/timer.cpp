// Timer events: the platform's timer pushes a tick into the event queue.
#include "graphics.hpp"
#include "internal.hpp"

namespace genv {

namespace {

// Runs on the timer's own thread on the desktop: it touches nothing of the library,
// and the queue guards itself.
Uint32 timer_event(Uint32 interval, void*)
{
    // One tick waiting is enough: more would fill SDL's small queue while the program
    // is busy, and the keys and the close request that come next would be dropped.
    // Only this thread adds ticks, so none can slip in between the look and the push.
    if (tick_waiting()) return interval;
    SDL_Event e;
    e.type = SDL_USEREVENT;
    e.user.type = SDL_USEREVENT;
    e.user.code = static_cast<int>(ticks());
    e.user.data1 = nullptr;
    e.user.data2 = nullptr;
    push_event(e);
    return interval;
}

}  // namespace

void grinput::timer(int ms)
{
    stop_timer();
    if (ms > 0) start_timer(ms, timer_event);
}

}  // namespace genv
