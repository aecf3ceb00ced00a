// Draws all 256 cells of the built-in font as a labelled 16 x 16 table and saves it as a BMP.
#include <graphics.hpp>

#include <string>

namespace {
constexpr int margin = 8;
constexpr int cell_w = 8, cell_h = 17;     // one glyph
constexpr int pitch_x = 16, pitch_y = 24;  // glyph plus spacing
constexpr int ascent = 13;                 // glyph rows above the pen row
constexpr int grid_x = margin + 3 * cell_w;
constexpr int grid_y = margin + cell_h + 8;
const char* const hex_digits = "0123456789ABCDEF";
}  // namespace

int main(int argc, char* argv[])
{
    const std::string file = argc > 1 ? argv[1] : "specimen.bmp";
    genv::canvas c(grid_x + 16 * pitch_x + margin, grid_y + 16 * pitch_y + margin);

    // Low hex digit over each column, the code of the first cell left of each row.
    c << genv::color(255, 210, 0);
    for (int i = 0; i < 16; ++i) {
        c << genv::move_to(grid_x + i * pitch_x, margin + ascent) << genv::text(hex_digits[i]);
        c << genv::move_to(margin, grid_y + i * pitch_y + ascent)
          << genv::text(std::string{hex_digits[i], '0'});
    }

    for (int code = 0; code < 256; ++code) {
        const int x = grid_x + code % 16 * pitch_x;
        const int y = grid_y + code / 16 * pitch_y;
        // The grey box shows the full 8 x 17 cell, so blank cells and the rows used are visible.
        c << genv::color(70, 70, 70) << genv::move_to(x, y) << genv::box(cell_w, cell_h);
        c << genv::color(255, 255, 255) << genv::move_to(x, y + ascent) << genv::text(static_cast<char>(code));
    }
    return c.save(file) ? 0 : 1;
}
