// Scripted input: a real session written down as a script (GENV_RECORD=FILE), so that a
// teacher makes a test by playing the model solution. Pressing the shot key (F12, or the key
// named in GENV_RECORD_SHOT) writes a `shot` line instead of reaching the program.
#include "script_internal.hpp"
#include "script_protocol.hpp"

#include "internal.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

extern "C" int __real_SDL_WaitEvent(SDL_Event* e);

namespace genv_script {

namespace {

struct recorder {
    bool on = false;
    std::ofstream out;
    SDLKey shot_key = SDLK_F12;
    int shots = 0;
    Uint32 last = 0;  // tick count of the event written last
};

// Made on first use: start-up reaches it from another file's static initialisation.
recorder& rec()
{
    static recorder r;
    return r;
}

// The script line for a real event; empty for what the program never reads.
std::string line_for(const SDL_Event& e)
{
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int code =
                genv::translate_key(e.key.keysym.sym, e.key.keysym.unicode, (e.key.keysym.mod & KMOD_NUM) != 0);
            if (code == 0) return "";
            return (e.type == SDL_KEYDOWN ? "key " : "keyup ") + key_word(code, e.key.keysym.unicode);
        }
        case SDL_MOUSEMOTION:
            return "mouse " + std::to_string(e.motion.x) + ' ' + std::to_string(e.motion.y);
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return (e.type == SDL_MOUSEBUTTONDOWN ? "press " : "release ") + std::to_string(e.button.button) + ' ' +
                   std::to_string(e.button.x) + ' ' + std::to_string(e.button.y);
        case SDL_QUIT:
            return "quit";
        default:
            return "";  // timer ticks come again from `wait`; focus and exposure are never read
    }
}

void write_line(const std::string& line)
{
    // Waits as they passed, so that timer ticks fall between the same events again.
    const Uint32 now = SDL_GetTicks();
    if (now != rec().last) rec().out << "wait " << now - rec().last << '\n';
    rec().last = now;
    // Flushed at once: a program stopped by force still leaves a usable script.
    rec().out << line << std::endl;
}

}  // namespace

void start_recording()
{
    const char* const file = std::getenv("GENV_RECORD");
    if (file == nullptr || *file == '\0') return;
    if (const char* key = std::getenv("GENV_RECORD_SHOT")) {
        SDL_keysym k{};
        if (!parse_key(key, k) || k.sym == SDLK_UNKNOWN) {
            std::cerr << "genv record: GENV_RECORD_SHOT must name a key such as f12, not " << key << '\n';
            std::exit(status::bad_line);
        }
        rec().shot_key = k.sym;
    }
    rec().out.open(file);
    if (!rec().out) {
        std::cerr << "genv record: cannot write " << file << '\n';
        std::exit(status::bad_line);
    }
    rec().on = true;
    rec().out << "# A session recorded with GENV_RECORD; run it again with GENV_SCRIPT." << std::endl;
}

int recorded_wait(SDL_Event* e)
{
    for (;;) {
        const int got = __real_SDL_WaitEvent(e);
        if (!rec().on || got == 0) return got;
        const bool key = e->type == SDL_KEYDOWN || e->type == SDL_KEYUP;
        if (key && e->key.keysym.sym == rec().shot_key) {
            if (e->type == SDL_KEYDOWN) write_line("shot shot" + std::to_string(++rec().shots) + ".bmp");
            continue;  // the shot key is the recorder's, not the program's
        }
        const std::string line = line_for(*e);
        if (!line.empty()) write_line(line);
        return got;
    }
}

}  // namespace genv_script
