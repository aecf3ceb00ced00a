// Events are pushed into SDL's queue by hand, so the translation runs headless.
#include "keys.hpp"
#include "canvas_probe.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <map>

using namespace genv;

namespace {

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

event read_after(std::initializer_list<SDL_Event> pushed)
{
    for (SDL_Event e : pushed) SDL_PushEvent(&e);
    event ev;
    gin >> ev;
    return ev;
}

// The code Windows-1250 gives a Unicode character, -1 for none: by the system's own
// code page tables, not by the library's.
#ifdef _WIN32
int cp1250(unsigned u)
{
    const wchar_t in = static_cast<wchar_t>(u);
    char out[4];
    BOOL lossy = FALSE;
    // No best fit: a character the code page lacks must not turn into a look-alike.
    const int n = WideCharToMultiByte(1250, WC_NO_BEST_FIT_CHARS, &in, 1, out, sizeof out, nullptr, &lossy);
    if (n != 1 || lossy) return -1;
    return static_cast<unsigned char>(out[0]);
}
#else
int cp1250(unsigned u)
{
    static iconv_t cd = iconv_open("CP1250", "UTF-32LE");
    unsigned char in[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8), 0, 0};
    unsigned char out[4];
    char* ip = reinterpret_cast<char*>(in);
    char* op = reinterpret_cast<char*>(out);
    size_t il = 4, ol = 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != 3) return -1;
    return out[0];
}
#endif

}  // namespace

// Each named key is found again by its script name, its SDL symbol and its page name: a
// name given twice would hide one key behind another on that platform.
TEST(Input, EveryNamedKeyIsFoundByEachOfItsNames)
{
    std::vector<int> codes = {key_tab, key_backspace, key_enter, key_escape, key_space};
    for (int code = key_up; code <= key_scrl; ++code) codes.push_back(code);
    for (int code = key_f1; code <= key_f15; ++code) codes.push_back(code);
    for (const int code : codes) {
        const key_row* const k = key_by_code(code);
        ASSERT_NE(k, nullptr) << code;
        EXPECT_EQ(key_by_name(k->name), k) << k->name;
        EXPECT_EQ(key_by_sdl(k->sdl), k) << k->name;
        EXPECT_EQ(key_by_page(k->page), k) << k->name;
    }
    EXPECT_EQ(key_by_name("Escape"), nullptr) << "names are compared in lower case";
    EXPECT_EQ(key_by_page("Numpad8"), nullptr);
}

// Every SDL key symbol, typing nothing: each special code comes from exactly one symbol,
// and no symbol gives another code at or above 65536.
TEST(Input, EverySpecialCodeComesFromExactlyOneKeySymbol)
{
    std::map<int, int> seen;  // code -> how many symbols gave it
    for (int sym = 0; sym < SDLK_LAST; ++sym) {
        const int code = sdl_key_code(sym, 0);
        if (code < key_up) continue;
        ++seen[code];
        // A special key wins over the character it would type.
        EXPECT_EQ(sdl_key_code(sym, 'x'), code) << "symbol " << sym;
    }
    std::map<int, int> want;
    for (int code = key_up; code <= key_scrl; ++code) want[code] = 1;
    for (int code = key_f1; code <= key_f15; ++code) want[code] = 1;
    EXPECT_EQ(seen, want);
    // Keys with no code of their own and nothing typed are not reported.
    EXPECT_EQ(sdl_key_code(SDLK_PAUSE, 0), 0);
    EXPECT_EQ(sdl_key_code(SDLK_a, 0), 0);
}

// Every character of the basic plane: its Windows-1250 byte where the code page has
// it, its own Unicode value where it has not.
TEST(Input, TypedCharactersFollowWindows1250)
{
    for (unsigned u = 1; u < 0x10000; ++u) {
        if (u >= 0xD800 && u < 0xE000) continue;  // surrogates are not characters
        const int byte = cp1250(u);
        const int want = byte >= 0 ? byte : static_cast<int>(u);
        ASSERT_EQ(sdl_key_code(SDLK_a, u), want) << std::hex << "U+" << u;
    }
    struct {
        unsigned u;
        int code;
    } const telling[] = {{0x151, 0xF5}, {0xE9, 0xE9},  {0x20AC, 0x80}, {0x160, 0x8A},
                         {0xE0, 0xE0},  {0x416, 1046}, {0x102, 0xC3},  {0x2122, 0x99}};
    for (const auto& t : telling) EXPECT_EQ(sdl_key_code(SDLK_a, t.u), t.code);
}

TEST(Input, KeyEvents)
{
    event ev = read_after({key(SDL_KEYDOWN, SDLK_a, 'a')});
    EXPECT_EQ(ev.type, ev_key);
    EXPECT_EQ(ev.keycode, 97);
    EXPECT_EQ(ev.pos_x + ev.pos_y + ev.button + ev.time, 0);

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
        if (k.code == 0) continue;
        SDL_Event down = key(SDL_KEYDOWN, k.sym, 0), up = key(SDL_KEYUP, k.sym, 0);
        EXPECT_EQ(read_after({down}).keycode, k.code);
        EXPECT_EQ(read_after({up}).keycode, -k.code);
        down.key.keysym.mod = up.key.keysym.mod = KMOD_NUM;
        down.key.keysym.unicode = k.typed;
        EXPECT_EQ(read_after({down, up, key(SDL_KEYDOWN, SDLK_a, 'a')}).keycode, k.typed);
        EXPECT_EQ(read_after({}).keycode, 'a') << "the release with Num Lock on was reported";
    }
}

TEST(Input, MouseEvents)
{
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.type = SDL_MOUSEMOTION;
    m.motion.state = SDL_BUTTON(1);
    m.motion.x = 10;
    m.motion.y = 20;
    event ev = read_after({m});
    EXPECT_EQ(ev.type, ev_mouse);
    EXPECT_EQ(std::make_pair(ev.pos_x, ev.pos_y), std::make_pair(10, 20));
    EXPECT_EQ(ev.button, 0);

    m.motion.x = 65535;
    ev = read_after({m});
    EXPECT_EQ(ev.pos_x, 65535);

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
    const event ev = read_after({active, expose, resize, user});
    EXPECT_EQ(ev.type, ev_timer);
    EXPECT_EQ(ev.time, 1234);
    EXPECT_EQ(ev.keycode + ev.pos_x + ev.pos_y + ev.button, 0);
}
