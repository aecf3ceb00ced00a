#include "canvas_probe.hpp"

#include <gtest/gtest.h>

using namespace genv;

namespace {

void drain()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
}

}  // namespace

TEST(Timer, TicksArriveWithRisingTimes)
{
    drain();
    const int start = static_cast<int>(SDL_GetTicks());
    gin.timer(20);
    int first = 0, last = start;
    for (int i = 0; i < 5; ++i) {
        event ev;
        ASSERT_TRUE(gin >> ev);
        EXPECT_EQ(ev.type, ev_timer);
        EXPECT_EQ(ev.keycode + ev.pos_x + ev.pos_y + ev.button, 0);
        EXPECT_GT(ev.time, last);
        last = ev.time;
        if (i == 0) first = ev.time;
    }
    gin.timer(0);
    // Four periods of 20 ms lie between the first and the fifth tick (SDL's timer
    // resolution is 10 ms).
    EXPECT_GE(last - first, 60);
}

TEST(Timer, StopAndReplace)
{
    gin.timer(0);  // nothing runs: nothing happens
    gin.timer(1000);
    gin.timer(-5);
    drain();
    SDL_Delay(60);
    SDL_Event e;
    EXPECT_EQ(SDL_PollEvent(&e), 0) << "a stopped timer ticked";

    // A 30 ms timer replacing a 1 s one: ticks come every 30 ms, not every second.
    gin.timer(1000);
    gin.timer(30);
    const Uint32 start = SDL_GetTicks();
    event ev;
    ASSERT_TRUE(gin >> ev);
    EXPECT_EQ(ev.type, ev_timer);
    EXPECT_LT(SDL_GetTicks() - start, 500u);
    gin.timer(0);
    drain();
}

// A tick keeps the time it fired at, however late it is read.
TEST(Timer, StampIsFiringTime)
{
    drain();
    gin.timer(10);
    SDL_Delay(35);
    gin.timer(0);
    SDL_Delay(50);
    const int read_at = static_cast<int>(SDL_GetTicks());
    event ev;
    ASSERT_TRUE(gin >> ev);
    EXPECT_EQ(ev.type, ev_timer);
    EXPECT_LE(ev.time, read_at - 40);
    drain();
}
