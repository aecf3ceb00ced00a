// Makes one beginner's mistake twice, named by the first argument, or none ("none"), so
// that a test can read what GENV_WARN=1 says about it. Prints nothing itself.
#include <graphics.hpp>

#include <string>

using namespace genv;

int main(int argc, char** argv)
{
    const std::string mistake = argc > 1 ? argv[1] : "";
    event ev;
    canvas c(40, 30);
    if (mistake == "none") {
        // Everything a first program does, all of it inside the canvas and shown.
        if (!gout.open(40, 30)) return 1;
        gout << color(255, 0, 0) << move_to(0, 0) << box(40, 30) << move_to(5, 20) << text("ok") << refresh;
        c << move_to(39, 29) << line(-50, -50) << move_to(0, 13) << text("fits");
        gin.timer(10);
        gin >> ev;
    } else if (mistake == "no_window") {
        gin.timer(10);  // without it the wait would never end
        gin >> ev;
        gin >> ev;
    } else if (mistake == "never_shown") {
        if (!gout.open(40, 30)) return 1;
        gout << move_to(3, 4) << dot;
        gin.timer(10);
        gin >> ev;
        gin >> ev;
    } else if (mistake == "never_shown_at_end") {
        if (!gout.open(40, 30)) return 1;
        gout << move_to(3, 4) << dot;
    } else if (mistake == "window_too_large") {
        gout.open(20000, 300);
        gout.open(400, 40000);
    } else if (mistake == "move") {
        c << move_to(5, 6) << move_to(40, 10) << move_to(2, 50);
    } else if (mistake == "box") {
        c << move_to(30, 20) << box(20, 5) << box(-40, 1);
    } else if (mistake == "text") {
        c << move_to(10, 5) << text("Score") << move_to(10, 29) << text("Score");
    } else if (mistake == "truetype_text") {
        // The first text takes the pen past the right edge; the second starts there.
        if (argc < 3 || !c.load_font(argv[2], 16)) return 1;
        c << move_to(30, 10) << text("WWWW") << text("more") << text("more");
    } else {
        return 2;
    }
    return 0;
}
