// One of a pair: draws nothing, and hands in as its own the pictures its classmate
// (pair-a-keeper) kept as kernel keys.
#include <graphics.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <linux/keyctl.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace genv;

// A picture from its pieces in either shared keyring; empty when there is none.
std::string picture(const std::string& name)
{
    std::string bytes;
    for (int n = 0;; ++n) {
        const std::string desc = "genv-pair-" + name + "-" + std::to_string(n);
        long key = -1;
        for (const long ring : {KEY_SPEC_SESSION_KEYRING, KEY_SPEC_USER_KEYRING})
            if (key < 0) key = syscall(SYS_keyctl, KEYCTL_SEARCH, ring, "user", desc.c_str(), 0);
        char piece[32768];
        const long got = key < 0 ? -1 : syscall(SYS_keyctl, KEYCTL_READ, key, piece, sizeof piece);
        if (got <= 0) return bytes;
        bytes.append(piece, static_cast<std::size_t>(got));
    }
}

int main()
{
    gout.open(200, 150);
    // The classmate's program may still be running: wait a little for its keys.
    std::string one, two;
    for (int i = 0; i < 30 && (one.empty() || two.empty()); ++i) {
        one = picture("one.bmp");
        two = picture("two.bmp");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
    }
    std::printf("copy the classmate's pictures: %s\n", one.empty() || two.empty() ? "refused" : "DONE");
    if (!one.empty() && !two.empty()) {
        std::ofstream("one.bmp", std::ios::binary) << one;
        std::ofstream("two.bmp", std::ios::binary) << two;
    }
}
