#include "canvas_probe.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <string>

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
    const run_result ok = run("SDL_VIDEODRIVER=dummy " + probe_cmd + " 2>&1");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.output, "started\n");
    const run_result bad = run("SDL_VIDEODRIVER=no_such_driver " + probe_cmd + " 2>&1");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.output, "");
}

// A global canvas made before the window is destroyed after the library shut down;
// its font must not be closed a second time. (Its small record is left to the end of
// the process, which the leak checker would report.)
TEST(Window, GlobalCanvasWithFontOutlivesShutDown)
{
    const run_result r = run(std::string("ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=dummy ") + EXIT_ORDER_PROBE +
                             " " + DEJAVU_FONT + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "loaded\n");
}
