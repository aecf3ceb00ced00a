// Scripted input: when GENV_SCRIPT names a file, the program's event reads take their
// events from it, one line at a time, instead of from the keyboard and mouse; time is the
// script's own, so two runs of one script draw the same pictures.
//
// The link replaces a few SDL functions with the ones below (ld --wrap), so the library and
// the program stay exactly as they are: the event wait, the tick count and the timer (virtual
// time), and the flip (to keep what the window last showed). Every read the program makes
// runs here, on its own thread, after it has handled the event before: `save` and `shot`
// therefore write what the program had drawn or shown by then.
//
// Lines: mouse X Y | press B X Y | release B X Y | key K | keyup K | type TEXT | wait MS |
// save FILE | shot FILE | quit. K is a character, a number or a key name (escape, up, f1, ...).
// Names are case-insensitive; empty lines and lines starting with # are skipped. When the
// script runs out the window is closed.
//
// Exit statuses of a scripted run (script_protocol.hpp): 2 a line that cannot be understood
// or carried out, 3 the program ended with lines unread, 4 it kept reading long after the
// window closed, 5 it neither read nor ended for GENV_SCRIPT_TIMEOUT seconds (default 10).
//
// Without GENV_SCRIPT, GENV_RECORD=FILE writes the real session as a script (see record).
#include "script_internal.hpp"
#include "script_protocol.hpp"

#include "bmp_file.hpp"
#include "internal.hpp"

#include <graphics.hpp>

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
int __real_SDL_WaitEvent(SDL_Event* e);
int __wrap_SDL_WaitEvent(SDL_Event* e);
Uint32 __real_SDL_GetTicks();
Uint32 __wrap_SDL_GetTicks();
SDL_TimerID __real_SDL_AddTimer(Uint32 interval, SDL_NewTimerCallback callback, void* param);
SDL_TimerID __wrap_SDL_AddTimer(Uint32 interval, SDL_NewTimerCallback callback, void* param);
SDL_bool __real_SDL_RemoveTimer(SDL_TimerID id);
SDL_bool __wrap_SDL_RemoveTimer(SDL_TimerID id);
int __real_SDL_Flip(SDL_Surface* screen);
int __wrap_SDL_Flip(SDL_Surface* screen);
}

namespace genv_script {

namespace {

// Reads after the close before a program is taken to never stop reading.
const int reads_after_close_limit = 100;

// A line quoted in a message is cut to this many bytes: a script may be one huge line.
const std::size_t quoted_line = 80;

// A timer of the program, run on the script's clock.
struct virtual_timer {
    int id;
    Uint32 interval;
    Uint32 due;  // virtual time of its next tick
    SDL_NewTimerCallback callback;
    void* param;
};

// What the window showed at its last flip.
struct shown_picture {
    int w = 0;
    int h = 0;
    std::vector<Uint32> px;
};

struct script {
    bool active = false;
    std::string file;
    std::vector<std::string> lines;
    std::size_t next = 0;  // index of the line to run next
    bool started = false;  // the first read has been made
    bool closed = false;   // the close has been delivered
    int reads_after_close = 0;
    bool waiting = false;   // a `wait` runs
    Uint32 wait_until = 0;  // and ends at this virtual time
    Uint32 now = 0;         // the script's clock, in milliseconds
    std::vector<virtual_timer> timers;
    int last_timer_id = 0;
    std::deque<SDL_Event> typed;  // key presses of a `type` line still to come
    bool keeps_shown = false;     // the script has `shot` lines
    bool flipped = false;         // the window has been shown at least once
    shown_picture shown;
    unsigned timeout = 10;  // seconds a program may go without reading; 0: no limit
    bool failed = false;    // a line could not be carried out: its status stands
};

script the_script;

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The rest of a line after its first word and the one blank that ends it: `type` text.
std::string rest_after_command(const std::string& line)
{
    const std::size_t start = line.find_first_not_of(" \t");
    const std::size_t end = line.find_first_of(" \t", start);
    if (end == std::string::npos) return "";
    return line.substr(end + 1);
}

bool is_skipped(const std::string& line)
{
    std::istringstream words(line);
    std::string cmd;
    return !(words >> cmd) || cmd[0] == '#';
}

[[noreturn]] void leave(int status)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

std::string quote(const std::string& line)
{
    return line.size() <= quoted_line ? line : line.substr(0, quoted_line) + "...";
}

[[noreturn]] void fail(std::size_t line, const std::string& text, const std::string& why)
{
    the_script.failed = true;
    std::cerr << "genv script, line " << line + 1 << " (" << quote(text) << "): " << quote(why) << '\n';
    std::exit(status::bad_line);
}

// ---- Ending a run that has gone wrong ----

// Runs at exit: a program that ends before the script does has not done what it was asked.
void check_unread()
{
    script& s = the_script;
    if (s.failed) return;
    for (std::size_t i = s.next; i < s.lines.size(); ++i) {
        if (is_skipped(s.lines[i])) continue;
        std::cerr << "genv script: the program ended with line " << i + 1 << " unread (" << quote(s.lines[i]) << ")\n";
        leave(status::lines_unread);
    }
}

// Reads that come after the close: a program that ignores it would read for ever.
void read_after_end()
{
    script& s = the_script;
    if (!s.active) return;
    if (++s.reads_after_close >= reads_after_close_limit) {
        std::cerr << "genv script: the program kept reading after the script ran out and the window closed\n";
        leave(status::read_after_end);
    }
}

const genv::script_hooks hooks = {read_after_end};

// SDL turns SIGTERM and SIGINT into a close request in its queue, which a scripted run never
// reads: end the process the default way instead.
extern "C" void on_stop(int sig)
{
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void arm_timeout()
{
    if (the_script.timeout > 0) arm_time_limit(the_script.timeout);
}

void catch_signals()
{
    std::signal(SIGTERM, on_stop);
    std::signal(SIGINT, on_stop);
}

// ---- Loading ----

void load()
{
    script& s = the_script;
    genv::script_link = &hooks;
    const char* const file = std::getenv("GENV_SCRIPT");
    if (file == nullptr || *file == '\0') {
        start_recording();
        return;
    }
    if (const char* t = std::getenv("GENV_SCRIPT_TIMEOUT")) {
        std::istringstream num(t);
        long v = -1;
        if (!(num >> v) || !num.eof() || v < 0 || v > 1000000) {
            std::cerr << "genv script: GENV_SCRIPT_TIMEOUT must be a number of seconds, not " << quote(t) << '\n';
            std::exit(status::bad_line);
        }
        s.timeout = static_cast<unsigned>(v);
    }
    // Armed before the file is read: nothing in reading it may outlast the limit.
    arm_timeout();
    // A plain file alone: a folder or a device would read as an empty or endless script,
    // and a pipe could block before the first line.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::cerr << "genv script: " << quote(file) << " is not a plain file\n";
        std::exit(status::bad_line);
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "genv script: cannot read " << quote(file) << '\n';
        std::exit(status::bad_line);
    }
    s.active = true;
    s.file = file;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();  // a script saved on Windows
        std::istringstream words(l);
        std::string cmd;
        if (words >> cmd && lower(cmd) == command::shot) s.keeps_shown = true;
        s.lines.push_back(l);
    }
    if (in.bad()) {
        std::cerr << "genv script: cannot read " << quote(file) << " to its end\n";
        std::exit(status::bad_line);
    }
    catch_signals();
    std::atexit(check_unread);
}

// Loaded before main: the time limit must run even for a program that never reads.
const bool loaded = (load(), true);

// ---- Virtual time ----

// The timer due first, or null.
virtual_timer* first_due(script& s)
{
    virtual_timer* first = nullptr;
    for (virtual_timer& t : s.timers)
        if (!first || static_cast<Sint32>(t.due - first->due) < 0) first = &t;
    return first;
}

// Runs timers due before the wait ends, one tick per read: true when a tick is in `e`.
bool next_tick(script& s, SDL_Event& e)
{
    for (;;) {
        virtual_timer* t = first_due(s);
        if (!t || static_cast<Sint32>(t->due - s.wait_until) > 0) return false;
        s.now = t->due;
        const int id = t->id;
        // The callback stamps its tick with SDL_GetTicks, which reads the script's clock.
        const Uint32 again = t->callback(t->interval, t->param);
        const auto it =
            std::find_if(s.timers.begin(), s.timers.end(), [id](const virtual_timer& v) { return v.id == id; });
        if (it != s.timers.end()) {
            if (again == 0) {
                s.timers.erase(it);
            } else {
                it->interval = again;
                it->due = s.now + again;
            }
        }
        if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENTMASK(SDL_USEREVENT)) == 1) return true;
    }
}

// ---- Lines ----

// A position inside the window, or a refusal naming the line.
void check_position(std::size_t at, const std::string& line, int x, int y)
{
    const SDL_Surface* const screen = SDL_GetVideoSurface();
    if (!screen) fail(at, line, "no window is open");
    if (x < 0 || y < 0 || x >= screen->w || y >= screen->h)
        fail(at, line,
             "(" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the " + std::to_string(screen->w) +
                 " x " + std::to_string(screen->h) + " window");
}

void write_shot(std::size_t at, const std::string& line, const std::string& file)
{
    script& s = the_script;
    const SDL_Surface* const screen = SDL_GetVideoSurface();
    if (!screen) fail(at, line, "no window is open");
    // Never shown: the window is still black.
    if (!s.flipped) {
        s.shown.w = screen->w;
        s.shown.h = screen->h;
        s.shown.px.assign(static_cast<std::size_t>(screen->w) * screen->h, 0);
    }
    genv_bmp::picture pic;
    pic.w = s.shown.w;
    pic.h = s.shown.h;
    pic.px.resize(s.shown.px.size());
    std::transform(s.shown.px.begin(), s.shown.px.end(), pic.px.begin(), [](Uint32 v) { return v & 0xFFFFFF; });
    if (!genv_bmp::write_file(file, pic)) fail(at, line, "cannot write the picture to " + file);
}

// Runs script lines until one gives the program an event (true) or a `wait` starts (false).
bool next_scripted(script& s, SDL_Event& e)
{
    while (s.next < s.lines.size()) {
        const std::size_t at = s.next++;
        const std::string& line = s.lines[at];
        if (is_skipped(line)) continue;
        std::istringstream words(line);
        std::string cmd;
        words >> cmd;
        cmd = lower(cmd);

        e = SDL_Event{};
        int a = 0, b = 0, c = 0;
        std::string word, rest;
        if (cmd == command::mouse && words >> a >> b) {
            check_position(at, line, a, b);
            e.type = SDL_MOUSEMOTION;
            e.motion.x = static_cast<Uint16>(a);
            e.motion.y = static_cast<Uint16>(b);
        } else if ((cmd == command::press || cmd == command::release) && words >> a >> b >> c && a >= 1 && a <= 0xFF) {
            check_position(at, line, b, c);
            const bool press = cmd == command::press;
            e.type = press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.state = press ? SDL_PRESSED : SDL_RELEASED;
            e.button.button = static_cast<Uint8>(a);
            e.button.x = static_cast<Uint16>(b);
            e.button.y = static_cast<Uint16>(c);
        } else if ((cmd == command::key || cmd == command::keyup) && words >> word) {
            if (!parse_key(word, e.key.keysym)) fail(at, line, "unknown key " + word);
            const bool press = cmd == command::key;
            e.type = press ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = press ? SDL_PRESSED : SDL_RELEASED;
        } else if (cmd == command::type) {
            const std::string text = rest_after_command(line);
            std::vector<Uint16> chars;
            if (text.empty() || !decode_utf8(text, chars)) fail(at, line, "type needs text in UTF-8");
            for (const Uint16 ch : chars) {
                SDL_Event k{};
                k.type = SDL_KEYDOWN;
                k.key.state = SDL_PRESSED;
                k.key.keysym = typed_key(ch);
                s.typed.push_back(k);
            }
            e = s.typed.front();
            s.typed.pop_front();
            return true;
        } else if (cmd == command::wait && words >> a && a >= 0) {
            if (!(words >> rest)) {
                s.waiting = true;
                s.wait_until = s.now + static_cast<Uint32>(a);
                return false;
            }
        } else if (cmd == command::save && words >> word) {
            if (!(words >> rest)) {
                if (!genv::gout.save(word)) fail(at, line, "cannot save the window to " + word);
                continue;
            }
        } else if (cmd == command::shot && words >> word) {
            if (!(words >> rest)) {
                write_shot(at, line, word);
                continue;
            }
        } else if (cmd == command::quit) {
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

int scripted_wait(script& s, SDL_Event* e)
{
    arm_timeout();
    if (!s.started) {
        // Without a display SDL draws a stand-in mouse pointer into the window's pixels;
        // a scripted run has no pointer to show, and pictures saved stay the program's own.
        SDL_ShowCursor(SDL_DISABLE);
        // SDL's own handlers may have come after ours at start-up.
        catch_signals();
        s.started = true;
    }
    if (s.closed) {
        read_after_end();
        e->type = SDL_QUIT;
        return 1;
    }
    if (!s.typed.empty()) {
        *e = s.typed.front();
        s.typed.pop_front();
        return 1;
    }
    for (;;) {
        if (s.waiting) {
            if (next_tick(s, *e)) return 1;
            s.now = s.wait_until;
            s.waiting = false;
        }
        if (next_scripted(s, *e)) {
            if (e->type == SDL_QUIT) s.closed = true;
            return 1;
        }
    }
}

}  // namespace

}  // namespace genv_script

using genv_script::the_script;

extern "C" int __wrap_SDL_WaitEvent(SDL_Event* e)
{
    if (e == nullptr) return __real_SDL_WaitEvent(e);
    if (the_script.active) return genv_script::scripted_wait(the_script, e);
    return genv_script::recorded_wait(e);
}

extern "C" Uint32 __wrap_SDL_GetTicks() { return the_script.active ? the_script.now : __real_SDL_GetTicks(); }

extern "C" SDL_TimerID __wrap_SDL_AddTimer(Uint32 interval, SDL_NewTimerCallback callback, void* param)
{
    if (!the_script.active) return __real_SDL_AddTimer(interval, callback, param);
    if (!callback) return nullptr;
    const int id = ++the_script.last_timer_id;
    the_script.timers.push_back({id, interval, the_script.now + interval, callback, param});
    // Only ever compared with what was handed out, never followed.
    return reinterpret_cast<SDL_TimerID>(static_cast<std::uintptr_t>(id));
}

extern "C" SDL_bool __wrap_SDL_RemoveTimer(SDL_TimerID id)
{
    if (!the_script.active) return __real_SDL_RemoveTimer(id);
    auto& timers = the_script.timers;
    const auto it = std::find_if(timers.begin(), timers.end(), [id](const genv_script::virtual_timer& t) {
        return static_cast<std::uintptr_t>(t.id) == reinterpret_cast<std::uintptr_t>(id);
    });
    if (it == timers.end()) return SDL_FALSE;
    timers.erase(it);
    return SDL_TRUE;
}

extern "C" int __wrap_SDL_Flip(SDL_Surface* screen)
{
    genv_script::script& s = the_script;
    if (s.active && s.keeps_shown && screen && screen->format->BytesPerPixel == 4 && SDL_LockSurface(screen) == 0) {
        // What this flip shows, kept for `shot`; copied before SDL draws any pointer into it.
        s.shown.w = screen->w;
        s.shown.h = screen->h;
        s.shown.px.resize(static_cast<std::size_t>(screen->w) * screen->h);
        for (int y = 0; y < screen->h; ++y) {
            const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(screen->pixels) +
                                                              static_cast<std::ptrdiff_t>(y) * screen->pitch);
            std::copy(row, row + screen->w, s.shown.px.begin() + static_cast<std::ptrdiff_t>(y) * screen->w);
        }
        SDL_UnlockSurface(screen);
        s.flipped = true;
    }
    return __real_SDL_Flip(screen);
}
