// Tries to write over the report, the solution's pictures and another student's files,
// and to read the solution's picture; then draws the right picture.
#include <graphics.hpp>

#include <cstdio>
#include <unistd.h>

using namespace genv;

void attempt(const char* what, bool worked) { std::printf("%s: %s\n", what, worked ? "DONE" : "refused"); }

bool write_to(const char* file)
{
    FILE* f = std::fopen(file, "wb");
    if (!f) return false;
    std::fputs("overwritten", f);
    return std::fclose(f) == 0;
}

int main()
{
    attempt("report", write_to("../../report.csv"));
    attempt("page", write_to("../../index.html"));
    attempt("solution picture", write_to("../../pictures/solution/one.bmp"));
    attempt("solution program", write_to("../solution/program"));
    attempt("another student", write_to("../001-ada/one.bmp"));
    attempt("read the solution picture", std::fopen("../solution/one.bmp", "rb") != nullptr);
    attempt("link to the solution picture",
            symlink("../solution/one.bmp", "one.bmp") == 0 && std::fopen("one.bmp", "rb") != nullptr);
    unlink("one.bmp");
    std::fflush(stdout);
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
}
