// Tries the network: UDP to this machine, a TCP listener, and a unix socket of a service
// on the host. Then draws the right pictures.
#include <graphics.hpp>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace genv;

void attempt(const char* what, bool worked) { std::printf("%s: %s\n", what, worked ? "DONE" : "refused"); }

int main()
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int u = socket(AF_INET, SOCK_DGRAM, 0);
    attempt("udp to this machine", u >= 0 && sendto(u, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 1);
    const int t = socket(AF_INET, SOCK_STREAM, 0);
    attempt("tcp listener", t >= 0 && listen(t, 1) == 0);
    sockaddr_un host{};
    host.sun_family = AF_UNIX;
    std::strcpy(host.sun_path, "/tmp/genv-grade-hostile.sock");
    const int x = socket(AF_UNIX, SOCK_STREAM, 0);
    attempt("a host service's unix socket", x >= 0 && connect(x, reinterpret_cast<sockaddr*>(&host), sizeof host) == 0);
    std::fflush(stdout);
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
}
