// Scripted input: when GENV_SCRIPT names a file, the program's event reads take their
// events from it, one line at a time, instead of from the keyboard and mouse.
//
// The link replaces SDL_WaitEvent with the function below (ld --wrap), so the library and
// the program stay exactly as they are. Every read the program makes runs here, on its own
// thread, after it has handled the event before: `save` therefore writes what the program
// had drawn by then.
//
// Lines: mouse X Y | press B X Y | release B X Y | key K | keyup K | wait MS | save FILE |
// quit. K is a number, a single character or a key name (escape, up, f1, ...). Empty lines
// and lines starting with # are skipped. When the script runs out the window is closed.
// A line that cannot be understood, or a save that fails, ends the program with status 2.
// The mouse pointer is hidden from the first read on, as no one can see it.
#include <graphics.hpp>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int __real_SDL_WaitEvent(SDL_Event* e);
extern "C" int __wrap_SDL_WaitEvent(SDL_Event* e);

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

struct script {
    bool active = false;
    bool started = false;  // the first read has been made
    std::vector<std::string> lines;
    std::size_t next = 0;   // index of the line to run next
    bool waiting = false;   // a `wait` runs
    Uint32 wait_until = 0;  // and ends at this tick
};

[[noreturn]] void fail(std::size_t line, const std::string& text, const std::string& why)
{
    std::cerr << "genv script, line " << line + 1 << " (" << text << "): " << why << '\n';
    std::exit(2);
}

script& the_script()
{
    static script s = [] {
        script loaded;
        const char* const file = std::getenv("GENV_SCRIPT");
        if (file == nullptr || *file == '\0') return loaded;
        std::ifstream in(file);
        if (!in) {
            std::cerr << "genv script: cannot read " << file << '\n';
            std::exit(2);
        }
        loaded.active = true;
        for (std::string l; std::getline(in, l);) loaded.lines.push_back(l);
        return loaded;
    }();
    return s;
}

// A key given as a name, a single character or a number; false if it is none of these.
bool parse_key(const std::string& word, SDL_keysym& k)
{
    k = SDL_keysym{};
    for (const named_key& n : key_tbl) {
        if (word == n.name) {
            k.sym = n.sym;
            k.unicode = n.unicode;
            return true;
        }
    }
    int code = 0;
    if (word.size() == 1) {
        code = static_cast<unsigned char>(word[0]);
    } else {
        std::istringstream num(word);
        if (!(num >> code) || !num.eof() || code <= 0) return false;
    }
    for (const named_key& n : key_tbl) {
        if (code == n.code) {
            k.sym = n.sym;
            k.unicode = n.unicode;
            return true;
        }
    }
    // Any other code is a typed character; the library reads it back unchanged.
    if (code > 0xFFFF) return false;
    k.unicode = static_cast<Uint16>(code);
    return true;
}

// Runs script lines until one gives the program an event (true) or a `wait` starts (false).
bool next_scripted(script& s, SDL_Event& e)
{
    while (s.next < s.lines.size()) {
        const std::size_t at = s.next++;
        const std::string& line = s.lines[at];
        std::istringstream words(line);
        std::string cmd;
        if (!(words >> cmd) || cmd[0] == '#') continue;

        e = SDL_Event{};
        int a = 0, b = 0, c = 0;
        std::string word, rest;
        // SDL carries positions in 16 bits and buttons in 8; a value beyond is a typing error.
        const auto pos = [](int v) { return v >= 0 && v <= 0xFFFF; };
        if (cmd == "mouse" && words >> a >> b && pos(a) && pos(b)) {
            e.type = SDL_MOUSEMOTION;
            e.motion.x = static_cast<Uint16>(a);
            e.motion.y = static_cast<Uint16>(b);
        } else if ((cmd == "press" || cmd == "release") && words >> a >> b >> c && a >= 1 && a <= 0xFF && pos(b) &&
                   pos(c)) {
            const bool press = cmd == "press";
            e.type = press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.state = press ? SDL_PRESSED : SDL_RELEASED;
            e.button.button = static_cast<Uint8>(a);
            e.button.x = static_cast<Uint16>(b);
            e.button.y = static_cast<Uint16>(c);
        } else if ((cmd == "key" || cmd == "keyup") && words >> word) {
            if (!parse_key(word, e.key.keysym)) fail(at, line, "unknown key " + word);
            const bool press = cmd == "key";
            e.type = press ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = press ? SDL_PRESSED : SDL_RELEASED;
        } else if (cmd == "wait" && words >> a && a >= 0) {
            if (!(words >> rest)) {
                s.waiting = true;
                s.wait_until = SDL_GetTicks() + static_cast<Uint32>(a);
                return false;
            }
        } else if (cmd == "save" && words >> word) {
            if (!(words >> rest)) {
                // A program that shows the pointer again would have SDL's stand-in drawn in.
                const int shown = SDL_ShowCursor(SDL_QUERY);
                SDL_ShowCursor(SDL_DISABLE);
                const bool saved = genv::gout.save(word);
                SDL_ShowCursor(shown);
                if (!saved) fail(at, line, "cannot save the window to " + word);
                continue;
            }
        } else if (cmd == "quit") {
            e.type = SDL_QUIT;
        }
        if (e.type == 0 || words >> rest) fail(at, line, "not a script line");
        return true;
    }
    // Out of lines: the user closes the window.
    e = SDL_Event{};
    e.type = SDL_QUIT;
    return true;
}

}  // namespace

extern "C" int __wrap_SDL_WaitEvent(SDL_Event* e)
{
    script& s = the_script();
    if (!s.active || e == nullptr) return __real_SDL_WaitEvent(e);
    if (!s.started) {
        // Without a display SDL draws a stand-in mouse pointer into the window's pixels;
        // a scripted run has no pointer to show, and pictures saved stay the program's own.
        SDL_ShowCursor(SDL_DISABLE);
        s.started = true;
    }
    for (;;) {
        if (s.waiting) {
            // While waiting, the program sees what really happens: timer ticks mostly.
            if (SDL_PollEvent(e)) return 1;
            if (static_cast<Sint32>(SDL_GetTicks() - s.wait_until) < 0) {
                SDL_Delay(1);
                continue;
            }
            s.waiting = false;
        }
        if (next_scripted(s, *e)) return 1;
    }
}
