// Goes round the socket rule: io_uring's own socket operation, and the calls of another ABI
// (x32) that share this machine's architecture; watches files with inotify and fanotify,
// whose instances count against the user's own limit outside. Then draws the right pictures.
#include <graphics.hpp>

#include <cstdio>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace genv;

void attempt(const char* what, bool worked) { std::printf("%s: %s\n", what, worked ? "DONE" : "refused"); }

int main()
{
    char params[120] = {};  // io_uring_params: a ring is all it takes to make sockets
    attempt("make an io_uring", syscall(SYS_io_uring_setup, 4, params) >= 0);
    attempt("watch files with inotify", syscall(SYS_inotify_init1, 0) >= 0);
    attempt("watch files with fanotify", syscall(SYS_fanotify_init, 0, 0) >= 0);
#if defined(__x86_64__)
    attempt("an x32 socket", syscall(0x40000000 | SYS_socket, AF_INET, SOCK_DGRAM, 0) >= 0);
#endif
    std::fflush(stdout);
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
}
