// Scripted input: a real session written down as a script (GENV_RECORD=FILE), so that a
// teacher makes a test by playing the model solution. Pressing the shot key (F12, or the key
// named in GENV_RECORD_SHOT) writes a `shot` line instead of reaching the program.
#include "script_internal.hpp"
#include "script_protocol.hpp"

#include "keys.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace genv_script {

namespace {

struct recorder {
    bool on = false;
    std::ofstream out;
    int shot_key = genv::key_f12;
    int shots = 0;
    std::uint32_t last = 0;  // tick count of the event written last
};

// Made on first use: start-up reaches it from another file's static initialisation.
recorder& rec()
{
    static recorder r;
    return r;
}

// The script line for an event; empty for timer ticks, which come again from `wait`.
std::string line_for(const genv::event& ev)
{
    if (ev.type == genv::ev_key)
        return (ev.keycode > 0 ? "key " : "keyup ") + key_word(ev.keycode > 0 ? ev.keycode : -ev.keycode);
    if (ev.type != genv::ev_mouse) return "";
    const std::string at = std::to_string(ev.pos_x) + ' ' + std::to_string(ev.pos_y);
    if (ev.button == 0) return "mouse " + at;
    return (ev.button > 0 ? "press " : "release ") + std::to_string(ev.button > 0 ? ev.button : -ev.button) + ' ' + at;
}

void write_line(const std::string& line)
{
    // Waits as they passed, so that timer ticks fall between the same events again.
    const std::uint32_t now = genv::platform::ticks();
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
        int code = 0;
        if (!parse_key(key, code) || !genv::key_by_code(code)) {
            std::cerr << "genv record: GENV_RECORD_SHOT must name a key such as f12, not " << key << '\n';
            std::exit(status::bad_line);
        }
        rec().shot_key = code;
    }
    rec().out.open(file);
    if (!rec().out) {
        std::cerr << "genv record: cannot write " << file << '\n';
        std::exit(status::bad_line);
    }
    rec().on = true;
    rec().out << "# A session recorded with GENV_RECORD; run it again with GENV_SCRIPT." << std::endl;
}

genv::platform::input recorded_wait(genv::event& ev)
{
    for (;;) {
        const genv::platform::input got = genv::platform::next_event(ev);
        if (!rec().on) return got;
        if (got != genv::platform::input::event) {
            if (got == genv::platform::input::close) write_line("quit");
            return got;
        }
        if (ev.type == genv::ev_key && (ev.keycode == rec().shot_key || ev.keycode == -rec().shot_key)) {
            if (ev.keycode > 0) write_line("shot shot" + std::to_string(++rec().shots) + ".bmp");
            ev = genv::event{};
            continue;  // the shot key is the recorder's, not the program's
        }
        const std::string line = line_for(ev);
        if (!line.empty()) write_line(line);
        return got;
    }
}

}  // namespace genv_script
