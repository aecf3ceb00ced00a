// page_probe: draws with the parts of genv that a page does on its own (boxes, built-in
// text, TrueType text smooth and solid, transparent copies, a copy of the window onto
// itself), saves the window as probe.bmp, prints "saved" or "not saved", and then:
//   page_probe once [FONT]   ends;
//   page_probe busy [FONT]   draws for 3 seconds without reading input, then ends;
//   page_probe flood [FONT]  draws for 2 seconds without reading input, prints "reading",
//                            then prints each key read with the motions read before it
//                            ("key 97 after 12 motions, the last at 309 129") until Escape;
//   page_probe [FONT]        waits for Escape.
// The browser tests compare the page's probe.bmp with the one the native build writes.
#include <graphics.hpp>

#include <chrono>
#include <iostream>
#include <string>

using namespace genv;

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string font = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!gout.open(320, 200)) return 1;
    gout << color(30, 60, 90) << move_to(0, 0) << box(320, 200);
    gout << color(255, 255, 0) << move_to(10, 20) << text("genv \xF5\xFB page");

    // Smooth text on black, copied with black left out; solid text copied whole.
    canvas smooth(300, 40);
    if (!smooth.load_font(font, 20, true)) std::cout << "no font" << std::endl;
    smooth << color(255, 255, 255) << move_to(0, 0) << text("\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 g\xC3\xA9p");
    smooth.set_transparent(true);
    gout.blitfrom(smooth, -1, -1, -1, -1, 10, 30);
    canvas solid(200, 30);
    solid.load_font(font, 16, false);
    solid << color(0, 255, 0) << move_to(0, 0) << text("Solid 16 pt");
    gout.blitfrom(solid, -1, -1, -1, -1, 10, 70);

    // Smooth text straight onto the coloured window, and a width measured.
    gout.load_font(font, 12, true);
    gout << color(255, 128, 64) << move_to(10, 110) << text("Blended onto blue");
    const int w = gout.twidth("Blended onto blue");
    gout << move_to(10, 110 + gout.cascent() + gout.cdescent()) << line(w, 0);

    // A copy of the window onto itself, cut at its edge.
    gout.blitfrom(gout, 0, 0, 120, 80, 250, 140);
    gout << color(255, 0, 255) << move_to(5, 195) << line_to(315, 150) << refresh;

    const bool saved = gout.save("probe.bmp");
    std::cout << (saved ? "saved" : "not saved") << std::endl;
    if (mode == "once") return 0;
    if (mode == "busy" || mode == "flood") {
        // No input is read: the page must still show these frames as they come, and keep
        // the input that comes meanwhile.
        const auto start = std::chrono::steady_clock::now();
        const auto busy = std::chrono::seconds(mode == "busy" ? 3 : 2);
        int frame = 0;
        while (std::chrono::steady_clock::now() - start < busy) {
            gout << color(0, (frame * 7) % 256, 255) << move_to(0, 0) << box(320, 200) << refresh;
            ++frame;
        }
        std::cout << "frames " << frame << std::endl;
        if (mode == "busy") return 0;
        std::cout << "reading" << std::endl;
    }
    event ev;
    int motions = 0, last_x = -1, last_y = -1;
    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type == ev_mouse && ev.button == 0) {
            ++motions;
            last_x = ev.pos_x;
            last_y = ev.pos_y;
        }
        if (ev.type == ev_key && mode == "flood")
            std::cout << "key " << ev.keycode << " after " << motions << " motions, the last at " << last_x << ' '
                      << last_y << std::endl;
    }
    return 0;
}
