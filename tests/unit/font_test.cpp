// Checks of the built-in font table itself: the row layout that text drawing relies on
// (pen row = glyph row 13). A few glyphs pixel for pixel are in text_test.cpp, as drawn.

#include "internal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int glyph_rows = 17;
constexpr int glyph_cols = 8;

// The table holds 17 words for each glyph, one glyph after another: 'A', code 65, starts at word
// 65 * 17 = 1105. Nothing checks the range here, so code must be 0 to 255 and row 0 to 16.
std::uint32_t word(int code, int row) { return genv::charfaces[code * glyph_rows + row]; }

// A row packs eight columns at four bits each, the leftmost in the lowest bits: column 2 is bits 8
// to 11. The result runs from 0, no ink, to 15, full ink.
int coverage(int code, int row, int col) { return static_cast<int>((word(code, row) >> (4 * col)) & 0xFu); }

bool has_ink(int code)
{
    for (int row = 0; row < glyph_rows; ++row)
        if (word(code, row) != 0) return true;
    return false;
}

struct row_span {
    int top = -1;  // first row with ink, -1 for a blank glyph
    int bottom = -1;
};

// Keeps the first inked row as top and moves bottom to each inked row it meets, so the gap under
// the dot of 'j' does not end the span. A blank glyph keeps -1 in both.
row_span ink_rows(int code)
{
    row_span span;
    for (int row = 0; row < glyph_rows; ++row) {
        if (word(code, row) == 0) continue;
        if (span.top < 0) span.top = row;
        span.bottom = row;
    }
    return span;
}

bool is_blank_code(int code) { return code <= 0x20 || (code >= 0x7F && code <= 0xA0); }

std::string hex(int code)
{
    // Codes up to 0xFF need four characters and the terminator, which fit in 8.
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", code);
    return buf;
}

TEST(FontTable, ControlCodesAndSpacesAreBlankAndEverythingElseHasInk)
{
    for (int code = 0; code < 256; ++code) EXPECT_EQ(has_ink(code), !is_blank_code(code)) << "glyph " << hex(code);
}

TEST(FontTable, OnlyNoInkOrFullInkAndTheLastRowStaysEmpty)
{
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(word(code, glyph_rows - 1), 0u) << "glyph " << hex(code);
        for (int row = 0; row < glyph_rows; ++row)
            for (int col = 0; col < glyph_cols; ++col) {
                // Four bits could hold shades, but only 0 and 15 may occur, so a row word is made
                // of the hex digits 0 and F.
                const int c = coverage(code, row, col);
                EXPECT_TRUE(c == 0 || c == 15)
                    << "glyph " << hex(code) << " row " << row << " col " << col << " coverage " << c;
            }
    }
}

TEST(FontTable, LettersAndDigitsSitOnTheirRows)
{
    struct Band {
        const char* what;
        std::string chars;
        int top_min, top_max;        // allowed first ink row
        int bottom_min, bottom_max;  // allowed last ink row
    };
    // 'Q' is missing from the capitals because its tail reaches row 14, two below row 12 where the
    // others end.
    const Band bands[] = {
        {"capitals", "ABCDEFGHIJKLMNOPRSTUVWXYZ", 4, 4, 12, 12},
        {"tail of Q", "Q", 4, 4, 14, 14},
        {"digits", "0123456789", 4, 4, 12, 12},
        {"x-height letters", "acemnorsuvwxz", 6, 6, 12, 12},
        {"ascenders", "bdfhkl", 2, 2, 12, 12},
        {"descenders", "gpqy", 6, 6, 13, 15},
        {"j with its dot over the x-height", "j", 4, 4, 13, 15},
    };
    for (const Band& band : bands)
        for (const char ch : band.chars) {
            // Goes through unsigned char because a plain char may be signed, and a negative code
            // would index before the table.
            const row_span span = ink_rows(static_cast<unsigned char>(ch));
            EXPECT_GE(span.top, band.top_min) << band.what << ": '" << ch << "'";
            EXPECT_LE(span.top, band.top_max) << band.what << ": '" << ch << "'";
            EXPECT_GE(span.bottom, band.bottom_min) << band.what << ": '" << ch << "'";
            EXPECT_LE(span.bottom, band.bottom_max) << band.what << ": '" << ch << "'";
        }
}

TEST(FontTable, OnlyTheRingOverCapitalUAndTheAcuteOverSmallLReachRowZero)
{
    // Comparing the two conditions fails both ways: when another glyph has ink in row 0, and when
    // one of these two has none.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(word(code, 0) != 0, code == 0xD9 || code == 0xE5) << "glyph " << hex(code);
}

TEST(FontTable, SoftHyphenIsTheHyphen)
{
    for (int row = 0; row < glyph_rows; ++row) EXPECT_EQ(word(0xAD, row), word(0x2D, row)) << "row " << row;
}

TEST(FontTable, DotAboveIsOneCellInRowFour)
{
    int cells = 0;
    for (int row = 0; row < glyph_rows; ++row)
        for (int col = 0; col < glyph_cols; ++col)
            if (coverage(0xFF, row, col) != 0) {
                ++cells;
                EXPECT_EQ(row, 4) << "ink in col " << col;
            }
    EXPECT_EQ(cells, 1);
}

// Column 0 is the gap between neighbouring letters; only a few wide glyphs may use it.
TEST(FontTable, FewGlyphsUseTheLeftmostColumn)
{
    int users = 0;
    std::string list;
    for (int code = 0; code < 256; ++code) {
        bool uses = false;
        for (int row = 0; row < glyph_rows; ++row) uses = uses || coverage(code, row, 0) != 0;
        if (uses) {
            ++users;
            list += hex(code) + " ";
        }
    }
    EXPECT_LE(users, 15) << "glyphs with ink in column 0: " << list;
}

// A copied glyph left unedited would show as two equal cells.
TEST(FontTable, InkedGlyphsAreAllDifferentExceptTheSoftHyphen)
{
    for (int a = 0; a < 256; ++a) {
        if (!has_ink(a)) continue;
        for (int b = a + 1; b < 256; ++b) {
            // Blank glyphs all equal one another and are left out; the hyphen pair is required to
            // match by SoftHyphenIsTheHyphen.
            if (!has_ink(b) || (a == 0x2D && b == 0xAD)) continue;
            bool same = true;
            for (int row = 0; row < glyph_rows && same; ++row) same = word(a, row) == word(b, row);
            EXPECT_FALSE(same) << "glyphs " << hex(a) << " and " << hex(b) << " are identical";
        }
    }
}

}  // namespace
