// Events are pushed into SDL's queue by hand, so the translation runs headless.
#include "canvas_probe.hpp"
#include "keys.hpp"

#include <gtest/gtest.h>

using namespace genv;

namespace {

// A unicode of 0 stands for a key that types nothing. The event starts zeroed, so its mod is empty
// and Num Lock counts as off until a test sets KMOD_NUM.
SDL_Event key(Uint8 type, SDLKey sym, Uint16 unicode)
{
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.unicode = unicode;
    return e;
}

SDL_Event button(Uint8 type, Uint8 b, Uint16 x, Uint16 y)
{
    SDL_Event e{};
    e.type = type;
    e.button.type = type;
    e.button.button = b;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// Makes a single read after pushing: events that report nothing are passed over, and what follows
// the reported one stays queued for the next call. Something in the queue must be reportable, or
// the read has nothing to end on.
event read_after(std::initializer_list<SDL_Event> pushed)
{
    for (SDL_Event e : pushed) SDL_PushEvent(&e);
    event ev;
    gin >> ev;
    return ev;
}

}  // namespace

TEST(Input, KeyEvents)
{
    event ev = read_after({key(SDL_KEYDOWN, SDLK_a, 'a')});
    EXPECT_EQ(ev.type, ev_key);
    EXPECT_EQ(ev.keycode, 97);
    EXPECT_EQ(ev.pos_x + ev.pos_y + ev.button + ev.time, 0);

    // A release is reported as the negated code of the key.
    ev = read_after({key(SDL_KEYUP, SDLK_UP, 0)});
    EXPECT_EQ(ev.keycode, -key_up);

    // A key that types nothing and has no row is skipped; the read goes on.
    ev = read_after({key(SDL_KEYUP, SDLK_a, 0), key(SDL_KEYDOWN, SDLK_PAUSE, 0), key(SDL_KEYDOWN, SDLK_ESCAPE, 27)});
    EXPECT_EQ(ev.type, ev_key);
    EXPECT_EQ(ev.keycode, key_escape);

    ev = read_after({key(SDL_KEYUP, SDLK_LSHIFT, 0)});
    EXPECT_EQ(ev.keycode, -key_lshift);
}

// With Num Lock off the keypad types nothing: its keys stand for the navigation keys
// printed on them, on press and release. With Num Lock on they type digits.
TEST(Input, KeypadWithoutNumLock)
{
    struct {
        SDLKey sym;
        int code;      // Num Lock off
        Uint16 typed;  // Num Lock on
    } const cases[] = {
        {SDLK_KP8, key_up, '8'},           {SDLK_KP2, key_down, '2'}, {SDLK_KP6, key_right, '6'},
        {SDLK_KP4, key_left, '4'},         {SDLK_KP7, key_home, '7'}, {SDLK_KP1, key_end, '1'},
        {SDLK_KP9, key_pgup, '9'},         {SDLK_KP3, key_pgdn, '3'}, {SDLK_KP0, key_insert, '0'},
        {SDLK_KP_PERIOD, key_delete, '.'}, {SDLK_KP5, 0, '5'},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sym);
        EXPECT_EQ(sdl_key_code(k.sym, 0, false), k.code);
        EXPECT_EQ(sdl_key_code(k.sym, k.typed, true), k.typed);
        EXPECT_EQ(sdl_key_code(k.sym, 0, true), 0) << "a release with Num Lock on types nothing";
        // Keypad 5 stands for no navigation key, so without Num Lock its events report nothing and
        // a read would not end on them.
        if (k.code == 0) continue;
        SDL_Event down = key(SDL_KEYDOWN, k.sym, 0), up = key(SDL_KEYUP, k.sym, 0);
        EXPECT_EQ(read_after({down}).keycode, k.code);
        EXPECT_EQ(read_after({up}).keycode, -k.code);
        down.key.keysym.mod = up.key.keysym.mod = KMOD_NUM;
        down.key.keysym.unicode = k.typed;
        // The 'a' is a marker: this read returns the typed character, and the next one, which
        // pushes nothing, must return 'a'. Had the release been reported, its code would come
        // first.
        EXPECT_EQ(read_after({down, up, key(SDL_KEYDOWN, SDLK_a, 'a')}).keycode, k.typed);
        EXPECT_EQ(read_after({}).keycode, 'a') << "the release with Num Lock on was reported";
    }
}

TEST(Input, MouseEvents)
{
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.type = SDL_MOUSEMOTION;
    // Button 1 is held during the motion, yet the result must carry button 0: only presses and
    // releases name a button.
    m.motion.state = SDL_BUTTON(1);
    m.motion.x = 10;
    m.motion.y = 20;
    event ev = read_after({m});
    EXPECT_EQ(ev.type, ev_mouse);
    EXPECT_EQ(std::make_pair(ev.pos_x, ev.pos_y), std::make_pair(10, 20));
    EXPECT_EQ(ev.button, 0);

    // The largest 16-bit position; passed through a signed 16-bit value it would come out as -1.
    m.motion.x = 65535;
    ev = read_after({m});
    EXPECT_EQ(ev.pos_x, 65535);

    // Each button gives its number on press and the negative on release, for instance 3 and then
    // -3.
    const int buttons[] = {1, 2, 3, 4, 5};
    for (int b : buttons) {
        ev = read_after({button(SDL_MOUSEBUTTONDOWN, b, 5, 6)});
        EXPECT_EQ(ev.type, ev_mouse);
        EXPECT_EQ(ev.button, b);
        EXPECT_EQ(std::make_pair(ev.pos_x, ev.pos_y), std::make_pair(5, 6));
        ev = read_after({button(SDL_MOUSEBUTTONUP, b, 5, 6)});
        EXPECT_EQ(ev.button, -b);
    }
}

TEST(Input, OtherEventsAreSkipped)
{
    SDL_Event active{};
    active.type = SDL_ACTIVEEVENT;
    SDL_Event expose{};
    expose.type = SDL_VIDEOEXPOSE;
    SDL_Event resize{};
    resize.type = SDL_VIDEORESIZE;
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    user.user.code = 1234;
    // A single read passes over the first three and turns the user event into a timer event whose
    // time is the user code.
    const event ev = read_after({active, expose, resize, user});
    EXPECT_EQ(ev.type, ev_timer);
    EXPECT_EQ(ev.time, 1234);
    EXPECT_EQ(ev.keycode + ev.pos_x + ev.pos_y + ev.button, 0);
}
