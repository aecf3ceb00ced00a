// Closing the window ends input for good; every later read returns at once.
#include <graphics.hpp>
#include <SDL.h>

#include <gtest/gtest.h>

using namespace genv;

TEST(InputQuit, QuitIsFinal)
{
    ASSERT_TRUE(gin);
    // A key with no code skipped on the way: the read that ends still holds no event.
    SDL_Event skipped{};
    skipped.type = SDL_KEYDOWN;
    skipped.key.keysym.sym = SDLK_PAUSE;
    SDL_PushEvent(&skipped);
    SDL_Event q{};
    q.type = SDL_QUIT;
    SDL_PushEvent(&q);
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.sym = SDLK_a;
    k.key.keysym.unicode = 'a';
    SDL_PushEvent(&k);  // still queued after the quit: never read

    event ev = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(gin >> ev);
    EXPECT_EQ(ev.type, 0);
    EXPECT_EQ(ev.keycode + ev.pos_x + ev.pos_y + ev.button + ev.time, 0);
    for (int i = 0; i < 3; ++i) {
        ev = {1, 2, 3, 4, 5, 6};
        EXPECT_FALSE(gin >> ev);
        EXPECT_EQ(ev.keycode + ev.pos_x + ev.pos_y + ev.button + ev.time + ev.type, 0);
    }
    SDL_Event left;
    EXPECT_EQ(SDL_PollEvent(&left), 1);  // the key is still in the queue
}
