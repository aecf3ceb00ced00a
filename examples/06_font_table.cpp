// 06_font_table.cpp: draws all 256 cells of the built-in font as a labelled 16 x 16 table on an
// off-screen canvas and saves it as a BMP. No window is needed, so it runs without a display.
// Usage: 06_font_table [file]   (default font_table.bmp)
#include <graphics.hpp>

#include <string>

using namespace genv;

const int MARGIN = 8;
const int CELL_W = 8, CELL_H = 17;     // one glyph
const int PITCH_X = 16, PITCH_Y = 24;  // glyph plus spacing
const int ASCENT = 13;                 // glyph rows above the pen row
const int GRID_X = MARGIN + 3 * CELL_W;
const int GRID_Y = MARGIN + CELL_H + 8;
const std::string HEX = "0123456789ABCDEF";

int main(int argc, char* argv[])
{
    const std::string file = argc > 1 ? argv[1] : "font_table.bmp";
    canvas c(GRID_X + 16 * PITCH_X + MARGIN, GRID_Y + 16 * PITCH_Y + MARGIN);

    // Low hex digit over each column, the code of the first cell left of each row
    c << color(255, 210, 0);
    for (int i = 0; i < 16; ++i) {
        c << move_to(GRID_X + i * PITCH_X, MARGIN + ASCENT) << text(HEX[i]);
        c << move_to(MARGIN, GRID_Y + i * PITCH_Y + ASCENT) << text(std::string{HEX[i], '0'});
    }

    for (int code = 0; code < 256; ++code) {
        const int x = GRID_X + code % 16 * PITCH_X;
        const int y = GRID_Y + code / 16 * PITCH_Y;
        // The grey box shows the full 8 x 17 cell, so blank cells and the rows used are visible
        c << color(70, 70, 70) << move_to(x, y) << box(CELL_W, CELL_H);
        c << color(255, 255, 255) << move_to(x, y + ASCENT) << text(static_cast<char>(code));
    }

    // save says false when the file cannot be written
    return c.save(file) ? 0 : 1;
}
