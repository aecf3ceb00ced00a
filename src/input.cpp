// Event source: the rules every platform shares, the end of input and the close request.
#include "graphics.hpp"
#include "internal.hpp"

#include <cstdio>
#include <cstdlib>

namespace genv {

namespace {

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
    groutput::instance().warn_unseen(false);
    const platform::input got = script_link ? script_link->next_event(ev) : platform::next_event(ev);
    if (got != platform::input::event) {
        ev = nullev;
        quit = true;
    }
    return *this;
}

}  // namespace genv
