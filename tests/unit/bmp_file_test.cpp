/*
 * Feeds BMP files built in memory to the genv_bmp reader and checks the pixels it returns or that
 * it refuses them. A bmp_layout describes a file and make() turns it into bytes without the
 * project's own writer, so a mistake shared by reader and writer cannot hide. The header tests
 * start from a file that was accepted and overwrite one field with put(). The writer is then
 * checked by reading its output back and by sizes it must refuse, and read_file by paths that are
 * no regular file.
 */
#include "bmp_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Writes the low `bytes` bytes of `v`, lowest first, as BMP stores numbers: 0x8001 in two bytes
// becomes 01 80. It overwrites and does not grow the string, so `at + bytes` must lie within it.
void put(std::string& b, std::size_t at, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// A BMP file made field by field, as a writer would: `rows` are the stored rows, bottom
// first unless `h` is negative, each padded to four bytes here.
struct bmp_layout {
    // The defaults describe the plain case, a 40-byte header with no compression, masks or
    // palette, so a test names only what differs.
    bmp_layout(int w_, int h_, int bits_, std::vector<std::string> rows_, std::uint32_t header_ = 40,
               std::uint32_t compression_ = 0, std::vector<std::uint32_t> masks_ = {},
               std::vector<std::uint32_t> palette_ = {})
        : w(w_),
          h(h_),
          bits(bits_),
          rows(rows_),
          header(header_),
          compression(compression_),
          masks(masks_),
          palette(palette_)
    {
    }
    int w, h, bits;
    // Without padding, and no longer than the padded row: make() subtracts the length from the
    // stride in unsigned arithmetic.
    std::vector<std::string> rows;
    // Size of the info header, which also decides where make() puts the masks.
    std::uint32_t header;
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;    // red, green, blue (and alpha)
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB, stored as blue, green, red, 0
};

// Lays the file out as 14 bytes of file header, the info header, the tables, then the pixels.
// Nothing is checked for sense, so a layout may describe a file that the reader has to refuse.
std::string make(const bmp_layout& s)
{
    std::string tables;
    // A 40-byte header has no room for masks, so three of them follow it, ahead of any palette.
    // Longer headers hold them inside, see below.
    if (s.compression == 3 && s.header == 40)
        for (int i = 0; i < 3; ++i) tables += std::string(4, '\0'), put(tables, 4 * i, s.masks[i], 4);
    for (const std::uint32_t c : s.palette) tables += std::string(4, '\0'), put(tables, tables.size() - 4, c, 4);
    std::string pixels;
    // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72, (72 + 31) / 32 =
    // 3 words, 12 bytes. Nine 1-bit pixels take 4 bytes.
    const std::size_t stride = (static_cast<std::size_t>(s.w) * s.bits + 31) / 32 * 4;
    for (std::string r : s.rows) pixels += r.append(stride - r.size(), '\0');
    const std::size_t offset = 14 + s.header + tables.size();
    // Starts as zeros, so header fields not set below read as 0.
    std::string b(offset, '\0');
    b[0] = 'B', b[1] = 'M';
    put(b, 2, static_cast<std::uint32_t>(offset + pixels.size()), 4);
    put(b, 10, static_cast<std::uint32_t>(offset), 4);
    put(b, 14, s.header, 4);
    put(b, 18, static_cast<std::uint32_t>(s.w), 4);
    // The cast keeps the bits of a negative height: -2 is stored as 0xFFFFFFFE, which means top
    // row first.
    put(b, 22, static_cast<std::uint32_t>(s.h), 4);
    put(b, 26, 1, 2);
    put(b, 28, static_cast<std::uint32_t>(s.bits), 2);
    put(b, 30, s.compression, 4);
    put(b, 46, static_cast<std::uint32_t>(s.palette.size()), 4);
    // Offset 54 is 14 + 40, just past the part that all these headers share.
    if (s.header > 40)
        for (std::size_t i = 0; i < s.masks.size(); ++i) put(b, 54 + 4 * i, s.masks[i], 4);
    for (std::size_t i = 0; i < tables.size(); ++i) b[14 + s.header + i] = tables[i];
    return b + pixels;
}

// Takes ints because a value above 127 may not fit a char, and because a zero byte would end a
// string literal.
std::string bytes(std::initializer_list<int> v)
{
    std::string s;
    for (const int c : v) s += static_cast<char>(c);
    return s;
}

// ---- Every layout that SDL and the common image editors write ----

struct good_case {
    const char* name;
    bmp_layout layout;
    std::vector<std::uint32_t> want;  // row by row from the top
};

TEST(BmpFile, Read_TakesTheLayoutsToolsWrite)
{
    // Pixel bytes go blue, green, red, so 1, 2, 3 reads as 0x030201. In the first case the second
    // stored row is the top one and leads `want`. With the reversed masks, bytes 1, 2, 3, 4 form
    // the word 0x04030201: red is 02, green 03, blue 04. Packed pixels start at the high bits:
    // 0x10, 0x20 are the indexes 1, 0, 2 and one unused half, and 0xA5 is 10100101.
    const good_case cases[] = {
        {"24-bit, bottom row first",
         {3, 2, 24, {bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), bytes({0, 0, 255, 0, 255, 0, 255, 0, 0})}},
         {0xFF0000, 0x00FF00, 0x0000FF, 0x030201, 0x060504, 0x090807}},
        {"24-bit, top row first",
         {2, -2, 24, {bytes({1, 2, 3, 4, 5, 6}), bytes({7, 8, 9, 10, 11, 12})}},
         {0x030201, 0x060504, 0x090807, 0x0C0B0A}},
        {"32-bit plain", {2, 1, 32, {bytes({1, 2, 3, 99, 4, 5, 6, 99})}}, {0x030201, 0x060504}},
        {"32-bit fields after the header, blue-green-red reversed",
         {2, 1, 32, {bytes({1, 2, 3, 4, 5, 6, 7, 8})}, 40, 3, {0xFF00, 0xFF0000, 0xFF000000}},
         {0x020304, 0x060708}},
        {"32-bit fields in a V4 header, as SDL 2 writes",
         {1, 1, 32, {bytes({1, 2, 3, 255})}, 108, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
         {0x030201}},
        {"8-bit palette in a V5 header",
         {3, 1, 8, {bytes({2, 0, 1})}, 124, 0, {}, {0xFF0000, 0x00FF00, 0x0000FF}},
         {0x0000FF, 0xFF0000, 0x00FF00}},
        {"4-bit palette, odd width",
         {3, 1, 4, {bytes({0x10, 0x20})}, 40, 0, {}, {0x111111, 0x222222, 0x333333}},
         {0x222222, 0x111111, 0x333333}},
        {"1-bit, nine pixels over two bytes",
         {9, 1, 1, {bytes({0xA5, 0x80})}, 40, 0, {}, {0x000000, 0xFFFFFF}},
         {0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF}},
    };
    for (const good_case& c : cases) {
        genv_bmp::picture p;
        std::string why;
        ASSERT_TRUE(genv_bmp::read(make(c.layout), p, &why)) << c.name << ": " << why;
        EXPECT_EQ(p.w, c.layout.w) << c.name;
        EXPECT_EQ(p.h, c.layout.h < 0 ? -c.layout.h : c.layout.h) << c.name;
        // Comparing the whole vector also checks the number of pixels.
        EXPECT_EQ(p.px, c.want) << c.name;
    }
}

// ---- Headers that lie: each refused, whatever SDL's loader would make of it ----

struct bad_case {
    const char* name;
    std::size_t at;  // the field changed in a good 24-bit 2 x 2 file
    std::uint32_t value;
    int bytes;
};

TEST(BmpFile, Read_RefusesHeadersThatLie)
{
    // 54 bytes of headers and two rows of 6 bytes padded to 8: 70 bytes. It must be accepted
    // first, or the refusals below would prove nothing.
    const std::string good = make({2, 2, 24, {bytes({1, 2, 3, 4, 5, 6}), bytes({7, 8, 9, 10, 11, 12})}});
    genv_bmp::picture p;
    ASSERT_TRUE(genv_bmp::read(good, p));
    // The sizes are wrong only against those 70 bytes: width 3 needs two rows of 12, height 3
    // needs three of 8, and there are 16 bytes of pixels. Height 0x80000000 has no positive
    // counterpart in 32 bits, so it cannot simply be negated.
    const bad_case cases[] = {
        {"not BM", 0, 'B' | 'A' << 8, 2},
        {"0x8001 bits per pixel", 28, 0x8001, 2},
        {"16 bits per pixel", 28, 16, 2},
        {"no bits per pixel", 28, 0, 2},
        {"two planes", 26, 2, 2},
        {"run-length compressed", 30, 1, 4},
        {"bit fields on 24-bit pixels", 30, 3, 4},
        {"PNG inside", 30, 5, 4},
        {"zero width", 18, 0, 4},
        {"negative width", 18, 0xFFFFFFFE, 4},
        {"zero height", 22, 0, 4},
        {"the most negative height", 22, 0x80000000, 4},
        {"a width beyond the file", 18, 3, 4},
        {"a height beyond the file", 22, 3, 4},
        {"a billion pixels", 18, 1 << 30, 4},
        {"an OS/2 header", 14, 12, 4},
        {"a header longer than the file", 14, 124, 4},
        {"an unknown header", 14, 64, 4},
        {"pixels before the header's end", 10, 20, 4},
        {"pixels beyond the file", 10, 0x7FFFFFFF, 4},
    };
    for (const bad_case& c : cases) {
        std::string b = good;
        put(b, c.at, c.value, c.bytes);
        std::string why;
        EXPECT_FALSE(genv_bmp::read(b, p, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    // From the empty string to one byte short. The last two bytes are only padding, and a file
    // without them is refused too.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(genv_bmp::read(good.substr(0, n), p)) << "cut to " << n << " bytes";
}

TEST(BmpFile, Read_RefusesPalettesAndFieldsThatLie)
{
    const bmp_layout pal{2, 1, 8, {bytes({0, 1})}, 40, 0, {}, {0xFF0000, 0x00FF00}};
    const bmp_layout fields{1, 1, 32, {bytes({1, 2, 3, 4})}, 108, 3, {0xFF0000, 0xFF00, 0xFF}};
    // Copies of the two layouts, spoiled by position below: the order here and the indexes there
    // must stay in step.
    std::vector<std::pair<const char*, bmp_layout>> cases = {
        {"an index past the palette", pal}, {"more colours than the depth holds", pal}, {"a mask of two bytes", fields},
        {"a mask of half a byte", fields},  {"two colours in one byte", fields},
    };
    // Index 2 with two colours, 0 and 1.
    cases[0].second.rows = {bytes({0, 2})};
    // One bit can tell two colours apart; three are given.
    cases[1].second.bits = 1, cases[1].second.palette = {1, 2, 3};
    cases[2].second.masks[0] = 0xFFFF0000;
    cases[3].second.masks[1] = 0xF0;
    cases[4].second.masks[2] = 0xFF0000;
    genv_bmp::picture p;
    for (const auto& c : cases) EXPECT_FALSE(genv_bmp::read(make(c.second), p)) << c.first;
    // A palette whose count runs past the pixels' start.
    std::string b = make(pal);
    // 200 colours would take 800 bytes from offset 54, but the pixels start at 62.
    put(b, 46, 200, 4);
    EXPECT_FALSE(genv_bmp::read(b, p));
}

TEST(BmpFile, Read_RefusesMorePixelsThanAsked)
{
    const std::string b = make({4, 4, 24, std::vector<std::string>(4, std::string(12, '\0'))});
    genv_bmp::picture p;
    // The file has 4 x 4 = 16 pixels: the limit itself is allowed, one less is not.
    EXPECT_TRUE(genv_bmp::read(b, p, nullptr, 16));
    EXPECT_FALSE(genv_bmp::read(b, p, nullptr, 15));
}

// ---- The writer: what it writes, the reader takes back unchanged ----

TEST(BmpFile, Encode_ReadsBackTheSame)
{
    genv_bmp::picture p;
    p.w = 3;
    p.h = 2;
    p.px = {0xFF8000, 0x000000, 0x123456, 0xFFFFFF, 0x010203, 0xABCDEF};
    const std::string b = genv_bmp::encode(p);
    EXPECT_EQ(b.size(), 54u + 2 * 12);  // rows of 9 bytes padded to 12
    genv_bmp::picture back;
    ASSERT_TRUE(genv_bmp::read(b, back));
    EXPECT_EQ(back.w, 3);
    EXPECT_EQ(back.h, 2);
    EXPECT_EQ(back.px, p.px);
    // Zero beforehand, so a claimed_size that returned true without setting them would fail.
    int w = 0, h = 0;
    ASSERT_TRUE(genv_bmp::claimed_size(b, w, h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
}

TEST(BmpFile, Encode_RefusesWhatNoFileCanHold)
{
    // Sizes only: the writer must refuse before it touches a pixel.
    const struct {
        // `px` is the number of pixels really present: 2 x 2 with 3 is one short. The last two
        // sizes pass what a 32-bit file size can say: 40000 x 40000 x 3 is 4.8 billion bytes, and
        // 2^30 rows of 3 bytes padded to 4 make 2^32.
        int w, h;
        std::size_t px;
    } cases[] = {{-1, 5, 0}, {2, 2, 3}, {40000, 40000, 0}, {1, 1 << 30, 0}};
    for (const auto& c : cases) {
        genv_bmp::picture p;
        p.w = c.w;
        p.h = c.h;
        p.px.assign(c.px, 0);
        EXPECT_EQ(genv_bmp::encode(p), "") << c.w << " x " << c.h;
    }
}

TEST(BmpFile, ReadFile_TakesOnlyPlainFiles)
{
    genv_bmp::picture p;
    std::string why;
    // This device has no end, so reading it until the data stops would hang the test.
    EXPECT_FALSE(genv_bmp::read_file("/dev/zero", p, &why));
    EXPECT_FALSE(genv_bmp::read_file("/", p, &why));
    EXPECT_FALSE(genv_bmp::read_file("/nonexistent/x.bmp", p, &why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
