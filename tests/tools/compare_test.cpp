// genv-compare on a table of picture pairs: what it prints, its exit status, its difference picture.
#include "bmp.hpp"
#include "run.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// A picture written as text art: each letter one pixel of the colour below.
std::uint32_t colour_of(char c)
{
    // '.' has no case of its own: it falls to the default and is black, as would be a mistyped
    // letter.
    switch (c) {
        case 'r':
            return 0xFF0000;
        case 'g':
            return 0x00FF00;
        case 'w':
            return 0xFFFFFF;
        case 'c':
            return 0x336699;
        default:
            return 0x000000;
    }
}

// Writes `rows` as a BMP of the given depth, built with SDL directly.
void write_bmp(const std::string& file, const std::vector<std::string>& rows, int depth)
{
    // The width is that of the first row, so `rows` must not be empty and no later row may be
    // shorter than the first.
    const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
    // With these masks a pixel word is 0x00RRGGBB, which is why colour_of's values can be stored
    // as they are.
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    // ASSERT leaves only this function, which must therefore return void; the calling test goes on
    // and fails later on the file.
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] = colour_of(rows[y][x]);
    // `out` is either `s` itself or a second surface, hence the check before it is freed below.
    SDL_Surface* out = s;
    if (depth != 32) {
        // A copy of the format with the same masks and only the depth changed: 24 bits gives 3
        // bytes a pixel.
        SDL_PixelFormat f = *s->format;
        f.BitsPerPixel = static_cast<Uint8>(depth);
        f.BytesPerPixel = static_cast<Uint8>(depth / 8);
        out = SDL_ConvertSurface(s, &f, SDL_SWSURFACE);
        ASSERT_NE(out, nullptr);
    }
    EXPECT_EQ(SDL_SaveBMP(out, file.c_str()), 0);
    if (out != s) SDL_FreeSurface(out);
    SDL_FreeSurface(s);
}

// GoogleTest builds a new fixture for each test, so no test sees another's files. The tool runs
// inside the scratch directory, which lets the argument lines use bare names such as e.bmp.
class CompareTest : public ::testing::Test {
protected:
    // scratch_dir reports a failure only through made(). Its path would then be empty, and run()
    // would stay in the current directory; the ASSERT here keeps the test body from starting.
    void SetUp() override { ASSERT_TRUE(scratch.made()); }

    // genv-compare with these arguments, in the scratch directory.
    run_result compare(const std::string& args) { return run(GENV_COMPARE + (" " + args) + " 2>/dev/null", {}, dir); }

    scratch_dir scratch{"genv-compare"};
    // Initialised from `scratch`, so it has to be declared after it.
    const std::string dir = scratch.path();
};

// One run of the tool: two pictures as text art, the depth of the second, the options put before
// the file names, then the exact standard output and exit status.
struct pair_case {
    const char* name;
    std::vector<std::string> expected;
    std::vector<std::string> actual;
    int actual_depth;
    const char* options;
    const char* printed;
    int status;
};

TEST_F(CompareTest, PairsOfPictures)
{
    // The tolerance changes the status but not the text: one differing pixel under "--tolerance 1"
    // still prints "differ: 1 pixels" and exits 0. Pixels that only one picture has count too,
    // black ones included: "rgw", "cc." against "rg", "cc" has one extra column of two rows, so 2.
    const pair_case cases[] = {
        {"identical", {"rgw", "c.."}, {"rgw", "c.."}, 32, "", "same\n", 0},
        {"another depth, same colours", {"rgw", "c.."}, {"rgw", "c.."}, 24, "", "same\n", 0},
        {"one pixel", {"rgw", "c.."}, {"rgw", "c.w"}, 32, "", "differ: 1 pixels\n", 1},
        {"one pixel within the tolerance",
         {"rgw", "c.."},
         {"rgw", "c.w"},
         32,
         "--tolerance 1",
         "differ: 1 pixels\n",
         0},
        {"two pixels over the tolerance", {"rgw", "c.."}, {"rg.", "c.w"}, 32, "--tolerance 1", "differ: 2 pixels\n", 1},
        {"nearly the same colour", {"c"}, {"w"}, 32, "", "differ: 1 pixels\n", 1},
        {"a column more", {"rg", "cc"}, {"rgw", "cc."}, 32, "", "differ: 2 pixels\n", 1},
        {"a row fewer", {"rg", "cc"}, {"rg"}, 32, "", "differ: 2 pixels\n", 1},
    };
    for (const pair_case& c : cases) {
        // Both files are overwritten on each pass, so no case depends on the one before.
        write_bmp(dir + "/e.bmp", c.expected, 32);
        write_bmp(dir + "/a.bmp", c.actual, c.actual_depth);
        const run_result r = compare(std::string(c.options) + " e.bmp a.bmp");
        EXPECT_EQ(r.output, c.printed) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

TEST_F(CompareTest, DifferencePictureIsRedOverTheDimmedExpectedPicture)
{
    write_bmp(dir + "/e.bmp", {"wrc", "..g"}, 32);
    write_bmp(dir + "/a.bmp", {"wgc"}, 32);
    // Four pixels differ, (1, 0) and the whole second row, and no tolerance is given.
    ASSERT_EQ(compare("--diff d.bmp e.bmp a.bmp").status, 1);
    const bmp d(dir + "/d.bmp");
    ASSERT_TRUE(d.loaded());
    ASSERT_EQ(d.w(), 3);
    ASSERT_EQ(d.h(), 2);
    // Each channel is divided by three on its own: 0xFF gives 0x55, and further down 0x33, 0x66,
    // 0x99 give 0x11, 0x22, 0x33.
    EXPECT_EQ(d.at(0, 0), 0x555555u);  // white, dimmed to a third
    EXPECT_EQ(d.at(1, 0), 0xFF0000u);  // red here, green there
    EXPECT_EQ(d.at(2, 0), 0x112233u);  // 0x336699 dimmed
    // The expected pixel here is black, so the red can come only from the missing row.
    EXPECT_EQ(d.at(0, 1), 0xFF0000u);  // row missing from the actual picture
    EXPECT_EQ(d.at(2, 1), 0xFF0000u);
}

TEST_F(CompareTest, UnreadableInputOrWrongArgumentsGiveStatus2)
{
    write_bmp(dir + "/e.bmp", {"rg"}, 32);
    std::ofstream(dir + "/text.bmp") << "not a picture\n";
    // A header that claims 100000 x 100000 pixels, and nothing after it.
    const unsigned char huge[] = {'B',  'M',  0,    0, 0,    0,    0,    0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                  0xA0, 0x86, 0x01, 0, 0xA0, 0x86, 0x01, 0, 1, 0, 24, 0, 0, 0, 0,  0, 0, 0,
                                  0,    0,    0,    0, 0,    0,    0,    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0};
    std::ofstream(dir + "/huge.bmp", std::ios::binary).write(reinterpret_cast<const char*>(huge), sizeof huge);
    // Where both names are e.bmp the pictures are equal and would give 0, so the 2 must come from
    // the option: a bad tolerance, or a difference picture that cannot be written.
    const char* const bad[] = {
        "e.bmp missing.bmp",
        "missing.bmp e.bmp",
        "e.bmp text.bmp",
        "e.bmp",
        "",
        "e.bmp e.bmp e.bmp",
        "--tolerance -1 e.bmp e.bmp",
        "--tolerance x e.bmp e.bmp",
        "--diff",
        "--diff /nonexistent-dir/d.bmp e.bmp e.bmp",
    };
    for (const char* args : bad) EXPECT_EQ(compare(args).status, 2) << args;
}

// 8 x 2 pixels at 0x8001 bits a pixel: SDL's loader takes it, and its blit then reads
// through a null pointer. The strict reader refuses it.
TEST_F(CompareTest, LyingHeaderIsNotAReadablePicture)
{
    write_bmp(dir + "/e.bmp", {"rg"}, 32);
    // Fields are stored low byte first: width 8 at 18, height 2 at 22, and 0x01, 0x80 at 28 make
    // the depth 0x8001. The bytes not listed are zero.
    unsigned char lie[64] = {'B', 'M', 64, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,    40,
                             0,   0,   0,  8, 0, 0, 0, 2, 0, 0, 0,  1, 0, 0x01, 0x80};
    std::ofstream(dir + "/lie.bmp", std::ios::binary).write(reinterpret_cast<const char*>(lie), sizeof lie);
    // And one that claims 100000 x 100000 pixels, with nothing after it.
    lie[18] = lie[22] = 0xA0, lie[19] = lie[23] = 0x86, lie[20] = lie[24] = 0x01, lie[28] = 24, lie[29] = 0;
    // 0xA0, 0x86, 0x01 is 0x0186A0, or 100000. The depth is back at 24, which leaves the size as
    // the lie.
    std::ofstream(dir + "/huge.bmp", std::ios::binary).write(reinterpret_cast<const char*>(lie), sizeof lie);
    for (const char* args : {"e.bmp lie.bmp", "lie.bmp e.bmp", "e.bmp huge.bmp"}) {
        // Calls run() directly because compare() throws standard error away, and the message is
        // looked for in both streams here.
        const run_result r = run(GENV_COMPARE + (" " + std::string(args)) + " 2>&1", {}, dir);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.output.find("is not a readable picture"), std::string::npos) << args << ": " << r.output;
    }
}

TEST_F(CompareTest, HelpSaysHowToUseIt)
{
    // compare() drops standard error, so finding the usage text also shows that it goes to
    // standard output.
    const run_result r = compare("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Usage: genv-compare"), std::string::npos);
}

}  // namespace
