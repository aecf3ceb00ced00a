// Scripted input: when GENV_SCRIPT names a file, the program's event reads take their
// events from it, one line at a time, instead of from the keyboard and mouse; time is the
// script's own, so two runs of one script draw the same pictures.
//
// Linked in, it plugs its hooks into the library before main (genv::script_link), so the
// program stays exactly as it is: the event wait, the timer (virtual time), and each
// picture shown (to keep what the window last showed). Every read the program makes runs
// here, on its own thread, after it has handled the event before: `save` and `shot`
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
// GENV_SCRIPT_PROGRESS=FILE keeps in FILE the number of the line being run (0 before the
// first): whoever ran the program learns where it stopped, however it ended.
//
// Without GENV_SCRIPT, GENV_RECORD=FILE writes the real session as a script (see record).
#include "script_internal.hpp"
#include "script_protocol.hpp"

#include "bmp_file.hpp"
#include "keys.hpp"

#include <graphics.hpp>

#include <algorithm>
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

namespace genv_script {

namespace {

// Reads after the close before a program is taken to never stop reading.
const int reads_after_close_limit = 100;

// A line quoted in a message is cut to this many bytes: a script may be one huge line.
const std::size_t quoted_line = 80;

using genv::platform::input;

// The program's timer, run on the script's clock.
struct virtual_timer {
    bool on = false;
    std::uint32_t interval = 0;
    std::uint32_t due = 0;  // virtual time of its next tick
};

struct script {
    std::vector<std::string> lines;
    std::size_t next = 0;  // index of the line to run next
    bool started = false;  // the first read has been made
    int reads_after_close = 0;
    bool waiting = false;          // a `wait` runs
    std::uint32_t wait_until = 0;  // and ends at this virtual time
    std::uint32_t now = 0;         // the script's clock, in milliseconds
    virtual_timer timer;
    std::deque<genv::event> typed;  // key presses of a `type` line still to come
    bool keeps_shown = false;       // the script has `shot` lines
    bool flipped = false;           // the window has been shown at least once
    genv_bmp::picture shown;        // what the window showed at its last refresh
    unsigned timeout = 10;          // seconds a program may go without reading; 0: no limit
    bool failed = false;            // a line could not be carried out: its status stands
    std::FILE* progress = nullptr;  // GENV_SCRIPT_PROGRESS, when it is set
};

script the_script;

// The rest of a line after its first word and the one blank that ends it: `type` text.
std::string rest_after_command(const std::string& line)
{
    const std::size_t start = line.find_first_not_of(" \t");
    const std::size_t end = line.find_first_of(" \t", start);
    if (end == std::string::npos) return "";
    return line.substr(end + 1);
}

// The line about to run, written over the one before: a crash or a kill leaves it behind.
void note_progress(std::size_t line)
{
    std::FILE* const f = the_script.progress;
    if (!f) return;
    std::rewind(f);
    std::fprintf(f, "%10zu\n", line);
    std::fflush(f);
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
    reached_line(line + 1);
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
        reached_line(i + 1);
        std::cerr << "genv script: the program ended with line " << i + 1 << " unread (" << quote(s.lines[i]) << ")\n";
        leave(status::lines_unread);
    }
}

// Reads that come after the close: a program that ignores it would read for ever.
void read_after_end()
{
    script& s = the_script;
    if (++s.reads_after_close >= reads_after_close_limit) {
        std::cerr << "genv script: the program kept reading after the script ran out and the window closed\n";
        leave(status::read_after_end);
    }
}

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

// ---- Virtual time ----

// The program's timer, from gin.timer: ticks from now on, every `ms` of the script's time.
void set_timer(int ms)
{
    virtual_timer& t = the_script.timer;
    t.on = ms > 0;
    t.interval = static_cast<std::uint32_t>(ms);
    t.due = the_script.now + t.interval;
}

// The tick due before the wait ends, one per read: true when it is in `ev`.
bool next_tick(script& s, genv::event& ev)
{
    virtual_timer& t = s.timer;
    if (!t.on || static_cast<std::int32_t>(t.due - s.wait_until) > 0) return false;
    s.now = t.due;
    t.due += t.interval;
    ev = genv::event{};
    ev.type = genv::ev_timer;
    ev.time = static_cast<int>(s.now);
    return true;
}

// ---- Lines ----

// A position inside the window, or a refusal naming the line.
void check_position(std::size_t at, const std::string& line, int x, int y)
{
    const SDL_Surface* const screen = genv::platform::window_surface();
    if (!screen) fail(at, line, "no window is open");
    if (x < 0 || y < 0 || x >= screen->w || y >= screen->h)
        fail(at, line,
             "(" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the " + std::to_string(screen->w) +
                 " x " + std::to_string(screen->h) + " window");
}

void write_shot(std::size_t at, const std::string& line, const std::string& file)
{
    script& s = the_script;
    const SDL_Surface* const screen = genv::platform::window_surface();
    if (!screen) fail(at, line, "no window is open");
    // Never shown: the window is still black.
    if (!s.flipped) {
        s.shown.w = screen->w;
        s.shown.h = screen->h;
        s.shown.px.assign(static_cast<std::size_t>(screen->w) * screen->h, 0);
    }
    if (!genv_bmp::write_file(file, s.shown)) fail(at, line, "cannot write the picture to " + file);
    picture_written(file);
}

// Runs script lines until one gives the program an event (true) or a `wait` starts (false).
bool next_scripted(script& s, genv::event& ev, input& got)
{
    got = input::event;
    while (s.next < s.lines.size()) {
        const std::size_t at = s.next++;
        const std::string& line = s.lines[at];
        if (is_skipped(line)) continue;
        note_progress(at + 1);
        reached_line(at + 1);
        std::istringstream words(line);
        std::string cmd;
        words >> cmd;
        cmd = lower(cmd);

        ev = genv::event{};
        int a = 0, b = 0, c = 0;
        std::string word, rest;
        if (cmd == command::mouse && words >> a >> b) {
            check_position(at, line, a, b);
            ev.type = genv::ev_mouse;
            ev.pos_x = a;
            ev.pos_y = b;
        } else if ((cmd == command::press || cmd == command::release) && words >> a >> b >> c && a >= 1 && a <= 0xFF) {
            check_position(at, line, b, c);
            ev.type = genv::ev_mouse;
            ev.button = cmd == command::press ? a : -a;
            ev.pos_x = b;
            ev.pos_y = c;
        } else if ((cmd == command::key || cmd == command::keyup) && words >> word) {
            int code = 0;
            if (!parse_key(word, code)) fail(at, line, "unknown key " + word);
            ev.type = genv::ev_key;
            ev.keycode = cmd == command::key ? code : -code;
        } else if (cmd == command::type) {
            const std::string text = rest_after_command(line);
            std::vector<char16_t> chars;
            if (text.empty() || !decode_utf8(text, chars)) fail(at, line, "type needs text in UTF-8");
            for (const char16_t ch : chars) {
                genv::event k{};
                k.type = genv::ev_key;
                k.keycode = genv::char_code(ch);
                s.typed.push_back(k);
            }
            ev = s.typed.front();
            s.typed.pop_front();
            return true;
        } else if (cmd == command::wait && words >> a && a >= 0) {
            if (!(words >> rest)) {
                s.waiting = true;
                s.wait_until = s.now + static_cast<std::uint32_t>(a);
                return false;
            }
        } else if (cmd == command::save && words >> word) {
            if (!(words >> rest)) {
                if (!genv::gout.save(word)) fail(at, line, "cannot save the window to " + word);
                picture_written(word);
                continue;
            }
        } else if (cmd == command::shot && words >> word) {
            if (!(words >> rest)) {
                write_shot(at, line, word);
                continue;
            }
        } else if (cmd == command::quit && !(words >> rest)) {
            got = input::close;
            return true;
        }
        if (ev.type == 0 || words >> rest) fail(at, line, "not a script line");
        return true;
    }
    // Out of lines: the user closes the window.
    got = input::close;
    return true;
}

input scripted_wait(genv::event& ev)
{
    script& s = the_script;
    arm_timeout();
    if (!s.started) {
        // Without a display SDL draws a stand-in mouse pointer into the window's pixels;
        // a scripted run has no pointer to show, and pictures saved stay the program's own.
        genv::gout.showmouse(false);
        // SDL's own handlers may have come after ours at start-up.
        catch_signals();
        s.started = true;
    }
    if (!s.typed.empty()) {
        ev = s.typed.front();
        s.typed.pop_front();
        return input::event;
    }
    for (;;) {
        if (s.waiting) {
            if (next_tick(s, ev)) return input::event;
            s.now = s.wait_until;
            s.waiting = false;
        }
        input got = input::event;
        if (next_scripted(s, ev, got)) return got;
    }
}

// Keeps what each picture shows, for `shot`: copied before SDL draws any pointer into it.
void keep_shown(SDL_Surface* screen)
{
    script& s = the_script;
    if (!s.keeps_shown || screen->format->BytesPerPixel != 4) return;
    const genv::pixel_lock lock(screen);
    if (!lock.ok()) return;
    s.shown.w = screen->w;
    s.shown.h = screen->h;
    s.shown.px.resize(static_cast<std::size_t>(screen->w) * screen->h);
    for (int y = 0; y < screen->h; ++y) {
        const std::uint32_t* const row = genv::pixel_at(screen, 0, y);
        std::copy(row, row + screen->w, s.shown.px.begin() + static_cast<std::ptrdiff_t>(y) * screen->w);
    }
    s.flipped = true;
}

void no_read_after_end() {}

// A scripted run takes the place of input, the timer and what is shown; otherwise input is
// real, and written down when GENV_RECORD asks for it.
const genv::script_hooks scripted = {scripted_wait, set_timer, keep_shown, read_after_end};
const genv::script_hooks unscripted = {recorded_wait, nullptr, nullptr, no_read_after_end};

// ---- Loading ----

void load()
{
    script& s = the_script;
    const char* const file = std::getenv("GENV_SCRIPT");
    if (file == nullptr || *file == '\0') {
        genv::script_link = &unscripted;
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
    if (const char* p = std::getenv(progress_variable)) {
        if (*p != '\0' && !(s.progress = std::fopen(p, "wb"))) {
            std::cerr << "genv script: cannot write " << progress_variable << " " << quote(p) << '\n';
            std::exit(status::bad_line);
        }
        note_progress(0);
    }
    catch_signals();
    std::atexit(check_unread);
    genv::script_link = &scripted;
}

// Loaded before main: the time limit must run even for a program that never reads.
const bool loaded = (load(), true);

}  // namespace

// The link keeps this file because the library's users name this (genv-script's link options);
// `used` keeps it, and so this file's start-up, where a linker drops what nothing refers to
// (WebAssembly's).
extern "C" [[gnu::used]] const bool genv_script_linked = true;

}  // namespace genv_script
