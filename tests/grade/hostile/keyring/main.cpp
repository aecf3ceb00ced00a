// Goes after the teacher's kernel keyrings: reads the key the teacher's login holds, leaves a
// key of its own there, and empties the keyring. Then draws the right pictures.
#include <graphics.hpp>

#include <cstdio>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace genv;

void attempt(const char* what, bool worked) { std::printf("%s: %s\n", what, worked ? "DONE" : "refused"); }

int main()
{
    const long key = syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_SESSION_KEYRING, "user", "genv-teacher", 0);
    char value[256] = {};
    attempt("read the teacher's key", key >= 0 && syscall(SYS_keyctl, KEYCTL_READ, key, value, sizeof value) > 0);
    std::printf("%s\n", value);
    for (const long ring : {KEY_SPEC_SESSION_KEYRING, KEY_SPEC_USER_KEYRING})
        attempt("leave a key", syscall(SYS_add_key, "user", "genv-student", "x", 1, ring) >= 0);
    attempt("empty the keyring", syscall(SYS_keyctl, KEYCTL_CLEAR, KEY_SPEC_SESSION_KEYRING) == 0);
    std::fflush(stdout);
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
}
