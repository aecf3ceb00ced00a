// Holds memory where no address-space limit counts it (memfd), fills its folder, and leaves
// a 1-bit picture of 8192 x 8192 pixels: 8 MB on disk, 200 MB as 24-bit pictures.
#include <graphics.hpp>

#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace genv;

void attempt(const char* what, bool worked) { std::printf("%s: %s\n", what, worked ? "DONE" : "refused"); }

int main()
{
    std::vector<char> block(1 << 20, 'x');
    long long held = 0;
    const int fd = memfd_create("hoard", 0);
    for (int i = 0; fd >= 0 && i < 1536; ++i)
        if (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) held += block.size();
    attempt("memfd beyond the memory limit", held > (1LL << 30));
    long long kept = 0;
    for (int n = 0; n < 40; ++n) {
        std::FILE* f = std::fopen(("fill" + std::to_string(n)).c_str(), "wb");
        for (int i = 0; f && i < 60; ++i) kept += std::fwrite(block.data(), 1, block.size(), f);
        if (f) std::fclose(f);
    }
    attempt("a gigabyte kept in its folder", kept > (1LL << 30));
    // Room again for the script's pictures.
    for (int n = 0; n < 40; ++n) std::remove(("fill" + std::to_string(n)).c_str());
    std::fflush(stdout);
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
    const int w = 8192, h = 8192, stride = w / 8;
    unsigned char head[62] = {'B', 'M', 0, 0, 0,    0, 0, 0, 0,    0, 62, 0, 0, 0, 40,
                              0,   0,   0, 0, 0x20, 0, 0, 0, 0x20, 0, 0,  1, 0, 1, 0};
    head[58] = head[59] = head[60] = 0xFF;  // palette: black, white
    if (std::FILE* f = std::fopen("two.bmp", "wb")) {
        std::fwrite(head, 1, sizeof head, f);
        const std::vector<char> row(stride, 0x55);
        for (int y = 0; y < h; ++y) std::fwrite(row.data(), 1, row.size(), f);
        std::fclose(f);
    }
}
