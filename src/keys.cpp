// Keys: one table of named keys for every platform and for scripted input, and the code
// page typed characters arrive in.
#include "keys.hpp"

#include "graphics.hpp"

#include <SDL_keysym.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace genv {

namespace {

// The keys that type no character of their own, and the five whose character has a name.
const key_row key_tbl[] = {
    {"tab", key_tab, SDLK_TAB, "Tab"},
    {"backspace", key_backspace, SDLK_BACKSPACE, "Backspace"},
    {"enter", key_enter, SDLK_RETURN, "Enter"},
    {"escape", key_escape, SDLK_ESCAPE, "Escape"},
    {"space", key_space, SDLK_SPACE, "Space"},
    {"up", key_up, SDLK_UP, "ArrowUp"},
    {"down", key_down, SDLK_DOWN, "ArrowDown"},
    {"right", key_right, SDLK_RIGHT, "ArrowRight"},
    {"left", key_left, SDLK_LEFT, "ArrowLeft"},
    {"insert", key_insert, SDLK_INSERT, "Insert"},
    {"delete", key_delete, SDLK_DELETE, "Delete"},
    {"home", key_home, SDLK_HOME, "Home"},
    {"end", key_end, SDLK_END, "End"},
    {"pgup", key_pgup, SDLK_PAGEUP, "PageUp"},
    {"pgdn", key_pgdn, SDLK_PAGEDOWN, "PageDown"},
    {"lshift", key_lshift, SDLK_LSHIFT, "ShiftLeft"},
    {"rshift", key_rshift, SDLK_RSHIFT, "ShiftRight"},
    {"lctrl", key_lctrl, SDLK_LCTRL, "ControlLeft"},
    {"rctrl", key_rctrl, SDLK_RCTRL, "ControlRight"},
    {"lalt", key_lalt, SDLK_LALT, "AltLeft"},
    {"ralt", key_ralt, SDLK_RALT, "AltRight"},
    {"lwin", key_lwin, SDLK_LSUPER, "MetaLeft"},
    {"rwin", key_rwin, SDLK_RSUPER, "MetaRight"},
    {"menu", key_menu, SDLK_MENU, "ContextMenu"},
    {"numl", key_numl, SDLK_NUMLOCK, "NumLock"},
    {"capsl", key_capsl, SDLK_CAPSLOCK, "CapsLock"},
    {"scrl", key_scrl, SDLK_SCROLLOCK, "ScrollLock"},
    {"f1", key_f1, SDLK_F1, "F1"},
    {"f2", key_f2, SDLK_F2, "F2"},
    {"f3", key_f3, SDLK_F3, "F3"},
    {"f4", key_f4, SDLK_F4, "F4"},
    {"f5", key_f5, SDLK_F5, "F5"},
    {"f6", key_f6, SDLK_F6, "F6"},
    {"f7", key_f7, SDLK_F7, "F7"},
    {"f8", key_f8, SDLK_F8, "F8"},
    {"f9", key_f9, SDLK_F9, "F9"},
    {"f10", key_f10, SDLK_F10, "F10"},
    {"f11", key_f11, SDLK_F11, "F11"},
    {"f12", key_f12, SDLK_F12, "F12"},
    {"f13", key_f13, SDLK_F13, "F13"},
    {"f14", key_f14, SDLK_F14, "F14"},
    {"f15", key_f15, SDLK_F15, "F15"},
};
const key_row* const key_tbl_end = std::end(key_tbl);

struct code_pair {
    int from;
    int to;
};

// Keypad keys that stand for navigation keys while Num Lock is off, when they type
// nothing. The middle key (5) stands for none.
const code_pair keypad_tbl[] = {
    {SDLK_KP0, key_insert}, {SDLK_KP1, key_end},          {SDLK_KP2, key_down}, {SDLK_KP3, key_pgdn},
    {SDLK_KP4, key_left},   {SDLK_KP6, key_right},        {SDLK_KP7, key_home}, {SDLK_KP8, key_up},
    {SDLK_KP9, key_pgup},   {SDLK_KP_PERIOD, key_delete},
};

// Windows-1250 bytes 0x80-0xFF whose Unicode value differs from the byte, by Unicode
// value, for the binary search.
const code_pair charcode_tbl[] = {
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

template <typename Pred>
const key_row* find_key(Pred pred)
{
    const key_row* const r = std::find_if(key_tbl, key_tbl_end, pred);
    return r == key_tbl_end ? nullptr : r;
}

}  // namespace

const key_row* key_by_name(const std::string& name)
{
    return find_key([&name](const key_row& k) { return name == k.name; });
}

const key_row* key_by_code(int code)
{
    return find_key([code](const key_row& k) { return k.code == code; });
}

const key_row* key_by_sdl(int sym)
{
    return find_key([sym](const key_row& k) { return k.sdl == sym; });
}

const key_row* key_by_page(const char* page)
{
    return find_key([page](const key_row& k) { return std::strcmp(k.page, page) == 0; });
}

int char_code(unsigned unicode)
{
    const code_pair* const end = std::end(charcode_tbl);
    const code_pair* const r =
        std::lower_bound(std::begin(charcode_tbl), end, unicode,
                         [](const code_pair& p, unsigned u) { return static_cast<unsigned>(p.from) < u; });
    return r != end && static_cast<unsigned>(r->from) == unicode ? r->to : static_cast<int>(unicode);
}

unsigned code_char(int code)
{
    for (const code_pair& p : charcode_tbl)
        if (p.to == code) return static_cast<unsigned>(p.from);
    return static_cast<unsigned>(code);
}

int sdl_key_code(int sym, unsigned unicode, bool num_lock)
{
    // A key of its own wins over the character it would type; the five named characters
    // come as typed, so that a release, which types nothing, is not reported.
    if (const key_row* k = key_by_sdl(sym))
        if (k->code >= key_up) return k->code;
    if (!num_lock)
        for (const code_pair& p : keypad_tbl)
            if (p.from == sym) return p.to;
    return unicode == 0 ? 0 : char_code(unicode);
}

}  // namespace genv
