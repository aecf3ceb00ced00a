// BMP pictures read and written without SDL: a strict reader for files that may be hostile,
// and a writer of plain 24-bit files. Shared by the tools, scripted input and the tests.
#ifndef GENV_BMP_FILE_HPP
#define GENV_BMP_FILE_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace genv_bmp {

// A picture as 0xRRGGBB words, row by row from the top.
struct picture {
    int w = 0;
    int h = 0;
    std::vector<std::uint32_t> px;
    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

// No window is this large; a file claiming more is refused before anything is allocated.
const long long default_max_pixels = 64LL * 1024 * 1024;

// Reads the bytes of a BMP file. Taken: the Windows header of 40, 108 or 124 bytes,
// uncompressed, 1, 4 or 8 bits per pixel with a palette, 24 bits, or 32 bits plain or
// with byte-wide bit fields (as SDL and image editors write them); rows either way up.
// Anything else, a size beyond `max_pixels` or a file cut short is refused: false, and
// `why` (when given) says what is wrong.
bool read(const std::string& bytes, picture& out, std::string* why = nullptr,
          long long max_pixels = default_max_pixels);

// The width and height a BMP file's header claims, for a check before reading it all;
// false when the bytes do not start like a BMP file.
bool claimed_size(const std::string& bytes, int& w, int& h);

// The largest file `read` takes for `max_pixels`: 32 bits a pixel, plus headers.
long long max_file_bytes(long long max_pixels = default_max_pixels);

// Reads a file of at most max_file_bytes(max_pixels); false as `read`, or when the file
// cannot be read or is larger.
bool read_file(const std::string& file, picture& out, std::string* why = nullptr,
               long long max_pixels = default_max_pixels);

// The bytes of a 24-bit BMP file of `p`, bottom row first, as SDL writes them; empty for a
// picture whose pixels are missing, or too large for a BMP file (4 GiB).
std::string encode(const picture& p);

// Writes encode(p) to `file`; false when it cannot be written whole, or has no file.
bool write_file(const std::string& file, const picture& p);

}  // namespace genv_bmp

#endif
