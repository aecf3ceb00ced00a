// What a beginner's odd input must not do: a file that is no font, a save that cannot
// be written, a canvas copied onto itself. Each is refused, and nothing else changes.
#include "canvas_probe.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace genv;

namespace {

// A scratch directory with a file of junk, a truncated font, an empty file and a
// sub-directory.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.made());
        write("junk.ttf", std::string(4096, '\x5A') + "not a font at all");
        std::ifstream in(DEJAVU_FONT, std::ios::binary);
        const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(font.size(), 4096u);
        write("truncated.ttf", font.substr(0, font.size() / 8));
        write("empty.ttf", "");
        write("plain.txt", "a regular file");
        ASSERT_TRUE(std::filesystem::create_directory(path("sub")));
    }
    std::string path(const std::string& f) const { return dir.path(f); }
    void write(const std::string& f, const std::string& bytes) const
    {
        std::ofstream(path(f), std::ios::binary) << bytes;
    }

    const scratch_dir dir{"genv-bad"};
};

// A small canvas with something on it, the pen off-centre and a font loaded.
probe drawn(bool with_font)
{
    probe c(40, 30);
    c << color(10, 200, 30) << move_to(3, 4) << box(5, 6) << color(255, 0, 255) << move_to(20, 9) << dot;
    if (with_font) {
        EXPECT_TRUE(c.load_font(DEJAVU_FONT, 12));
    }
    return c;
}

std::vector<std::uint32_t> pixels(const probe& c)
{
    std::vector<std::uint32_t> v;
    for (int y = 0; y < c.h(); ++y)
        for (int x = 0; x < c.w(); ++x) v.push_back(c.pixel(x, y));
    return v;
}

}  // namespace

TEST_F(BadInput, RefusedAndNothingElseChanged)
{
    enum kind { font, save };
    struct {
        const char* name;
        kind k;
        std::string file;
    } const cases[] = {
        {"junk as a font", font, path("junk.ttf")},
        {"truncated font", font, path("truncated.ttf")},
        {"empty font file", font, path("empty.ttf")},
        {"directory as a font", font, path("sub")},
        {"save into a missing directory", save, path("missing/out.bmp")},
        {"save onto a directory", save, path("sub")},
        {"save under a regular file", save, path("plain.txt/out.bmp")},
    };
    for (const bool had_font : {false, true}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (had_font ? ", font loaded before" : ""));
            probe c = drawn(had_font);
            const auto before = pixels(c);
            const auto pen_before = pen(c);
            const auto color_before = c.color_value();
            if (k.k == font) {
                EXPECT_FALSE(c.load_font(k.file, 14));
                // A failed load leaves no font, also when one was loaded before.
                EXPECT_EQ(c.ttf(), nullptr);
                EXPECT_EQ(c.cascent(), 13);
                EXPECT_EQ(c.twidth("ab"), 16);
            } else {
                EXPECT_FALSE(c.save(k.file));
                EXPECT_EQ(c.ttf() != nullptr, had_font);
            }
            EXPECT_EQ(pixels(c), before);
            EXPECT_EQ(pen(c), pen_before);
            EXPECT_EQ(c.color_value(), color_before);
        }
    }
    // The files that were refused are still what they were.
    EXPECT_TRUE(std::filesystem::is_directory(path("sub")));
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
    std::ifstream plain(path("plain.txt"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(plain)), std::istreambuf_iterator<char>()), "a regular file");
}

// SDL cannot read and write one surface in one blit; a transparent one even gives its
// pixels up while it is encoded for the copy. Copying a canvas onto itself must work
// all the same, as if from a copy of it taken first.
TEST(BadInputBlit, CanvasOntoItself)
{
    for (const bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        probe c(5, 2);
        c << color(255, 0, 0) << move_to(0, 0) << box(2, 2) << move_to(4, 0) << dot;
        c.set_transparent(transparent);
        c.blitfrom(c, 0, 0, 3, 2, 2, 0);
        // Black is left out of a transparent copy: the old pixel at (4, 0) survives.
        EXPECT_EQ(art(c), transparent ? "#####\n####." : "####.\n####.");
        EXPECT_EQ(pen(c), std::make_pair(4, 0));
        // The canvas can still be drawn on and copied afterwards.
        c << move_to(2, 1) << color(0, 0, 0) << dot;
        c.blitfrom(c);
        EXPECT_EQ(c.pixel(2, 1) & 0xFFFFFF, 0u);
    }
}

// The window copied with its black left out: its pixels must stay the display's, so
// that later drawing is shown and a new window size does not free them twice.
TEST(BadInputBlit, TransparentWindowKeepsItsPixels)
{
    // A window drawn on, then opened anew, starts black like every canvas.
    ASSERT_TRUE(gout.open(8, 6));
    gout << color(0, 0, 255) << move_to(0, 0) << box(8, 6);
    ASSERT_TRUE(gout.open(8, 6));
    EXPECT_TRUE(lit(probe(gout)).empty());
    SDL_Surface* const screen = SDL_GetVideoSurface();
    const void* const shown = screen->pixels;
    gout << color(0, 255, 0) << move_to(1, 1) << box(2, 2);
    gout.set_transparent(true);
    probe c(8, 6);
    c << color(255, 0, 0) << move_to(0, 0) << box(8, 6);
    c.blitfrom(gout);
    gout.set_transparent(false);
    EXPECT_EQ(c.pixel(1, 1) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(c.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);  // black of the window left out

    gout << move_to(6, 4) << dot;
    if (SDL_MUSTLOCK(screen)) SDL_LockSurface(screen);
    EXPECT_EQ(screen->pixels, shown);
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
    EXPECT_TRUE(gout.open(10, 6));
}

// The tests run on either SDL 1.2 runtime: the classic library, or sdl12-compat over
// SDL2 (versions from 1.2.50 on). The output names the one that ran.
// The runtime the tests ran on, and a check that it is the one asked for: GENV_SDL_RUNTIME
// ("classic" or "sdl12-compat") is set where a run means to use a particular one.
TEST(Runtime, IsTheOneAskedFor)
{
    const SDL_version* const v = SDL_Linked_Version();
    // sdl12-compat numbers its releases from 1.2.50.
    const std::string name = v->patch >= 50 ? "sdl12-compat" : "classic";
    std::printf("SDL runtime: %s (%d.%d.%d)\n", name.c_str(), v->major, v->minor, v->patch);
    RecordProperty("sdl_runtime", name);
    EXPECT_EQ(v->major, 1);
    EXPECT_EQ(v->minor, 2);
    const char* const want = std::getenv("GENV_SDL_RUNTIME");
    if (!want) GTEST_SKIP() << "GENV_SDL_RUNTIME not set: any SDL 1.2 runtime will do";
    EXPECT_EQ(name, want);
}
