// BMP pictures: a strict reader for files that may be hostile, and a plain 24-bit writer.
#include "bmp_file.hpp"

#include <algorithm>
#include <cstdio>

namespace genv_bmp {

namespace {

const std::size_t file_header = 14;
// Pixels may start this far in at most: headers, bit fields, a palette and a little slack.
const std::uint64_t max_pixel_offset = 64 * 1024;

std::uint32_t u16(const std::string& b, std::size_t at)
{
    return static_cast<unsigned char>(b[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

bool refuse(std::string* why, const char* text)
{
    if (why) *why = text;
    return false;
}

// A bit field mask as SDL and image editors write them: one whole byte of the pixel.
int byte_of_mask(std::uint32_t mask)
{
    for (int i = 0; i < 4; ++i)
        if (mask == 0xFFu << (8 * i)) return i;
    return -1;
}

void put_u16(std::string& b, std::uint32_t v)
{
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8 & 0xFF);
}

void put_u32(std::string& b, std::uint32_t v)
{
    put_u16(b, v & 0xFFFF);
    put_u16(b, v >> 16);
}

}  // namespace

bool claimed_size(const std::string& bytes, int& w, int& h)
{
    if (bytes.size() < file_header + 12 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    w = static_cast<std::int32_t>(u32(bytes, 18));
    h = static_cast<std::int32_t>(u32(bytes, 22));
    return true;
}

long long max_file_bytes(long long max_pixels) { return 4 * max_pixels + static_cast<long long>(max_pixel_offset); }

bool read(const std::string& b, picture& out, std::string* why, long long max_pixels)
{
    if (b.size() < file_header + 40 || b[0] != 'B' || b[1] != 'M') return refuse(why, "not a BMP file");
    const std::uint64_t pixel_offset = u32(b, 10);
    const std::uint32_t header = u32(b, 14);
    // The Windows header and its two later forms; the older OS/2 ones no tool here writes.
    if (header != 40 && header != 108 && header != 124) return refuse(why, "an unknown BMP header");
    if (b.size() < file_header + header) return refuse(why, "the header is cut short");
    const std::int64_t w = static_cast<std::int32_t>(u32(b, 18));
    const std::int64_t signed_h = static_cast<std::int32_t>(u32(b, 22));
    const std::uint32_t planes = u16(b, 26), bits = u16(b, 28), compression = u32(b, 30), colours_used = u32(b, 46);
    // A negative height: rows from the top.
    const bool top_down = signed_h < 0;
    const std::int64_t h = top_down ? -signed_h : signed_h;
    if (w <= 0 || h <= 0) return refuse(why, "no pixels");
    if (w * h > max_pixels) return refuse(why, "too many pixels");
    if (planes != 1) return refuse(why, "planes other than one");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return refuse(why, "an unknown pixel depth");
    // Uncompressed alone; bit fields only as 32-bit pixels with a byte per colour.
    const bool fields = compression == 3;
    if (compression != 0 && !(fields && bits == 32)) return refuse(why, "a compression it does not take");

    std::size_t tables = file_header + header;  // where the masks or the palette begin
    int shift[3] = {16, 8, 0};                  // red, green, blue in a 32-bit pixel
    if (fields) {
        if (header == 40) tables += 12;  // the masks follow the shortest header
        if (b.size() < tables) return refuse(why, "the bit fields are cut short");
        const int r = byte_of_mask(u32(b, 54)), g = byte_of_mask(u32(b, 58)), bl = byte_of_mask(u32(b, 62));
        if (r < 0 || g < 0 || bl < 0 || r == g || g == bl || r == bl) return refuse(why, "bit fields it does not take");
        shift[0] = 8 * r;
        shift[1] = 8 * g;
        shift[2] = 8 * bl;
    }
    std::vector<std::uint32_t> palette;
    if (bits <= 8) {
        const std::uint32_t most = 1u << bits;
        const std::uint32_t n = colours_used == 0 ? most : colours_used;
        if (n > most) return refuse(why, "a palette larger than its depth");
        if (tables + 4ull * n > pixel_offset || tables + 4ull * n > b.size())
            return refuse(why, "the palette is cut short");
        for (std::uint32_t i = 0; i < n; ++i) palette.push_back(u32(b, tables + 4 * i) & 0xFFFFFF);
        tables += 4 * n;
    }
    if (pixel_offset < tables || pixel_offset > max_pixel_offset) return refuse(why, "pixels at a wrong offset");
    const std::uint64_t stride = (static_cast<std::uint64_t>(w) * bits + 31) / 32 * 4;
    if (pixel_offset + stride * static_cast<std::uint64_t>(h) > b.size())
        return refuse(why, "the pixels are cut short");

    picture p;
    p.w = static_cast<int>(w);
    p.h = static_cast<int>(h);
    p.px.resize(static_cast<std::size_t>(w * h));
    for (std::int64_t y = 0; y < h; ++y) {
        const std::size_t row = pixel_offset + stride * static_cast<std::uint64_t>(top_down ? y : h - 1 - y);
        std::uint32_t* to = &p.px[static_cast<std::size_t>(y * w)];
        for (std::int64_t x = 0; x < w; ++x) {
            std::uint32_t v;
            if (bits == 24) {
                v = u16(b, row + 3 * x) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[row + 3 * x + 2]))
                                              << 16;
            } else if (bits == 32) {
                const std::uint32_t word = u32(b, row + 4 * x);
                v = (word >> shift[0] & 0xFF) << 16 | (word >> shift[1] & 0xFF) << 8 | (word >> shift[2] & 0xFF);
            } else {
                // Packed indices, the leftmost pixel in the highest bits of its byte.
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
                const auto byte = static_cast<unsigned char>(b[row + bit / 8]);
                const std::uint32_t index = byte >> (8 - bits - bit % 8) & ((1u << bits) - 1);
                if (index >= palette.size()) return refuse(why, "a pixel's colour is not in the palette");
                v = palette[index];
            }
            to[x] = v;
        }
    }
    out = std::move(p);
    return true;
}

std::string encode(const picture& p)
{
    // The header holds the file's size in 32 bits: a picture beyond that has no file.
    const std::uint64_t wide_stride = (static_cast<std::uint64_t>(std::max(p.w, 0)) * 3 + 3) / 4 * 4;
    if (p.w < 0 || p.h < 0 || static_cast<std::uint64_t>(p.w) * static_cast<std::uint64_t>(p.h) != p.px.size() ||
        54 + wide_stride * static_cast<std::uint64_t>(p.h) > UINT32_MAX)
        return "";
    const auto stride = static_cast<std::uint32_t>(wide_stride);
    const std::uint32_t size = stride * static_cast<std::uint32_t>(p.h);
    std::string b = "BM";
    put_u32(b, 54 + size);
    put_u32(b, 0);
    put_u32(b, 54);
    put_u32(b, 40);
    put_u32(b, static_cast<std::uint32_t>(p.w));
    put_u32(b, static_cast<std::uint32_t>(p.h));
    put_u16(b, 1);
    put_u16(b, 24);
    put_u32(b, 0);
    put_u32(b, size);
    put_u32(b, 0);  // no resolution, as SDL gives none
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, 0);
    b.reserve(b.size() + size);
    for (int y = p.h - 1; y >= 0; --y) {
        for (int x = 0; x < p.w; ++x) {
            const std::uint32_t v = p.at(x, y);
            b += static_cast<char>(v & 0xFF);
            b += static_cast<char>(v >> 8 & 0xFF);
            b += static_cast<char>(v >> 16 & 0xFF);
        }
        b.append(stride - 3 * static_cast<std::uint32_t>(p.w), '\0');
    }
    return b;
}

bool write_file(const std::string& file, const picture& p)
{
    const std::string bytes = encode(p);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace genv_bmp
