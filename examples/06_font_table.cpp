// 06_font_table.cpp: draws all 256 cells of the built-in font as a labelled 16 x 16 table on an
// off-screen canvas and saves it as a BMP. No window is needed, so it runs without a display.
// Usage: 06_font_table [file]   (default font_table.bmp)
#include <graphics.hpp>

#include <string>

using namespace genv;

const int MARGIN = 8;
const int PITCH_X = 16, PITCH_Y = 24;  // glyph plus spacing
const std::string HEX = "0123456789ABCDEF";

int main(int argc, char* argv[])
{
    const std::string file = argc > 1 ? argv[1] : "font_table.bmp";
    // The font's measures come first, to size the table; they need no pixels yet
    canvas c;
    const int ascent = c.cascent();                 // glyph rows above the pen row (13)
    const int cell_h = c.cascent() + c.cdescent();  // a whole glyph (17)
    const int cell_w = c.twidth("A");               // every glyph is as wide (8)
    const int grid_x = MARGIN + 3 * cell_w;
    const int grid_y = MARGIN + cell_h + 8;
    if (!c.open(grid_x + 16 * PITCH_X + MARGIN, grid_y + 16 * PITCH_Y + MARGIN)) return 1;

    // Low hex digit over each column, the code of the first cell left of each row
    c << color(255, 210, 0);
    for (int i = 0; i < 16; ++i) {
        c << move_to(grid_x + i * PITCH_X, MARGIN + ascent) << text(HEX[i]);
        c << move_to(MARGIN, grid_y + i * PITCH_Y + ascent) << text(std::string{HEX[i], '0'});
    }

    for (int code = 0; code < 256; ++code) {
        const int x = grid_x + code % 16 * PITCH_X;
        const int y = grid_y + code / 16 * PITCH_Y;
        // The grey box shows the full 8 x 17 cell, so blank cells and the rows used are visible
        c << color(70, 70, 70) << move_to(x, y) << box(cell_w, cell_h);
        c << color(255, 255, 255) << move_to(x, y + ascent) << text(static_cast<char>(code));
    }

    // save says false when the file cannot be written
    return c.save(file) ? 0 : 1;
}
