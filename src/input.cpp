// Event source: SDL events turned into key, mouse and timer records.
#include "graphics.hpp"
#include "internal.hpp"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace genv {

namespace {

struct code_row {
    int key;
    int code;
};

// SDL key symbols with a code of their own, sorted by symbol for the binary search.
// SDL numbers the right-hand modifiers before their left-hand twins.
const code_row keysym_tbl[] = {
    {SDLK_DELETE, key_delete}, {SDLK_UP, key_up},         {SDLK_DOWN, key_down},      {SDLK_RIGHT, key_right},
    {SDLK_LEFT, key_left},     {SDLK_INSERT, key_insert}, {SDLK_HOME, key_home},      {SDLK_END, key_end},
    {SDLK_PAGEUP, key_pgup},   {SDLK_PAGEDOWN, key_pgdn}, {SDLK_F1, key_f1},          {SDLK_F2, key_f2},
    {SDLK_F3, key_f3},         {SDLK_F4, key_f4},         {SDLK_F5, key_f5},          {SDLK_F6, key_f6},
    {SDLK_F7, key_f7},         {SDLK_F8, key_f8},         {SDLK_F9, key_f9},          {SDLK_F10, key_f10},
    {SDLK_F11, key_f11},       {SDLK_F12, key_f12},       {SDLK_F13, key_f13},        {SDLK_F14, key_f14},
    {SDLK_F15, key_f15},       {SDLK_NUMLOCK, key_numl},  {SDLK_CAPSLOCK, key_capsl}, {SDLK_SCROLLOCK, key_scrl},
    {SDLK_RSHIFT, key_rshift}, {SDLK_LSHIFT, key_lshift}, {SDLK_RCTRL, key_rctrl},    {SDLK_LCTRL, key_lctrl},
    {SDLK_RALT, key_ralt},     {SDLK_LALT, key_lalt},     {SDLK_LSUPER, key_lwin},    {SDLK_RSUPER, key_rwin},
    {SDLK_MENU, key_menu},
};
const code_row* const keysym_end = std::end(keysym_tbl);

// Keypad keys that stand for navigation keys while Num Lock is off, when they type
// nothing; sorted by symbol. The middle key (5) stands for none.
const code_row keypad_tbl[] = {
    {SDLK_KP0, key_insert}, {SDLK_KP1, key_end},          {SDLK_KP2, key_down}, {SDLK_KP3, key_pgdn},
    {SDLK_KP4, key_left},   {SDLK_KP6, key_right},        {SDLK_KP7, key_home}, {SDLK_KP8, key_up},
    {SDLK_KP9, key_pgup},   {SDLK_KP_PERIOD, key_delete},
};
const code_row* const keypad_end = std::end(keypad_tbl);

// Windows-1250 bytes 0x80-0xFF whose Unicode value differs from the byte, by Unicode
// value. Typed characters arrive in this code page.
const code_row charcode_tbl[] = {
    {0x0102, 0xC3}, {0x0103, 0xE3}, {0x0104, 0xA5}, {0x0105, 0xB9}, {0x0106, 0xC6}, {0x0107, 0xE6}, {0x010C, 0xC8},
    {0x010D, 0xE8}, {0x010E, 0xCF}, {0x010F, 0xEF}, {0x0110, 0xD0}, {0x0111, 0xF0}, {0x0118, 0xCA}, {0x0119, 0xEA},
    {0x011A, 0xCC}, {0x011B, 0xEC}, {0x0139, 0xC5}, {0x013A, 0xE5}, {0x013D, 0xBC}, {0x013E, 0xBE}, {0x0141, 0xA3},
    {0x0142, 0xB3}, {0x0143, 0xD1}, {0x0144, 0xF1}, {0x0147, 0xD2}, {0x0148, 0xF2}, {0x0150, 0xD5}, {0x0151, 0xF5},
    {0x0154, 0xC0}, {0x0155, 0xE0}, {0x0158, 0xD8}, {0x0159, 0xF8}, {0x015A, 0x8C}, {0x015B, 0x9C}, {0x015E, 0xAA},
    {0x015F, 0xBA}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0162, 0xDE}, {0x0163, 0xFE}, {0x0164, 0x8D}, {0x0165, 0x9D},
    {0x016E, 0xD9}, {0x016F, 0xF9}, {0x0170, 0xDB}, {0x0171, 0xFB}, {0x0179, 0x8F}, {0x017A, 0x9F}, {0x017B, 0xAF},
    {0x017C, 0xBF}, {0x017D, 0x8E}, {0x017E, 0x9E}, {0x02C7, 0xA1}, {0x02D8, 0xA2}, {0x02D9, 0xFF}, {0x02DB, 0xB2},
    {0x02DD, 0xBD}, {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82}, {0x201C, 0x93},
    {0x201D, 0x94}, {0x201E, 0x84}, {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89},
    {0x2039, 0x8B}, {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99},
};
const code_row* const charcode_end = std::end(charcode_tbl);

// Binary search over [first, last); null when the key has no row.
const code_row* find_row(const code_row* first, const code_row* last, int key)
{
    while (first < last) {
        const code_row* const mid = first + (last - first) / 2;
        if (mid->key == key) return mid;
        if (key < mid->key)
            last = mid;
        else
            first = mid + 1;
    }
    return nullptr;
}

// A program started with GENV_SCRIPT but linked without genv::script would wait for real
// input that never comes on a headless run: it says so once and reads nothing.
bool script_unheard()
{
    static const bool unheard = [] {
        const char* const file = std::getenv("GENV_SCRIPT");
        if (script_link || file == nullptr || *file == '\0') return false;
        std::fputs(
            "genv: GENV_SCRIPT is set, but scripted input needs the program linked with "
            "genv-script (genv::script); no input is read\n",
            stderr);
        std::fflush(stderr);  // Windows buffers stderr when it is not a console
        return true;
    }();
    return unheard;
}

}  // namespace

const script_hooks* script_link = nullptr;

int translate_key(int sym, unsigned unicode, bool num_lock)
{
    if (const code_row* r = find_row(keysym_tbl, keysym_end, sym)) return r->code;
    if (!num_lock)
        if (const code_row* r = find_row(keypad_tbl, keypad_end, sym)) return r->code;
    if (unicode == 0) return 0;
    const code_row* r = find_row(charcode_tbl, charcode_end, static_cast<int>(unicode));
    return r ? r->code : static_cast<int>(unicode);
}

grinput& grinput::instance()
{
    static grinput single_inst;
    return single_inst;
}

grinput& grinput::wait_event(event& ev)
{
    static const event nullev = {0, 0, 0, 0, 0, 0};
    ev = nullev;
    if (!quit && script_unheard()) quit = true;
    if (quit) {
        if (script_link) script_link->read_after_end();
        return *this;
    }
    SDL_Event e;
    for (;;) {
        if (!next_event(e)) {
            quit = true;
            return *this;
        }
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const int code =
                    translate_key(e.key.keysym.sym, e.key.keysym.unicode, (e.key.keysym.mod & KMOD_NUM) != 0);
                if (code == 0) continue;  // types nothing and has no code of its own
                ev.type = ev_key;
                ev.keycode = e.type == SDL_KEYUP ? -code : code;
                return *this;
            }
            case SDL_MOUSEMOTION:
                ev.type = ev_mouse;
                ev.pos_x = e.motion.x;
                ev.pos_y = e.motion.y;
                return *this;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                ev.type = ev_mouse;
                ev.button = e.button.state == SDL_RELEASED ? -e.button.button : e.button.button;
                ev.pos_x = e.button.x;
                ev.pos_y = e.button.y;
                return *this;
            case SDL_QUIT:
                quit = true;
                return *this;
            case SDL_USEREVENT:
                ev.type = ev_timer;
                ev.time = e.user.code;
                return *this;
            default:
                continue;  // focus, exposure, resizing, joysticks: never reported
        }
    }
}

}  // namespace genv
