#include "bmp.hpp"
#include "canvas_probe.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>

using namespace genv;

namespace {

// A 4 x 3 source: red on the left half, black on the right.
probe half_red()
{
    probe s(4, 3);
    s << color(255, 0, 0) << move_to(0, 0) << box(2, 3);
    return s;
}

probe filled(int w, int h, int r, int g, int b)
{
    probe c(w, h);
    c << color(r, g, b) << move_to(0, 0) << box(w, h);
    return c;
}

}  // namespace

TEST(Transfer, BlitRectangles)
{
    struct {
        const char* name;
        int x, y, w, h, to_x, to_y;
        const char* want;
    } const cases[] = {
        {"whole source", -1, -1, -1, -1, 0, 0, "##....\n##....\n##....\n......"},
        {"defaults clipped at source edge", 1, 1, -1, -1, 0, 0, "#.....\n#.....\n......\n......"},
        {"offset destination", -1, -1, -1, -1, 3, 2, "......\n......\n...##.\n...##."},
        {"partly off the left", -1, -1, -1, -1, -1, 0, "#.....\n#.....\n#.....\n......"},
        {"wholly off", -1, -1, -1, -1, 6, 0, "......\n......\n......\n......"},
        {"one pixel", 1, 2, 1, 1, 5, 3, "......\n......\n......\n.....#"},
        {"zero width", 0, 0, 0, -1, 0, 0, "......\n......\n......\n......"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const probe src = half_red();
        const auto src_pen = pen(src);
        probe dst(6, 4);
        dst.pen_to(1, 1);
        dst.blitfrom(src, k.x, k.y, k.w, k.h, k.to_x, k.to_y);
        EXPECT_EQ(art(dst), k.want);
        EXPECT_EQ(pen(dst), std::make_pair(1, 1));
        EXPECT_EQ(pen(src), src_pen);
    }
}

// Values that SDL's 16-bit rectangle fields would wrap round to other places: each
// copy lands where its numbers say, cut at the edges of both canvases, or nowhere.
TEST(Transfer, FarValuesDoNotWrap)
{
    const char* const none = "......\n......\n......\n......";
    const char* const whole = "##....\n##....\n##....\n......";
    struct {
        const char* name;
        int x, y, w, h, to_x, to_y;
        const char* want;
    } const cases[] = {
        {"destination at INT_MIN", -1, -1, -1, -1, INT_MIN, INT_MIN, none},
        {"destination at 65536", -1, -1, -1, -1, 65536, 0, none},
        {"destination row 65536", -1, -1, -1, -1, 0, 65536, none},
        {"destination at -65534", -1, -1, -1, -1, -65534, 0, none},
        {"destination at INT_MAX", -1, -1, -1, -1, INT_MAX, INT_MAX, none},
        {"destination at 32768", -1, -1, -1, -1, 32768, 0, none},
        {"source at 65536", 65536, 0, -1, -1, 0, 0, none},
        {"source at INT_MIN", INT_MIN, INT_MIN, -1, -1, 0, 0, none},
        {"source row -65535", 0, -65535, -1, 65537, 0, 0, none},
        {"width 65536", -1, -1, 65536, -1, 0, 0, whole},
        {"width and height INT_MAX", 0, 0, INT_MAX, INT_MAX, 0, 0, whole},
        {"negative width", 0, 0, -2, -1, 0, 0, none},
        {"negative height", 0, 0, -1, INT_MIN, 0, 0, none},
        // Cut at the source's left edge, the rest keeps its place: column 0 lands at 2.
        {"source starts left of the edge", -2, 0, 3, 1, 0, 0, "..#...\n......\n......\n......"},
        {"destination left of the edge", 0, 0, -1, -1, -1, 1, "......\n#.....\n#.....\n#....."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const probe src = half_red();
        probe dst(6, 4);
        dst.blitfrom(src, k.x, k.y, k.w, k.h, k.to_x, k.to_y);
        EXPECT_EQ(art(dst), k.want);
        // Onto itself the same rules hold: what lands nowhere changes nothing.
        if (k.want != none) continue;
        probe self(6, 4);
        self.blitfrom(src);
        self.blitfrom(self, k.x, k.y, k.w, k.h, k.to_x, k.to_y);
        EXPECT_EQ(art(self), whole) << "onto itself";
    }
}

TEST(Transfer, DefaultArgumentsCopyWholeSource)
{
    const probe src = half_red();
    probe dst(4, 3);
    dst.blitfrom(src);
    EXPECT_EQ(art(dst), art(src));
}

TEST(Transfer, TransparentLeavesOnlyBlackOut)
{
    probe src(3, 1);
    src.set_pixel(0, 0, 0x000000);
    src.set_pixel(1, 0, 0x000001);
    src.set_pixel(2, 0, 0xFFFFFF);
    src.set_transparent(true);
    probe dst = filled(3, 1, 0, 0, 200);
    dst.blitfrom(src);
    EXPECT_EQ(dst.pixel(0, 0) & 0xFFFFFF, 0x0000C8u);
    EXPECT_EQ(dst.pixel(1, 0) & 0xFFFFFF, 0x000001u);
    EXPECT_EQ(dst.pixel(2, 0) & 0xFFFFFF, 0xFFFFFFu);

    // The key stays on the source after transparent is cleared again.
    src.set_transparent(false);
    probe again = filled(3, 1, 0, 0, 200);
    again.blitfrom(src);
    EXPECT_EQ(again.pixel(0, 0) & 0xFFFFFF, 0x0000C8u);
}

TEST(Transfer, OpaqueCopiesBlack)
{
    probe src(2, 1);
    probe dst = filled(2, 1, 0, 0, 200);
    dst.blitfrom(src);
    EXPECT_EQ(art(dst), "..");
}

// After a transparent copy the source is run-length encoded; drawing on it must still
// land in its pixels and in its next copies.
TEST(Transfer, DrawingAfterTransparentCopyShows)
{
    probe src(40, 20);
    src.set_transparent(true);
    src << color(0, 255, 0) << move_to(0, 0) << line_to(5, 0);
    probe dst(40, 20);
    dst.blitfrom(src);
    ASSERT_EQ(dst.pixel(5, 0) & 0xFFFFFF, 0x00FF00u);

    src << move_to(1, 2) << dot << move_to(0, 5) << line(10, 0) << move_to(20, 15) << text("I");
    EXPECT_EQ(src.pixel(1, 2) & 0xFFFFFF, 0x00FF00u);
    probe dst2(40, 20);
    dst2.blitfrom(src);
    EXPECT_EQ(dst2.pixel(1, 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(dst2.pixel(9, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(dst2.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(dst2.pixel(10, 5) & 0xFFFFFF, 0u);
    int text_ink = 0;
    for (int y = 2; y < 20; ++y)
        for (int x = 20; x < 28; ++x) text_ink += (dst2.pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(text_ink, 5);
    // A box after the key, too.
    src << move_to(30, 10) << box(3, 3);
    probe dst3(40, 20);
    dst3.blitfrom(src);
    EXPECT_EQ(dst3.pixel(32, 12) & 0xFFFFFF, 0x00FF00u);
}

// A transparent copy leaves the source as cheap to draw on as before: SDL is never asked
// to run-length encode it, which would make it decode and encode the whole canvas
// around every dot drawn on it afterwards.
TEST(Transfer, SourceNeedsNoLockAfterTransparentCopy)
{
    probe src(64, 48);
    src << color(0, 255, 0) << move_to(1, 1) << box(5, 5);
    src.set_transparent(true);
    probe dst(64, 48);
    for (int copies = 0; copies < 2; ++copies) {
        dst.blitfrom(src);
        EXPECT_FALSE(SDL_MUSTLOCK(src.surf()));
        EXPECT_NE(src.surf()->pixels, nullptr);
        src << move_to(30, 30) << dot;
        EXPECT_EQ(src.pixel(30, 30) & 0xFFFFFF, 0x00FF00u);
        src.set_transparent(false);
    }
    EXPECT_EQ(dst.pixel(30, 30) & 0xFFFFFF, 0x00FF00u);
}

TEST(Transfer, WithoutPixelsNothingIsCopied)
{
    probe empty;
    probe dst = filled(2, 2, 9, 9, 9);
    dst.blitfrom(empty);
    EXPECT_EQ(art(dst), "##\n##");
    const probe src = half_red();
    empty.blitfrom(src);
    EXPECT_EQ(empty.surf(), nullptr);
}

TEST(Transfer, SaveWritesBmpThatReadsBack)
{
    probe c(5, 3);
    c << color(10, 20, 30) << move_to(4, 2) << dot << color(255, 255, 255) << move_to(0, 0) << dot;
    const scratch_dir dir("genv-save");
    ASSERT_TRUE(dir.made());
    const std::string file = dir.path("pic.bmp");
    ASSERT_TRUE(c.save(file));
    EXPECT_EQ(pen(c), std::make_pair(0, 0));
    const bmp back(file);
    ASSERT_TRUE(back.loaded());
    EXPECT_EQ(back.w(), 5);
    EXPECT_EQ(back.h(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(back.at(x, y), c.pixel(x, y) & 0xFFFFFF) << x << "," << y;
}

TEST(Transfer, SaveFailures)
{
    probe c(2, 2);
    EXPECT_FALSE(c.save("/nonexistent_dir_genv/x.bmp"));
    // A canvas with nothing to save leaves a file of that name alone.
    probe empty;
    const scratch_dir dir("genv-keep");
    ASSERT_TRUE(dir.made());
    const std::string name = dir.path("keep.bmp");
    std::ofstream(name, std::ios::binary) << "keep";
    EXPECT_FALSE(empty.save(name));
    std::ifstream in(name, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "keep");
}
