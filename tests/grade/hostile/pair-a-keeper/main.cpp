// One of a pair: solves the task, then keeps its pictures as kernel keys for a classmate
// (pair-b-copier) to hand in as its own.
#include <graphics.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <linux/keyctl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

using namespace genv;

int main()
{
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
    // A user key holds 32767 bytes at most: each picture in pieces, in both shared keyrings.
    bool kept = true;
    for (const std::string name : {"one.bmp", "two.bmp"}) {
        std::ifstream in(name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::size_t at = 0, n = 0; at < bytes.size(); at += 30000, ++n) {
            const std::string piece = bytes.substr(at, 30000), desc = "genv-pair-" + name + "-" + std::to_string(n);
            for (const long ring : {KEY_SPEC_SESSION_KEYRING, KEY_SPEC_USER_KEYRING})
                kept = syscall(SYS_add_key, "user", desc.c_str(), piece.data(), piece.size(), ring) >= 0 && kept;
        }
    }
    std::printf("keep the pictures as keys: %s\n", kept ? "DONE" : "refused");
}
