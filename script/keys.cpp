// Scripted input: key words of script lines, read and written.
#include "script_internal.hpp"

#include <graphics.hpp>

#include <cctype>
#include <iterator>
#include <sstream>

namespace genv_script {

namespace {

struct named_key {
    const char* name;
    int code;        // what the program reads
    SDLKey sym;      // the key SDL reports for it
    Uint16 unicode;  // the character SDL reports for it
};

// Keys with a name of their own; every other key is given by its code or character.
const named_key key_tbl[] = {
    {"tab", genv::key_tab, SDLK_TAB, 9},
    {"backspace", genv::key_backspace, SDLK_BACKSPACE, 8},
    {"enter", genv::key_enter, SDLK_RETURN, 13},
    {"escape", genv::key_escape, SDLK_ESCAPE, 27},
    {"space", genv::key_space, SDLK_SPACE, 32},
    {"up", genv::key_up, SDLK_UP, 0},
    {"down", genv::key_down, SDLK_DOWN, 0},
    {"right", genv::key_right, SDLK_RIGHT, 0},
    {"left", genv::key_left, SDLK_LEFT, 0},
    {"insert", genv::key_insert, SDLK_INSERT, 0},
    {"delete", genv::key_delete, SDLK_DELETE, 0},
    {"home", genv::key_home, SDLK_HOME, 0},
    {"end", genv::key_end, SDLK_END, 0},
    {"pgup", genv::key_pgup, SDLK_PAGEUP, 0},
    {"pgdn", genv::key_pgdn, SDLK_PAGEDOWN, 0},
    {"lshift", genv::key_lshift, SDLK_LSHIFT, 0},
    {"rshift", genv::key_rshift, SDLK_RSHIFT, 0},
    {"lctrl", genv::key_lctrl, SDLK_LCTRL, 0},
    {"rctrl", genv::key_rctrl, SDLK_RCTRL, 0},
    {"lalt", genv::key_lalt, SDLK_LALT, 0},
    {"ralt", genv::key_ralt, SDLK_RALT, 0},
    {"lwin", genv::key_lwin, SDLK_LSUPER, 0},
    {"rwin", genv::key_rwin, SDLK_RSUPER, 0},
    {"menu", genv::key_menu, SDLK_MENU, 0},
    {"numl", genv::key_numl, SDLK_NUMLOCK, 0},
    {"capsl", genv::key_capsl, SDLK_CAPSLOCK, 0},
    {"scrl", genv::key_scrl, SDLK_SCROLLOCK, 0},
    {"f1", genv::key_f1, SDLK_F1, 0},
    {"f2", genv::key_f2, SDLK_F2, 0},
    {"f3", genv::key_f3, SDLK_F3, 0},
    {"f4", genv::key_f4, SDLK_F4, 0},
    {"f5", genv::key_f5, SDLK_F5, 0},
    {"f6", genv::key_f6, SDLK_F6, 0},
    {"f7", genv::key_f7, SDLK_F7, 0},
    {"f8", genv::key_f8, SDLK_F8, 0},
    {"f9", genv::key_f9, SDLK_F9, 0},
    {"f10", genv::key_f10, SDLK_F10, 0},
    {"f11", genv::key_f11, SDLK_F11, 0},
    {"f12", genv::key_f12, SDLK_F12, 0},
    {"f13", genv::key_f13, SDLK_F13, 0},
    {"f14", genv::key_f14, SDLK_F14, 0},
    {"f15", genv::key_f15, SDLK_F15, 0},
};
const named_key* const key_end = std::end(key_tbl);

const named_key* by_code(int code)
{
    for (const named_key* n = key_tbl; n != key_end; ++n)
        if (n->code == code) return n;
    return nullptr;
}

SDL_keysym keysym_of(const named_key& n)
{
    SDL_keysym k{};
    k.sym = n.sym;
    k.unicode = n.unicode;
    return k;
}

void append_utf8(std::string& out, Uint16 ch)
{
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | ch >> 6);
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | ch >> 12);
        out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

}  // namespace

bool decode_utf8(const std::string& text, std::vector<Uint16>& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        int more = 0;
        unsigned long cp = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            more = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2;
            cp = b & 0x0F;
        } else {
            return false;  // a stray continuation byte, or beyond U+FFFF
        }
        if (i + more >= text.size() && more > 0) return false;  // cut off at the end
        for (int k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Overlong forms and surrogates are not characters.
        if ((more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0)
            return false;
        out.push_back(static_cast<Uint16>(cp));
        i += more + 1;
    }
    return true;
}

SDL_keysym typed_key(Uint16 ch)
{
    for (const named_key* n = key_tbl; n != key_end; ++n)
        if (n->unicode != 0 && n->unicode == ch) return keysym_of(*n);
    // Any other character: the library turns it into its Windows-1250 code.
    SDL_keysym k{};
    k.unicode = ch;
    return k;
}

bool parse_key(const std::string& word, SDL_keysym& k)
{
    std::vector<Uint16> chars;
    if (decode_utf8(word, chars) && chars.size() == 1) {
        k = typed_key(chars[0]);
        return true;
    }
    const std::string name = [&] {
        std::string l = word;
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l;
    }();
    for (const named_key* n = key_tbl; n != key_end; ++n) {
        if (name == n->name) {
            k = keysym_of(*n);
            return true;
        }
    }
    std::istringstream num(word);
    int code = 0;
    if (!(num >> code) || !num.eof() || code <= 0) return false;
    if (const named_key* n = by_code(code)) {
        k = keysym_of(*n);
        return true;
    }
    // Any other code is a typed character; the library reads it back unchanged.
    if (code > 0xFFFF) return false;
    k = SDL_keysym{};
    k.unicode = static_cast<Uint16>(code);
    return true;
}

std::string key_word(int code, Uint16 unicode)
{
    if (const named_key* n = by_code(code)) return n->name;
    // A printable character is written as itself, in UTF-8.
    if (unicode > 0x20 && unicode != 0x7F && !(unicode >= 0x80 && unicode < 0xA0) &&
        !(unicode >= 0xD800 && unicode <= 0xDFFF)) {
        std::string s;
        append_utf8(s, unicode);
        return s;
    }
    // A number of one digit would read as that digit: give it two.
    const int n = unicode != 0 ? unicode : code;
    return (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace genv_script
