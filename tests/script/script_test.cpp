// Scripted input: what each script line turns into, as the program reads it.
#include "bmp.hpp"
#include "run.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

std::string read_file(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.made()); }

    // Runs the probe on `script` (none: GENV_SCRIPT unset) in the test's own directory,
    // with a time limit of `limit` seconds. The default only ends a hang: a probe that is
    // slow to start (a loaded machine, the sanitizers, Wine) must not be taken for one.
    run_result run_probe(const char* script, const std::string& args = "", const char* err = " 2>&1",
                         const char* limit = "60")
    {
        run_env env;
        if (script) {
            std::ofstream(dir.path("script.txt")) << script;
            env.emplace_back("GENV_SCRIPT", "script.txt");
            env.emplace_back("GENV_SCRIPT_TIMEOUT", limit);
        }
        return run(SCRIPT_PROBE + (" " + args) + err, env, dir.path());
    }

    const scratch_dir dir{"genv-script"};
};

TEST_F(ScriptTest, LinesBecomeTheEventsTheProgramReads)
{
    const auto r = run_probe(
        "mouse 10 20\n"
        "press 1 3 4\n"
        "release 3 5 6\n"
        "# a comment, then an empty line\n"
        "\n"
        "key a\n"
        "key A\n"
        "key escape\n"
        "key 27\n"
        "keyup up\n"
        "key f1\n"
        "key 65546\n"
        "key 245\n"
        "key 1046\n"
        "keyup x\n"
        "quit\n",
        "", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              "mouse 10 20 0\nmouse 3 4 1\nmouse 5 6 -3\n"
              "key 97\nkey 65\nkey 27\nkey 27\nkey -65536\nkey 131073\nkey 65546\n"
              "key 245\nkey 1046\nkey -120\nend\n");
}

TEST_F(ScriptTest, ScriptRunningOutClosesTheWindow)
{
    EXPECT_EQ(run_probe("key b\n").output, "key 98\nend\n");
    EXPECT_EQ(run_probe("").output, "end\n");
}

TEST_F(ScriptTest, WithoutScriptTheProgramReadsRealEvents)
{
    const auto r = run_probe(nullptr, "ticks 3");
    EXPECT_EQ(r.status, 0);
    // Real ticks: their stamps are the real clock's, unknown here.
    EXPECT_EQ(std::regex_replace(r.output, std::regex("timer [0-9]+"), "timer"), "timer\ntimer\ntimer\nend\n");
}

TEST_F(ScriptTest, TimerTicksComeOnlyDuringAWait)
{
    EXPECT_EQ(run_probe("key c\nquit\n", "timer").output, "key 99\nend\n");
    EXPECT_EQ(run_probe("wait 25\nkey c\nwait 10\n", "timer").output, "timer 10\ntimer 20\nkey 99\ntimer 30\nend\n");
}

TEST_F(ScriptTest, WaitRunsOnTheScriptsClockNotTheWallClock)
{
    const auto r = run_probe("wait 5000\n", "timer 20 clock", "");
    EXPECT_EQ(r.status, 0);
    std::string want;
    for (int t = 20; t <= 5000; t += 20) want += "timer " + std::to_string(t) + "\n";
    // 250 ticks, each stamped with its own time, then the real time the program took.
    const std::string::size_type real = r.output.rfind("real ");
    ASSERT_NE(real, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(0, real), want + "end\n");
    // Waiting for real would take the whole five seconds. Timed by the program itself: its
    // start-up (seconds under Wine on a loaded machine) is no part of the wait.
    EXPECT_LT(std::stoi(r.output.substr(real + 5)), 2500) << r.output.substr(real);
}

TEST_F(ScriptTest, TwoRunsOfOneScriptGiveTheSamePictures)
{
    const char* script = "mouse 3 4\nwait 330\nshot a.bmp\nwait 170\nsave b.bmp\n";
    ASSERT_EQ(run_probe(script, "timer 7").status, 0);
    const std::string a1 = read_file(dir.path("a.bmp")), b1 = read_file(dir.path("b.bmp"));
    ASSERT_EQ(run_probe(script, "timer 7").status, 0);
    EXPECT_FALSE(a1.empty());
    EXPECT_EQ(read_file(dir.path("a.bmp")), a1);
    EXPECT_EQ(read_file(dir.path("b.bmp")), b1);
    EXPECT_NE(a1, b1);
}

TEST_F(ScriptTest, SaveWritesWhatTheProgramHasDrawnSoFar)
{
    const auto r = run_probe("mouse 5 6\nsave shot.bmp\nmouse 7 8\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const bmp shot(dir.path("shot.bmp"));
    ASSERT_TRUE(shot.loaded());
    EXPECT_EQ(shot.w(), 64);
    EXPECT_EQ(shot.h(), 48);
    EXPECT_EQ(shot.at(5, 6), 0xFFFFFFu);
    EXPECT_EQ(shot.at(7, 8), 0x000000u);  // drawn after the save
}

TEST_F(ScriptTest, ShotWritesWhatTheWindowLastShowed)
{
    // Shown at once: the shot has the dot. Never shown: the shot is black, but drawn it was.
    for (const char* mode : {"", "norefresh"}) {
        const auto r = run_probe("mouse 5 6\nshot shown.bmp\nsave drawn.bmp\n", mode);
        ASSERT_EQ(r.status, 0) << mode << r.output;
        const bmp shown(dir.path("shown.bmp")), drawn(dir.path("drawn.bmp"));
        ASSERT_TRUE(shown.loaded() && drawn.loaded()) << mode;
        EXPECT_EQ(shown.w(), 64);
        EXPECT_EQ(shown.h(), 48);
        EXPECT_EQ(drawn.at(5, 6), 0xFFFFFFu) << mode;
        EXPECT_EQ(shown.count(0xFFFFFF), std::string(mode).empty() ? 1 : 0) << mode;
    }
}

TEST_F(ScriptTest, NamesAnyCaseCharactersInUtf8AndTypedText)
{
    const auto r = run_probe(
        "KEY Escape\n"
        "Key F1\n"
        "keyup LShift\n"
        "key \xc5\x91\n"      // ő: Windows-1250 0xF5
        "key \xc3\xa9\n"      // é: the same byte in both
        "type H\xc5\x91 z\n"  // H, ő, space, z
        "MOUSE 63 47\n",
        "", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              "key 27\nkey 131073\nkey -65546\nkey 245\nkey 233\n"
              "key 72\nkey 245\nkey 32\nkey 122\nmouse 63 47 0\nend\n");
}

TEST_F(ScriptTest, BadLinesEndTheProgramWithStatus2)
{
    const char* const bad[] = {"jump 1 2\n",      "mouse 1\n",
                               "mouse 1 2 3\n",   "mouse -1 5\n",
                               "press 1 2\n",     "press 0 1 1\n",
                               "key nosuchkey\n", "key -5\n",
                               "key 70000\n",     "wait -1\n",
                               "wait\n",          "save\n",
                               "save a b\n",      "save /nonexistent-dir/x.bmp\n",
                               "shot\n",          "shot /nonexistent-dir/x.bmp\n",
                               "mouse 64 0\n",    "mouse 0 48\n",
                               "press 1 70 1\n",  "release 1 1 99999\n",
                               "type\n",          "type \xff\n",
                               "key \xc3\n",      "key \xf0\x9f\x98\x80\n"};
    for (const char* line : bad) {
        const auto r = run_probe((std::string("mouse 1 1\n") + line + "quit\n").c_str());
        EXPECT_EQ(r.status, 2) << line;
        EXPECT_NE(r.output.find("line 2"), std::string::npos) << line << r.output;
    }
}

}  // namespace

namespace {

struct status_case {
    const char* name;
    const char* script;
    const char* args;
    int status;
    const char* says;  // on the standard error
};

TEST_F(ScriptTest, ScriptAndProgramMustAgree)
{
    const status_case cases[] = {
        {"both end together", "key a\nshot a.bmp\n", "", 0, ""},
        {"the program stops early", "wait 100\n\n# done\nkey a\nkey b\n", "ticks 3", 3, "line 4 unread (key a)"},
        {"a shot never taken", "wait 10\nshot a.bmp\n", "ticks 1", 3, "line 2 unread"},
        {"reads on after the close", "key a\n", "forever", 4, "kept reading"},
        {"never reads", "key a\n", "spin", 5, "GENV_SCRIPT_TIMEOUT"},
        {"waits for nothing", "key a\n", "sleep", 5, "GENV_SCRIPT_TIMEOUT"},
    };
    for (const status_case& c : cases) {
        // A program that never reads meets a short limit, which is sure to pass.
        const auto r = run_probe(c.script, std::string(c.args) + " 2>&1 >/dev/null", "", c.status == 5 ? "1" : "60");
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << ": " << r.output;
    }
}

struct progress_case {
    const char* name;
    const char* script;
    const char* args;
    int status;            // any_status: how a crash reads differs by system and shell
    const char* progress;  // what the progress file holds at the end
};
const int any_status = -1000;

// The progress file names the line being run when the program ended, however it ended.
TEST_F(ScriptTest, ProgressFileNamesTheLineWhereTheRunStopped)
{
    const progress_case cases[] = {
        {"never reads", "key a\n", "spin", 5, "0"},
        {"runs to the end", "key a\n# done\n\n", "", 0, "1"},
        {"hangs after a key", "mouse 1 1\n# a comment\n\nkey a\nkey b\n", "hang", 5, "4"},
        {"aborts at a key", "mouse 1 1\nkey a\nkey b\n", "abort", any_status, "2"},
        {"stops during a wait", "wait 100\nkey a\n", "ticks 3", 3, "1"},
        {"a line it cannot run", "mouse 1 1\nmouse 99 1\nquit\n", "", 2, "2"},
    };
    for (const progress_case& c : cases) {
        std::ofstream(dir.path("script.txt")) << c.script;
        std::remove(dir.path("progress.txt").c_str());
        const auto r = run(SCRIPT_PROBE + std::string(" ") + c.args + " >/dev/null 2>&1",
                           {{"GENV_SCRIPT", "script.txt"},
                            {"GENV_SCRIPT_TIMEOUT", c.status == 5 ? "1" : "60"},
                            {"GENV_SCRIPT_PROGRESS", "progress.txt"}},
                           dir.path());
        if (c.status != any_status) {
            EXPECT_EQ(r.status, c.status) << c.name;
        }
        const std::string progress = read_file(dir.path("progress.txt"));
        // Written over in place, padded: no digit of a longer number before it stays behind.
        EXPECT_EQ(progress.size(), 11u) << c.name;
        EXPECT_EQ(progress.substr(progress.find_first_not_of(' ')), std::string(c.progress) + "\n") << c.name;
    }
    // A file it cannot write stops the run before it starts.
    const auto r =
        run(SCRIPT_PROBE + std::string(" 2>&1"),
            {{"GENV_SCRIPT", "script.txt"}, {"GENV_SCRIPT_PROGRESS", "/nonexistent-dir/progress.txt"}}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("cannot write GENV_SCRIPT_PROGRESS"), std::string::npos) << r.output;
}

TEST_F(ScriptTest, TimeLimitComesFromTheEnvironment)
{
    std::ofstream(dir.path("script.txt")) << "key a\n";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(SCRIPT_PROBE + std::string(" spin 2>/dev/null"),
                  {{"GENV_SCRIPT", "script.txt"}, {"GENV_SCRIPT_TIMEOUT", "1"}}, dir.path())
                  .status,
              5);
    // Not the default 10 s, which no run could beat; the bound leaves the program's start-up
    // (seconds under Wine on a loaded machine) all the room short of that.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
    EXPECT_EQ(run(SCRIPT_PROBE + std::string(" 2>/dev/null"),
                  {{"GENV_SCRIPT", "script.txt"}, {"GENV_SCRIPT_TIMEOUT", "soon"}}, dir.path())
                  .status,
              2);
}

#ifndef _WIN32  // no FIFOs or /dev/zero there
// A script must be a plain file: a folder or /dev/zero would read as an empty or endless
// script, and a FIFO with no writer would block before the time limit is armed.
TEST_F(ScriptTest, ScriptMustBeAPlainFile)
{
    ASSERT_EQ(run("mkfifo " + dir.path("fifo")).status, 0);
    for (const std::string& file : {dir.path(), std::string("/dev/zero"), dir.path("fifo")}) {
        const auto start = std::chrono::steady_clock::now();
        const auto r =
            run(SCRIPT_PROBE + std::string(" 2>&1"), {{"GENV_SCRIPT", file}, {"GENV_SCRIPT_TIMEOUT", "2"}}, dir.path());
        EXPECT_EQ(r.status, 2) << file << ": " << r.output;
        EXPECT_NE(r.output.find("is not a plain file"), std::string::npos) << file << ": " << r.output;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << file;
    }
}

// A line of ten megabytes is named in the message, not echoed whole.
TEST_F(ScriptTest, HugeLineIsNotEchoedWhole)
{
    const auto r = run_probe(("mouse 1 1\nmouse " + std::string(10 << 20, '7') + " 1\nquit\n").c_str());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("line 2"), std::string::npos);
    EXPECT_LT(r.output.size(), 2000u);
}
#endif

#ifndef _WIN32  // Windows sends no signals to a program
TEST_F(ScriptTest, SigtermEndsAScriptedRun)
{
    std::ofstream(dir.path("script.txt")) << "key a\n";
    // No time limit: only the signal can end it.
    const auto r = run(std::string("cd ") + dir.path() + " && GENV_SCRIPT=script.txt GENV_SCRIPT_TIMEOUT=0 " +
                       SCRIPT_PROBE + " spin & sleep 0.3; kill -TERM $!; wait $!; echo $?");
    EXPECT_EQ(r.output, "143\n");  // 128 + SIGTERM: ended by the signal itself
}
#endif

TEST_F(ScriptTest, PlainGenvSaysItCannotReadAScript)
{
    std::ofstream(dir.path("script.txt")) << "key a\n";
    const auto r = run(PLAIN_PROBE + std::string(" 2>&1"), {{"GENV_SCRIPT", "script.txt"}}, dir.path());
    // It says so, and input is over at once instead of waiting for keys that never come.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              "genv: GENV_SCRIPT is set, but scripted input needs the program linked with genv-script "
              "(genv::script); no input is read\nend\n");
}

}  // namespace
