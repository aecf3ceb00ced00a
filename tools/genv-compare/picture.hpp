// Pictures compared pixel by pixel, shared by genv-compare and genv-grade.
#ifndef GENV_TOOLS_PICTURE_HPP
#define GENV_TOOLS_PICTURE_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace genv_tools {

// A picture as 0xRRGGBB words, row by row.
struct picture {
    int w = 0;
    int h = 0;
    std::vector<std::uint32_t> px;
    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

// Reads a BMP file; false when it cannot be read or is not a BMP.
bool load_bmp(const std::string& file, picture& out);
// The same from the bytes of a BMP file.
bool load_bmp_bytes(const std::string& bytes, picture& out);
// Writes a 24-bit BMP file; false when it cannot be written.
bool save_bmp(const std::string& file, const picture& p);

struct comparison {
    long long differing = 0;  // pixels that differ; outside either picture counts as differing
    picture diff;             // differing pixels red over a dimmed copy of `expected`
};

// Compares over the box that holds both pictures.
comparison compare(const picture& expected, const picture& actual);

}  // namespace genv_tools

#endif
