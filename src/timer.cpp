// Timer events: the platform's timer queues a tick for the event source.
#include "graphics.hpp"
#include "internal.hpp"

namespace genv {

namespace {

// Runs on the timer's own thread on the desktop: it touches nothing of the library,
// and the queue guards itself.
void tick()
{
    // One tick waiting is enough: more would fill the small queue while the program is
    // busy, and the keys and the close request that come next would be dropped. Only
    // this thread adds ticks, so none can slip in between the look and the push.
    if (!platform::tick_waiting()) platform::push_tick(static_cast<int>(platform::ticks()));
}

}  // namespace

void grinput::timer(int ms)
{
    if (script_link && script_link->timer) return script_link->timer(ms);
    platform::stop_timer();
    if (ms > 0) platform::start_timer(ms, tick);
}

}  // namespace genv
