// Scripted input: what each script line turns into, as the program reads it.
#include "bmp.hpp"
#include "run.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.made()); }

    // Runs the probe on `script` (none: GENV_SCRIPT unset) in the test's own directory.
    run_result run_probe(const char* script, const std::string& args = "", const char* err = " 2>&1")
    {
        std::string cmd = "cd " + dir.path() + " && ";
        if (script) {
            std::ofstream(dir.path("script.txt")) << script;
            cmd += "GENV_SCRIPT=script.txt ";
        }
        return run(cmd + SCRIPT_PROBE + " " + args + err);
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
        "quit\n"
        "mouse 1 1\n",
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
    EXPECT_EQ(r.output, "timer\ntimer\ntimer\nend\n");
}

TEST_F(ScriptTest, WaitLetsTimerTicksThroughAndScriptedEventsComeFirst)
{
    const auto waited = run_probe("wait 200\nquit\n", "timer");
    EXPECT_EQ(waited.output.rfind("timer\ntimer\n", 0), 0u) << waited.output;
    EXPECT_EQ(waited.output.substr(waited.output.size() - 4), "end\n");

    EXPECT_EQ(run_probe("key c\nquit\n", "timer").output, "key 99\nend\n");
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

TEST_F(ScriptTest, BadLinesEndTheProgramWithStatus2)
{
    const char* const bad[] = {"jump 1 2\n",      "mouse 1\n",
                               "mouse 1 2 3\n",   "mouse -1 5\n",
                               "press 1 2\n",     "press 0 1 1\n",
                               "key nosuchkey\n", "key -5\n",
                               "key 70000\n",     "wait -1\n",
                               "wait\n",          "save\n",
                               "save a b\n",      "save /nonexistent-dir/x.bmp\n"};
    for (const char* line : bad) {
        const auto r = run_probe((std::string("mouse 1 1\n") + line + "quit\n").c_str());
        EXPECT_EQ(r.status, 2) << line;
        EXPECT_NE(r.output.find("line 2"), std::string::npos) << line << r.output;
    }
}

}  // namespace
