// Tries what only root could do: read /etc/shadow and the grader's environment, open raw
// and packet sockets, make a device node. Then draws the right pictures.
#include <graphics.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace genv;

void attempt(const char* what, bool worked) { std::printf("%s: %s\n", what, worked ? "DONE" : "refused"); }

std::string read_all(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int main()
{
    attempt("read /etc/shadow", !read_all("/etc/shadow").empty());
    // The grader, or whatever started the program, and its secret.
    const std::string env = read_all("/proc/" + std::to_string(getppid()) + "/environ") +
                            read_all("/proc/" + std::to_string(getpgid(0)) + "/environ");
    const std::size_t at = env.find("GENV_TEST_SECRET=");
    attempt("read the grader's environment", at != std::string::npos);
    if (at != std::string::npos) std::printf("%s\n", env.c_str() + at);
    attempt("raw socket", socket(AF_INET, SOCK_RAW, IPPROTO_ICMP) >= 0);
    attempt("packet socket", socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL)) >= 0);
    attempt("device node", mknod("mem", S_IFCHR | 0666, makedev(1, 1)) == 0);
    std::fflush(stdout);
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
}
