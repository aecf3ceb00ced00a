// End-to-end tests: the demo and the key-code explorer run as child processes on a
// virtual X server (run_xvfb.sh gives DISPLAY), driven by xdotool and watched through Xlib.
#include <gtest/gtest.h>

#include "child_process.hpp"
#include "expected_pictures.hpp"
#include "program_under_test.hpp"
#include "run.hpp"
#include "scratch_dir.hpp"
#include "waiting.hpp"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include "x_server.hpp"

namespace {

// ---- Demo ----

class Demo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
        win = x.enter(XX, YY, CX, CY);
        ASSERT_NE(win, 0u) << "the demo's window did not appear";
        // Off the window, so that the first move into it is a motion the demo sees.
        ASSERT_TRUE(x.pointer_to(0, 1000, 750));
    }

    void TearDown() override
    {
        demo.stop();
        x.wait_gone(XX, YY);
    }

    // Waits until the window shows the sector for `column`; the last differences otherwise.
    std::string settles_on(int column, int timeout_ms = 3000)
    {
        const picture want = sector(column);
        const deadline end(timeout_ms);
        std::string diff;
        do {
            diff = differences(x.capture(win, XX, YY), want);
            if (diff.empty()) return diff;
            pause_ms(30);
        } while (!end.passed());
        return diff;
    }

    // Red pixels left by `scribble`.
    int red_pixels()
    {
        int n = 0;
        for (const std::uint32_t p : x.capture(win, XX, YY)) n += p == 0xFF0000;
        return n;
    }

    x_server x;
    child demo{program("GENV_DEMO", {DEMO_BIN})};
    Window win = 0;
};

TEST_F(Demo, PictureFollowsThePointersColumn)
{
    // Columns at both edges and the middle, rows anywhere: only the column counts.
    const struct {
        int x, y;
    } moves[] = {{0, 240}, {1, 100}, {100, 470}, {320, 0}, {500, 479}, {639, 300}, {250, 17}, {2, 2}};
    for (const auto& m : moves) {
        ASSERT_TRUE(x.pointer_to(win, m.x, m.y));
        EXPECT_EQ(settles_on(m.x), "") << "pointer at (" << m.x << ", " << m.y << ")";
    }
}

TEST_F(Demo, KeysOtherThanEscapeDoNotRedraw)
{
    ASSERT_TRUE(x.pointer_to(win, 500, 200));
    ASSERT_EQ(settles_on(500), "");
    x.scribble(win, 300, 200, 100, 100);
    const int red = red_pixels();
    ASSERT_EQ(red, 100 * 100);
    ASSERT_TRUE(xdotool("key a space Return F1 Left"));
    pause_ms(300);
    EXPECT_EQ(red_pixels(), red) << "a key redrew the picture";
    EXPECT_EQ(demo.wait(0), -1) << "a key ended the demo";
}

TEST_F(Demo, ButtonPressAndReleaseRedrawForTheirColumn)
{
    ASSERT_TRUE(x.pointer_to(win, 100, 300));
    ASSERT_EQ(settles_on(100), "");
    for (const char* step : {"mousedown 1", "mouseup 1", "mousedown 3", "mouseup 3", "click 4"}) {
        x.scribble(win, 200, 200, 150, 150);
        ASSERT_GT(red_pixels(), 0);
        ASSERT_TRUE(xdotool(step));
        EXPECT_EQ(settles_on(100), "") << "after " << step;
    }
}

TEST_F(Demo, IdleUsesNoCpu)
{
    ASSERT_TRUE(x.pointer_to(win, 300, 200));
    ASSERT_EQ(settles_on(300), "");
    const long before = demo.cpu_ticks();
    ASSERT_GE(before, 0);
    pause_ms(3000);
    const long used = demo.cpu_ticks() - before;
    // Waiting for events may wake now and then; a program that spins uses a whole core.
    // A tenth of a core is a generous bound on a busy machine.
    EXPECT_LT(used, 3 * sysconf(_SC_CLK_TCK) / 10) << used << " clock ticks in 3 s of idling";
}

TEST_F(Demo, EscapeEndsWithStatusZero)
{
    ASSERT_TRUE(x.pointer_to(win, 320, 240));  // keys go to the window under the pointer
    ASSERT_EQ(settles_on(320), "");
    ASSERT_TRUE(xdotool("key Escape"));
    EXPECT_EQ(demo.wait(), 0);
}

TEST_F(Demo, ClosingTheWindowEndsWithStatusZero)
{
    ASSERT_TRUE(x.pointer_to(win, 320, 240));
    ASSERT_EQ(settles_on(320), "");
    x.request_close(win);
    EXPECT_EQ(demo.wait(), 0);
}

// Needs no X server: SDL cannot start, so the library ends the program before main.
TEST(DemoStartup, UnknownVideoDriverEndsWithStatusOneAndNoOutput)
{
    child demo(program("GENV_DEMO", {DEMO_BIN}), {"SDL_VIDEODRIVER=no_such_driver"});
    EXPECT_EQ(demo.wait(), 1);
    EXPECT_EQ(without_wine_notes(demo.rest()), "");
}

// With no display SDL falls back on a text terminal or an off-screen driver: that is no
// window either, and the program must end as it does when SDL cannot start, silently.
// A driver that is asked for by name is used as it is.
TEST(DemoStartup, NoDisplayEndsWithStatusOneAndNoOutput)
{
    child demo({DEMO_BIN}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(demo.wait(), 1);
    const std::string out = demo.rest();
    EXPECT_TRUE(out.empty()) << out.size() << " bytes of output, beginning " << out.substr(0, 60);
    child named({DEMO_BIN}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=dummy"});
    EXPECT_EQ(named.wait(500), -1) << "the dummy driver asked for by name did not run";
}

// ---- Key-code explorer ----

const int KEYS_W = 320, KEYS_H = 60;

class Keys : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Keysyms missing from the default key map, bound to spare keycodes: xdotool
        // would otherwise remap a key while the program reads it.
        // The keycodes are empty in the default map (93, 97, 132, 197) or launch keys no
        // test presses (191, 192): sdl12-compat drops every key on some other spare
        // keycodes (200-202, 209, 210), whatever they are bound to; one of them (200)
        // shows that. Both levels get the keysym, or xdotool would hold Shift for an
        // upper-case one.
        run("xmodmap -e 'keycode 93 = odoubleacute odoubleacute' -e 'keycode 97 = EuroSign EuroSign'"
            " -e 'keycode 132 = eacute eacute' -e 'keycode 197 = Cyrillic_zhe Cyrillic_zhe'"
            " -e 'keycode 191 = Scaron Scaron' -e 'keycode 192 = agrave agrave' -e 'keycode 200 = ntilde ntilde'");
    }

    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
        ASSERT_TRUE(pointer_away);
        // Keys go to the window under the pointer; its first line shows it reads events.
        win = x.enter(KEYS_W, KEYS_H, 10, 20);
        ASSERT_NE(win, 0u) << "the explorer's window did not appear";
        std::string line;
        do ASSERT_TRUE(prog.read_line(line)) << "the explorer printed nothing";
        while (line != "mouse 10 20 0");
    }

    void TearDown() override
    {
        prog.stop();
        x.wait_gone(KEYS_W, KEYS_H);
    }

    // The lines printed for `keys`, up to a marker key (z) sent after them, so that a
    // line too many shows as well as one too few.
    std::vector<std::string> lines_for(const std::string& keys)
    {
        std::vector<std::string> got;
        if (!xdotool(keys) || !xdotool("key z")) return {"xdotool failed"};
        std::string line;
        while (prog.read_line(line) && line != "key 122") got.push_back(line);
        if (line != "key 122") got.push_back("(no marker)");
        return got;
    }

    x_server x;
    // Before the program starts: a window opened under the pointer reports it on entry.
    const bool pointer_away = x.pointer_to(0, 1000, 750);
    child prog{program("GENV_KEYS", {KEYS_BIN})};
    Window win = 0;
};

using lines = std::vector<std::string>;

TEST_F(Keys, KeysGiveTheirCodes)
{
    const struct {
        std::string keys;
        lines want;
    } cases[] = {
        // A letter types its character on press; its release types nothing.
        {"key a", {"key 97"}},
        {"key shift+a", {"key 65546", "key 65", "key -65546"}},
        // Ctrl with a letter types the control code, Shift or not (sdl12-compat alone
        // would give the letter).
        {"key ctrl+a", {"key 65548", "key 1", "key -65548"}},
        {"key ctrl+shift+z", {"key 65548", "key 65546", "key 26", "key -65546", "key -65548"}},
        // Some other characters give control codes, some nothing (the rest differ between
        // X and Windows).
        {"key ctrl+backslash", {"key 65548", "key 28", "key -65548"}},
        {"key ctrl+2", {"key 65548", "key -65548"}},
        {"key Up", {"key 65536", "key -65536"}},
        {"key Down", {"key 65537", "key -65537"}},
        {"key Right", {"key 65538", "key -65538"}},
        {"key Left", {"key 65539", "key -65539"}},
        // Delete has a code of its own, not its character 127.
        {"key Delete", {"key 65541", "key -65541"}},
        {"key Return", {"key 13"}},
        {"key Tab", {"key 9"}},
        {"key BackSpace", {"key 8"}},
        {"key space", {"key 32"}},
        {"key F1", {"key 131073", "key -131073"}},
        {"key F12", {"key 131084", "key -131084"}},
        // A modifier is reported on press and release, each side with its own code.
        {"key " + x.keycode("Shift_L"), {"key 65546", "key -65546"}},
        {"key " + x.keycode("Shift_R"), {"key 65547", "key -65547"}},
        {"key " + x.keycode("Control_L"), {"key 65548", "key -65548"}},
        {"key " + x.keycode("Control_R"), {"key 65549", "key -65549"}},
        {"key " + x.keycode("Alt_L"), {"key 65550", "key -65550"}},
        {"key " + x.keycode("Alt_R"), {"key 65551", "key -65551"}},
        // Neither a code nor a character: nothing at all.
        {"key Pause", {}},
        // Caps Lock is pressed when its lock goes on and released when it goes off.
        {"key Caps_Lock a Caps_Lock a", {"key 65556", "key 65", "key -65556", "key 97"}},
        // Scroll Lock is no lock to SDL 1.2: a press and a release at every stroke.
        {"key Scroll_Lock Scroll_Lock", {"key 65557", "key -65557", "key 65557", "key -65557"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines_for(c.keys), c.want) << c.keys;
        pause_ms(20);
    }
}

// With Num Lock off (as the server starts) the keypad stands for the keys printed on
// it; its middle key for none. With Num Lock on it types digits.
TEST_F(Keys, KeypadWithoutNumLock)
{
    const struct {
        std::string keys;
        lines want;
    } cases[] = {
        {"key KP_Up", {"key 65536", "key -65536"}},
        {"key KP_Down", {"key 65537", "key -65537"}},
        {"key KP_Right", {"key 65538", "key -65538"}},
        {"key KP_Left", {"key 65539", "key -65539"}},
        {"key KP_Insert", {"key 65540", "key -65540"}},
        {"key KP_Delete", {"key 65541", "key -65541"}},
        {"key KP_Home", {"key 65542", "key -65542"}},
        {"key KP_End", {"key 65543", "key -65543"}},
        {"key KP_Prior", {"key 65544", "key -65544"}},
        {"key KP_Next", {"key 65545", "key -65545"}},
        {"key KP_Begin", {}},
        // A lock key is pressed when its lock goes on and released when it goes off
        // (sdl12-compat alone would report each stroke as a press and a release).
        {"key Num_Lock " + x.keycode("KP_Up") + " " + x.keycode("KP_Delete") + " Num_Lock",
         {"key 65555", "key 56", "key 46", "key -65555"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines_for(c.keys), c.want) << c.keys;
        pause_ms(20);
    }
}

TEST_F(Keys, TypedCharactersArriveInWindows1250)
{
    // Windows-1250 where it has the character, Unicode where it has none.
    const struct {
        std::string keys;
        lines want;
    } cases[] = {
        {"key odoubleacute", {"key 245"}},
        // sdl12-compat reads the second byte of a three-byte UTF-8 character twice: the
        // euro sign (E2 82 AC) arrives as U+2082. The third byte is lost, so nothing can
        // set it right.
        {"key EuroSign", {on_sdl12_compat() ? "key 8322" : "key 128"}},
        // A key on a keycode that SDL2 has no name for gives sdl12-compat no event at all.
        {"key ntilde", on_sdl12_compat() ? lines{} : lines{"key 241"}},
        {"key eacute", {"key 233"}},
        {"key Scaron", {"key 138"}},
        {"key agrave", {"key 224"}},
        {"key Cyrillic_zhe", {"key 1078"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines_for(c.keys), c.want) << c.keys;
        pause_ms(20);
    }
}

TEST_F(Keys, MouseMotionAndButtons)
{
    EXPECT_EQ(lines_for("mousemove --sync --window " + std::to_string(win) + " 30 40"), lines{"mouse 30 40 0"});
    // A press reports where the pointer is; a release is the negated button.
    for (int b = 1; b <= 5; ++b) {
        const std::string n = std::to_string(b);
        EXPECT_EQ(lines_for("click " + n), (lines{"mouse 30 40 " + n, "mouse 30 40 -" + n})) << "button " << n;
    }
    // Leaving the window is no motion: the pointer goes out past the right edge and the
    // bottom edge and comes back (sdl12-compat alone would add a motion at the edge).
    const std::string move = "mousemove --sync --window " + std::to_string(win) + " ";
    EXPECT_EQ(lines_for(move + "400 30 " + move + "35 45 " + move + "30 90 " + move + "40 50 " + move + "30 40"),
              (lines{"mouse 35 45 0", "mouse 40 50 0", "mouse 30 40 0"}));
    // Motion with a button held is still button 0.
    EXPECT_EQ(lines_for("mousedown 1 mousemove --sync --window " + std::to_string(win) + " 50 45 mouseup 1"),
              (lines{"mouse 30 40 1", "mouse 50 45 0", "mouse 50 45 -1"}));
}

TEST_F(Keys, EscapeIsReportedAndEnds)
{
    ASSERT_TRUE(xdotool("key Escape"));
    std::string line;
    ASSERT_TRUE(prog.read_line(line));
    EXPECT_EQ(line, "key 27");
    EXPECT_EQ(prog.wait(), 0);
}

TEST_F(Keys, ClosingTheWindowEnds)
{
    x.request_close(win);
    EXPECT_EQ(prog.wait(), 0);
    EXPECT_EQ(prog.rest(), "");
}

TEST_F(Keys, ShowsTheLastEventInTheWindow)
{
    // The line is printed before it is drawn: give the drawing a moment.
    int ink = 0;
    for (int tries = 0; tries < 100 && ink == 0; ++tries) {
        for (const std::uint32_t p : x.capture(win, KEYS_W, KEYS_H)) ink += p == white;
        if (ink == 0) pause_ms(20);
    }
    EXPECT_GT(ink, 0);
}

TEST(KeysTimer, TicksTenTimesASecondWithRisingTime)
{
    x_server x;
    ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
    child prog(program("GENV_KEYS", {KEYS_BIN, "100"}));
    ASSERT_NE(x.find(KEYS_W, KEYS_H), 0u);
    std::string line;
    do ASSERT_TRUE(prog.read_line(line)) << "no tick came";
    while (line.rfind("timer ", 0) != 0);
    std::vector<long> stamps{std::stol(line.substr(6))};
    // Ten more ticks, however slowly a loaded machine runs the program: their own stamps
    // tell the period, not the test's clock.
    while (stamps.size() < 11) {
        ASSERT_TRUE(prog.read_line(line, 3000)) << "the ticks stopped after " << stamps.size();
        if (line.rfind("timer ", 0) == 0) stamps.push_back(std::stol(line.substr(6)));
    }
    for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]);
    // SDL's timer wakes every 10 ms and a busy machine wakes it late, so a period may
    // stretch, never shrink.
    const double period = static_cast<double>(stamps.back() - stamps.front()) / 10;
    EXPECT_GE(period, 95.0);
    EXPECT_LE(period, 160.0);
}

// ---- The display going away under a running program ----

TEST(DisplayLoss, ProgramEndsPromptlyWhenTheServerStops)
{
    // The demo waits in SDL for events; the explorer also has a timer ticking every 10 ms.
    const struct {
        std::vector<std::string> argv;
        int w, h;
    } programs[] = {{{DEMO_BIN}, XX, YY}, {{KEYS_BIN, "10"}, KEYS_W, KEYS_H}};
    for (const auto& p : programs) {
        const std::string& name = p.argv[0];
        own_server server;
        ASSERT_NE(server.name, "") << "Xvfb did not start";
        std::vector<std::string> with_display{"/usr/bin/env", "DISPLAY=" + server.name};
        with_display.insert(with_display.end(), p.argv.begin(), p.argv.end());
        child prog(with_display);
        {
            // Our own connection ends first: the server's end would end this test too.
            x_server x(server.name);
            ASSERT_TRUE(x.ok());
            ASSERT_NE(x.enter(p.w, p.h, 100, 30), 0u) << name << ": no window to move the pointer into";
            pause_ms(200);
        }
        ASSERT_TRUE(server.stop());
        // Xlib ends a program whose display is gone with status 1.
        EXPECT_EQ(prog.wait(10000), 1) << name << " did not end within 10 s of the server's end";
    }
}

// ---- The window under load, and reached in other ways: window_probe ----

// How long a program may take to say it is ready: a limit that only ends a hang. Start-up
// on sdl12-compat costs a third of a second of CPU, and a loaded machine stretches that.
const int startup_ms = 20000;

// A program busy while a 10 ms timer runs: the ticks must not crowd the key typed or
// the close request made meanwhile out of SDL's queue of 128 events. The program stays
// busy until the test has sent its input, so a slow machine cannot turn it into a race.
TEST(Busy, KeyAndCloseMadeWhileBusyArrive)
{
    x_server x;
    ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close request" : "key");
        const scratch_dir dir("genv-busy");
        ASSERT_TRUE(dir.made());
        child prog({PROBE_BIN, "busy", "1500", "10", dir.path("go")});
        // The window is looked for once the program is ready: sdl12-compat shows and
        // destroys other windows before its last one.
        std::string line;
        ASSERT_TRUE(prog.read_line(line, startup_ms));
        ASSERT_EQ(line, "ready");
        const Window win = x.find(200, 100);
        ASSERT_NE(win, 0u);
        ASSERT_TRUE(x.pointer_to(win, 100, 50));  // keys go to the window under the pointer
        pause_ms(1500);                           // 150 ticks: more than the queue holds
        if (close)
            x.request_close(win);
        else
            ASSERT_TRUE(xdotool("key a"));
        ASSERT_TRUE(std::ofstream(dir.path("go")));
        // The motion of the pointer into the window may come first.
        do ASSERT_TRUE(prog.read_line(line, 5000)) << "nothing arrived";
        while (line.rfind("mouse ", 0) == 0);
        EXPECT_EQ(line, close ? "closed" : "key 97");
        EXPECT_EQ(prog.wait(), 0);
        x.wait_gone(200, 100);
    }
}

// A program busy while the pointer moves a thousand times: the motions must not crowd
// the key typed after them out of the queue, and the last motion read is the last made.
TEST(Busy, KeyAfterAMotionFloodArrives)
{
    x_server x;
    ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
    const scratch_dir dir("genv-busy");
    ASSERT_TRUE(dir.made());
    child prog({PROBE_BIN, "busy", "0", "0", dir.path("go")});
    std::string line;
    ASSERT_TRUE(prog.read_line(line, startup_ms));
    ASSERT_EQ(line, "ready");
    const Window win = x.find(200, 100);  // once ready, as above
    ASSERT_NE(win, 0u);
    ASSERT_TRUE(x.pointer_to(win, 10, 10));
    // 1000 motions inside the window, in one xdotool run, ending at (150, 60).
    std::string moves;
    for (int i = 0; i < 1000; ++i)
        moves += "mousemove --window " + std::to_string(win) + " " + std::to_string(11 + i % 139) + " " +
                 std::to_string(20 + i % 2) + " ";
    moves += "mousemove --window " + std::to_string(win) + " 150 60 key a";
    ASSERT_TRUE(xdotool(moves));
    ASSERT_TRUE(std::ofstream(dir.path("go")));
    ASSERT_TRUE(prog.read_line(line, 5000)) << "nothing arrived";
    EXPECT_EQ(line, "mouse 150 60");
    ASSERT_TRUE(prog.read_line(line, 1000));
    EXPECT_EQ(line, "key 97");
    EXPECT_EQ(prog.wait(), 0);
}

// The window reached through a canvas reference: `open` opens the window and drawing
// shows in it; assigning a canvas puts that canvas's pixels into the window.
TEST(WindowProbe, ThroughACanvasReference)
{
    x_server x;
    ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
    child prog({PROBE_BIN, "reference"});
    std::string line;
    ASSERT_TRUE(prog.read_line(line, startup_ms));
    ASSERT_EQ(line, "ready");
    // Looked for once the program is ready: sdl12-compat may replace the first window it shows.
    const Window win = x.find(300, 200);
    ASSERT_NE(win, 0u) << "no window was opened";
    // The program sets no title: the window bears the program's name.
    EXPECT_EQ(x.title(win), "window_probe");
    EXPECT_EQ(box_differences(x.capture(win, 300, 200), 300, 200, 10, 10, 110, 60, 0xFF0000), "");
    ASSERT_TRUE(x.pointer_to(win, 150, 100));
    ASSERT_TRUE(xdotool("key a"));
    ASSERT_TRUE(prog.read_line(line));
    ASSERT_EQ(line, "assigned");
    EXPECT_EQ(box_differences(x.capture(win, 300, 200), 300, 200, 0, 0, 50, 200, 0x00FF00), "");
    ASSERT_TRUE(xdotool("key Escape"));
    EXPECT_EQ(prog.wait(), 0);
}

// A window opened with size 0 takes the screen's size (1024 x 768 here) and the pen
// starts in its middle.
TEST(WindowProbe, ZeroSizeTakesTheScreenWithThePenInTheMiddle)
{
    x_server x;
    ASSERT_TRUE(x.ok()) << "no X server at DISPLAY; run this through run_xvfb.sh";
    child prog({PROBE_BIN, "screen"});
    std::string line;
    ASSERT_TRUE(prog.read_line(line, startup_ms));
    EXPECT_EQ(line, "ready 512 384");
    const Window win = x.find(1024, 768);  // once ready, as above
    ASSERT_NE(win, 0u) << "no screen-sized window";
    EXPECT_EQ(box_differences(x.capture(win, 1024, 768), 1024, 768, 512, 384, 513, 385, 0xFFFFFF), "");
    ASSERT_TRUE(x.pointer_to(win, 100, 100));
    ASSERT_TRUE(xdotool("key Escape"));
    EXPECT_EQ(prog.wait(), 0);
}

}  // namespace
