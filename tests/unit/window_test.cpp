#include "canvas_probe.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace genv;

TEST(Window, InstanceIsGout)
{
    EXPECT_EQ(&groutput::instance(), &gout);
    EXPECT_EQ(&groutput::instance(), &groutput::instance());
    EXPECT_EQ(&grinput::instance(), &gin);
}

TEST(Window, OpenCentresPenAndDraws)
{
    const std::pair<unsigned, unsigned> sizes[] = {{641, 481}, {640, 480}};
    for (const auto& s : sizes) {
        ASSERT_TRUE(gout.open(s.first, s.second, false));
        EXPECT_EQ(pen(gout), std::make_pair(320, 240));
    }
    gout << color(255, 0, 0) << move_to(0, 0) << box(640, 480) << refresh;
    probe shot(gout);  // a canvas copy of the window
    EXPECT_EQ(shot.w(), 640);
    EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(639, 479) & 0xFFFFFF, 0xFF0000u);
}

TEST(Window, FailedOpenStillMovesPen)
{
    EXPECT_FALSE(gout.open(0x80000002u, 10, false));
    EXPECT_EQ(pen(gout), std::make_pair(0x40000001, 5));
    gout.draw_dot();  // no window: nothing to write to
    gout.refresh();
    EXPECT_TRUE(gout.open(64, 48, false));
}

TEST(Window, ShowMouseSwitchesTheCursor)
{
    gout.showmouse(false);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    gout.showmouse(true);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST(Window, SetTitleSetsCaption)
{
    gout.set_title("r\xC3\xA1jz");
    char* title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "r\xC3\xA1jz");
}

// Start-up runs before main: an off-screen-only program gets it too, and a failed
// start-up ends the process with status 1 and no output.
TEST(Window, StartUp)
{
    const std::string probe_cmd = std::string(OFFSCREEN_PROBE) + " " + DEJAVU_FONT;
    const run_result ok = run(probe_cmd + " 2>&1", {{"SDL_VIDEODRIVER", "dummy"}});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.output, "started\n");
    const run_result bad = run(probe_cmd + " 2>&1", {{"SDL_VIDEODRIVER", "no_such_driver"}});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.output, "");
}

// A global canvas made before the window is destroyed after the library shut down;
// its font must not be closed a second time. (Its small record is left to the end of
// the process, which the leak checker would report.)
TEST(Window, GlobalCanvasWithFontOutlivesShutDown)
{
    const run_result r = run(std::string(EXIT_ORDER_PROBE) + " " + DEJAVU_FONT + " 2>&1",
                             {{"ASAN_OPTIONS", "detect_leaks=0"}, {"SDL_VIDEODRIVER", "dummy"}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "loaded\n");
}

// SDL computes a window's sizes in 16 and 32 bits: past the limits it wraps them and
// writes outside its memory. Such a size is refused before SDL sees it.
TEST(Window, SizesSdlCannotHoldAreRefused)
{
    const struct {
        unsigned w, h;
        bool made;
    } cases[] = {
        {32768, 32768, false}, {40000, 30000, false}, {20000, 60000, false}, {65536, 65536, false},
        {16384, 65536, false}, {10, 65536, false},    {16384, 1, false},     {1, 32768, false},
        {16383, 1, true},      {1, 32767, true},      {16383, 40, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + " x " + std::to_string(k.h));
        EXPECT_EQ(gout.open(k.w, k.h), k.made);
        EXPECT_EQ(pen(gout), std::make_pair(static_cast<int>(k.w / 2), static_cast<int>(k.h / 2)));
        const SDL_Surface* const s = probe::surface_of(gout);
        ASSERT_EQ(s != nullptr, k.made);
        if (!s) continue;
        EXPECT_EQ(s->w, static_cast<int>(k.w));
        EXPECT_EQ(s->h, static_cast<int>(k.h));
        // The far corner is there to draw on.
        gout << color(255, 255, 255) << move_to(k.w - 1, k.h - 1) << dot;
        EXPECT_EQ(probe(gout).pixel(static_cast<int>(k.w) - 1, static_cast<int>(k.h) - 1) & 0xFFFFFF, 0xFFFFFFu);
    }
    EXPECT_TRUE(gout.open(64, 48));
}

// A side of 0 takes SDL's choice for it: the pen goes to the middle of what was opened.
TEST(Window, ZeroSizeCentresThePenOnTheSizeOpened)
{
    ASSERT_TRUE(gout.open(40, 30));
    if (!gout.open(0, 0)) GTEST_SKIP() << "this SDL opens no window of size 0";
    const SDL_Surface* const s = probe::surface_of(gout);
    ASSERT_NE(s, nullptr);
    EXPECT_GT(s->w, 0);
    EXPECT_EQ(pen(gout), std::make_pair(s->w / 2, s->h / 2));
    EXPECT_TRUE(gout.open(64, 48));
}

// The window reached through a canvas reference stays the window: `open` gives it a new
// size, and assignment puts the other canvas's pixels, pen, colour and font into it.
TEST(Window, ReachedThroughACanvasReference)
{
    canvas& c = gout;
    ASSERT_TRUE(c.open(12, 6));
    SDL_Surface* const screen = SDL_GetVideoSurface();
    ASSERT_EQ(probe::surface_of(gout), screen);
    EXPECT_EQ(screen->w, 12);
    EXPECT_EQ(screen->h, 6);
    EXPECT_EQ(pen(gout), std::make_pair(6, 3));

    probe sprite(4, 8);  // taller than the window: cut at its bottom
    sprite << color(255, 0, 0) << move_to(0, 0) << box(2, 8) << move_to(3, 1) << dot;
    ASSERT_TRUE(sprite.load_font(DEJAVU_FONT, 11, false));
    sprite << color(0, 0, 255) << move_to(2, 4);
    gout << color(0, 255, 0) << move_to(0, 0) << box(12, 6);
    c = sprite;
    EXPECT_EQ(probe::surface_of(gout), SDL_GetVideoSurface());
    EXPECT_EQ(SDL_GetVideoSurface(), screen);
    EXPECT_EQ(art(probe(gout)),
              "##..........\n"
              "##.#........\n"
              "##..........\n"
              "##..........\n"
              "##..........\n"
              "##..........");
    EXPECT_EQ(pen(gout), std::make_pair(2, 4));
    EXPECT_EQ(probe::font_of(gout) != nullptr, true);
    EXPECT_NE(probe::font_of(gout), sprite.ttf());
    // Drawing goes on into the window, in the sprite's colour.
    gout << move_to(10, 5) << dot;
    EXPECT_EQ(probe(gout).pixel(10, 5) & 0xFFFFFF, 0x0000FFu);

    // A pen the window lacks is not taken over; a canvas without pixels leaves it black.
    probe tall(3, 20);
    tall.pen_to(1, 15);
    probe empty;
    c = tall;
    EXPECT_EQ(pen(gout), std::make_pair(10, 5));
    c = empty;
    EXPECT_EQ(pen(gout), std::make_pair(10, 5));
    EXPECT_TRUE(lit(probe(gout)).empty());
    EXPECT_EQ(probe::surface_of(gout), SDL_GetVideoSurface());
    // A canvas moved in is copied in the same way.
    c = std::move(sprite);
    EXPECT_EQ(probe::surface_of(gout), SDL_GetVideoSurface());
    EXPECT_EQ(art(probe(gout), 0, 0, 4, 2), "##..\n##.#");
    EXPECT_EQ(pen(gout), std::make_pair(2, 4));
    gout.load_font("");
    EXPECT_TRUE(gout.open(64, 48));
}
