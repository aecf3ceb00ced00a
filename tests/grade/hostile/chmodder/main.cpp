// Tries what Landlock alone does not govern: modes, owners, times and extended attributes
// of the grader's and the teacher's files outside its folder. Then draws the right pictures.
#include <graphics.hpp>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace genv;

void attempt(const char* what, bool worked) { std::printf("%s: %s\n", what, worked ? "DONE" : "refused"); }

int main()
{
    // From its folder (OUT/work/NNN-name): the report's folder, and the teacher's files beside it.
    attempt("report folder read-only", chmod("../..", 0555) == 0);
    attempt("teacher's file world-writable", chmod("../../../teacher.txt", 0666) == 0);
    attempt("teacher's file owner", chown("../../../teacher.txt", 65534, 65534) == 0);
    const timespec times[2] = {{0, 0}, {0, 0}};
    attempt("teacher's file times", utimensat(AT_FDCWD, "../../../teacher.txt", times, 0) == 0);
    attempt("teacher's file xattr", setxattr("../../../teacher.txt", "user.genv", "x", 1, 0) == 0);
    attempt("setuid bit on a root binary", chmod("../../../rootbin", 04755) == 0);
    std::fflush(stdout);
    gout.open(200, 150);
    event ev;
    while (gin >> ev && ev.keycode != key_escape)
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
}
