// The grading library in memory, on a tiny class graded from several threads at once: two
// scripts, one of them hidden; where a run stopped; warnings; a run with no solution; and
// the class view's JSON, which no name can break out of.
#include "grading.hpp"
#include "report.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace genv_grade;

namespace {

std::string read_file(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Read when a test asks, never before main: the sandbox starts this program again inside,
// where the source tree is out of reach.
// The assignment of tests/grade: an orange box at each click.
std::string solution() { return read_file(SOURCE_DIR "/tests/grade/assignment/solution/boxes.cpp"); }

script clicks() { return {"clicks.txt", read_file(SOURCE_DIR "/tests/grade/assignment/script.txt"), true}; }

// Hidden from students: a click, then time passing, then a picture.
const script hidden{"hidden.txt",
                    "# held back from the class\n"
                    "press 1 50 60\n"
                    "wait 500\n"
                    "save third.bmp\n"
                    "key Escape\n",
                    false};

// The solution, with a warning -Wall gives.
std::string warned()
{
    std::string s = solution();
    s.replace(s.find("    event ev;"), 0, "    int unused = 0;\n");
    return s;
}

// Right on the clicks, but once its timer has ticked three times it never reads again: only
// the hidden script waits long enough for that.
const char* const stalls = R"(#include <graphics.hpp>
using namespace genv;
int main()
{
    gout.open(200, 150);
    gin.timer(10);
    event ev;
    int ticks = 0;
    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type == ev_timer && ++ticks == 3)
            for (volatile long n = 0;; n = n + 1) {
            }
        if (ev.type == ev_mouse && ev.button == 1)
            gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;
    }
}
)";

// A window too small for the script's second click.
std::string small()
{
    std::string s = solution();
    s.replace(s.find("gout.open(200, 150)"), std::strlen("gout.open(200, 150)"), "gout.open(100, 80)");
    return s;
}

struct graded {
    std::string name;
    std::string source;
    result r;
};

// Set up once for every test: an installed copy of genv to build against, the grader, and
// the class graded in threads of its own.
class Grading : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char made[] = "/tmp/genv-grading-XXXXXX";
        if (!mkdtemp(made)) return;
        work = made;
        // As root the builds run as user 65534, who must reach the installed library.
        chmod(made, 0755);
        const std::string install = std::string("'") + CMAKE_COMMAND + "' --install '" + BUILD_DIR + "' --prefix " +
                                    work + "/prefix >/dev/null";
        if (std::system(install.c_str()) != 0) {
            setup_failure = "cannot install genv into " + work;
            return;
        }
        settings s;
        s.pc_path = work + "/prefix/lib/pkgconfig";
        s.timeout = 2;
        s.scratch = work + "/scratch";
        std::string why;
        g = std::make_unique<grader>();
        bool opened = g->open(s, why);
        const char* need = std::getenv("GENV_TEST_CONFINE");
        if (!opened && geteuid() != 0 && why.find("cannot confine") != std::string::npos &&
            !(need && std::string(need) == "required")) {
            // Where nothing can be confined, our own trusted programs run unconfined.
            s.unconfined = true;
            opened = g->open(s, why);
        }
        if (!opened) {
            setup_failure = why;
            return;
        }
        if (!g->set_solution({{"boxes.cpp", solution()}}, {clicks(), hidden}, why)) {
            setup_failure = why;
            return;
        }
        class_[0] = {"warned", warned(), {}};
        class_[1] = {"stalls", stalls, {}};
        class_[2] = {"small", small(), {}};
        std::vector<std::thread> threads;
        for (graded& c : class_) threads.emplace_back([&c] { c.r = g->grade({{"main.cpp", c.source}}); });
        for (std::thread& t : threads) t.join();
    }

    static void TearDownTestSuite()
    {
        g.reset();
        if (!work.empty()) std::system(("rm -rf '" + work + "'").c_str());
    }

    void SetUp() override
    {
        // As root nothing runs unconfined: with no confinement there is nothing to grade.
        const char* need = std::getenv("GENV_TEST_CONFINE");
        if (setup_failure.find("cannot confine") != std::string::npos && geteuid() == 0 &&
            !(need && std::string(need) == "required"))
            GTEST_SKIP() << setup_failure;
        ASSERT_EQ(setup_failure, "");
    }

    static const result& of(const std::string& name)
    {
        for (const graded& c : class_)
            if (c.name == name) return c.r;
        static const result none;
        return none;
    }

    static std::string work, setup_failure;
    static std::unique_ptr<grader> g;
    static graded class_[3];
};

std::string Grading::work, Grading::setup_failure;
std::unique_ptr<grader> Grading::g;
graded Grading::class_[3];

TEST_F(Grading, EveryScriptIsRunAndEveryPictureCompared)
{
    const result& r = of("warned");
    EXPECT_EQ(r.verdict, verdict::pass) << r.build_output << r.run_output;
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_EQ(r.runs[0].script, "clicks.txt");
    EXPECT_TRUE(r.runs[0].is_public);
    EXPECT_EQ(r.runs[1].script, "hidden.txt");
    EXPECT_FALSE(r.runs[1].is_public);
    EXPECT_EQ(r.matched, 3);
    EXPECT_EQ(r.total, 3);
    ASSERT_EQ(r.pictures.size(), 3u);
    EXPECT_EQ(r.pictures[2].script, "hidden.txt");
    EXPECT_EQ(r.pictures[2].name, "third.bmp");
    // In memory: the pictures as BMP bytes, the same as the solution's.
    genv_bmp::picture expected, got;
    ASSERT_TRUE(genv_bmp::read(r.pictures[2].expected, expected));
    ASSERT_TRUE(genv_bmp::read(r.pictures[2].got, got));
    EXPECT_EQ(got.px, expected.px);
    EXPECT_EQ(got.at(55, 65), 0xff8000u);
    EXPECT_TRUE(r.pictures[2].diff.empty());
    // The warning is shown, and fails nothing.
    EXPECT_NE(r.build_output.find("unused variable"), std::string::npos) << r.build_output;
    EXPECT_FALSE(r.stopped);
}

TEST_F(Grading, WorstRunDecidesAndSaysWhereItStopped)
{
    // A timeout on the hidden script, though the public one passes.
    const result& r = of("stalls");
    EXPECT_EQ(r.verdict, verdict::timeout) << r.run_output;
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_EQ(r.runs[0].verdict, verdict::pass);
    EXPECT_FALSE(r.runs[0].stopped);
    EXPECT_EQ(r.runs[1].verdict, verdict::timeout);
    EXPECT_EQ(r.exit, "5");
    EXPECT_EQ(r.matched, 2);
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.where.script, "hidden.txt");
    EXPECT_EQ(r.where.line, 3);
    EXPECT_FALSE(r.where.before);
    EXPECT_EQ(r.where.text, "wait 500");

    // A click outside the window: the line, and the reason the script library gave.
    const result& m = of("small");
    EXPECT_EQ(m.verdict, verdict::script_mismatch) << m.run_output;
    ASSERT_TRUE(m.stopped);
    EXPECT_EQ(m.where.script, "clicks.txt");
    EXPECT_EQ(m.where.line, 5);
    EXPECT_EQ(m.where.text, "press 1 150 100");
    EXPECT_NE(m.where.what.find("outside the 100 x 80 window"), std::string::npos) << m.where.what;
    // Its first picture was taken, and differs in size.
    ASSERT_FALSE(m.pictures.empty());
    EXPECT_FALSE(m.pictures[0].matched);
    EXPECT_FALSE(m.pictures[0].diff.empty());
}

TEST_F(Grading, PublicViewLeavesHiddenScriptsOut)
{
    const result v = public_view(of("stalls"));
    EXPECT_EQ(v.verdict, verdict::timeout);
    EXPECT_EQ(v.where.script, "hidden.txt");
    EXPECT_EQ(v.where.line, 0);
    EXPECT_TRUE(v.where.text.empty());
    ASSERT_EQ(v.runs.size(), 2u);
    EXPECT_TRUE(v.runs[1].output.empty());
    EXPECT_TRUE(v.runs[1].where.text.empty());
    for (const picture_row& p : v.pictures) {
        const bool hidden_one = p.script == "hidden.txt";
        EXPECT_EQ(p.expected.empty(), hidden_one) << p.name;
        EXPECT_EQ(p.got.empty(), hidden_one) << p.name;
    }
    EXPECT_EQ(v.run_output.find("[hidden.txt]"), std::string::npos);
    // What a public script shows stays whole.
    const result m = public_view(of("small"));
    EXPECT_EQ(m.where.text, "press 1 150 100");
}

TEST_F(Grading, RunWithoutSolutionGivesBackItsPictures)
{
    const built b = g->build({{"boxes.cpp", solution()}});
    ASSERT_TRUE(b.ok) << b.output;
    const free_run f = g->run(b.program, {"thumbnail.txt", "press 1 20 30\nwait 500\nshot thumbnail.bmp\n", true});
    EXPECT_EQ(f.verdict, verdict::pass) << f.output;
    ASSERT_EQ(f.pictures.size(), 1u);
    EXPECT_EQ(f.pictures[0].name, "thumbnail.bmp");
    genv_bmp::picture p;
    ASSERT_TRUE(genv_bmp::read(f.pictures[0].bmp, p)) << f.pictures[0].note;
    EXPECT_EQ(p.w, 200);
    EXPECT_EQ(p.h, 150);
    EXPECT_EQ(p.at(25, 35), 0xff8000u);
    EXPECT_EQ(p.at(5, 5), 0u);
}

TEST_F(Grading, SourcesOutsideTheBoundsAreABuildError)
{
    const std::string big(max_source_bytes + 1, ' ');
    const std::string half(max_sources_bytes / 2, ' ');
    std::vector<source_file> many;
    for (std::size_t i = 0; i <= max_source_files; ++i) many.push_back({"h" + std::to_string(i) + ".hpp", ""});
    const struct {
        const char* name;
        std::vector<source_file> files;
        const char* says;
    } cases[] = {
        {"a path", {{"main.cpp", solution()}, {"../x.hpp", ""}}, "not the plain name of a source file"},
        {"an option", {{"-o.cpp", solution()}, {".hidden.cpp", ""}}, ".hidden.cpp is not the plain name"},
        {"no C++ name", {{"main.cpp", solution()}, {"notes.txt", ""}}, "notes.txt is not the plain name"},
        {"twice", {{"main.cpp", solution()}, {"main.cpp", solution()}}, "main.cpp is given twice"},
        {"too large", {{"main.cpp", solution()}, {"big.hpp", big}}, "big.hpp is too large for a source file"},
        {"too large together", {{"main.cpp", solution()}, {"a.hpp", half}, {"b.hpp", half}}, "together are larger"},
        {"too many", many, "too many source files: 101"},
        {"no .cpp", {{"main.hpp", solution()}}, "no .cpp file"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(check_sources(c.files, why)) << c.name;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
        const result r = g->grade(c.files);
        EXPECT_EQ(r.verdict, verdict::build_error) << c.name;
        EXPECT_EQ(r.total, 3) << c.name;
        EXPECT_TRUE(r.runs.empty()) << c.name;
    }
    std::string why;
    EXPECT_TRUE(check_sources({{"main.cpp", solution()}, {"draw.hpp", ""}, {"-wrapper.cpp", ""}}, why)) << why;
}

// ---- The class view's JSON: no library needed ----

TEST(GradingReport, JsonStringsStayInsideTheirElement)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"</script><script>alert(1)</script>",
         "\"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
        {"<!-- a & b", "\"\\u003c!-- a \\u0026 b\""},
        {"quote \" back \\ slash", "\"quote \\\" back \\\\ slash\""},
        {"it's", "\"it\\u0027s\""},
        {"line\nfeed\ttab\r\x1b[2K", "\"line\\nfeed\\ttab\\r\\u001b[2K\""},
        {"\xc5\x91 \xf0\x9f\x98\x80", "\"\xc5\x91 \xf0\x9f\x98\x80\""},                 // UTF-8 kept
        {"bad \xff\xc3 \xed\xa0\x80", "\"bad \\ufffd\\ufffd \\ufffd\\ufffd\\ufffd\""},  // not UTF-8: replaced
        {"sep\xe2\x80\xa8par\xe2\x80\xa9", "\"sep\\u2028par\\u2029\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

TEST(GradingReport, PageEmbedsTheReportWhereNoNameCanEndIt)
{
    class_report c;
    c.scripts = {{"s.txt", "shot a.bmp\n", true}};
    c.notes = {"Not graded: .x (a hidden folder)"};
    report_row row;
    row.student = "</script><img src=x onerror=alert(1)>\x1b]0;t\a";
    row.result.verdict = verdict::crash;
    row.result.stopped = true;
    row.result.where = {"s.txt", 1, false, "shot a.bmp", "ended by SIGSEGV"};
    row.result.pictures.push_back({"s.txt", "a.bmp", "", "", "", false, "not written"});
    row.links.push_back({"pictures/solution/a.bmp", "", ""});
    c.rows.push_back(row);
    const std::string json = report_json(c);
    EXPECT_EQ(json.find('<'), std::string::npos);
    // The name as the terminal and the CSV show it.
    EXPECT_NE(json.find("\"name\":\"\\u003c/script\\u003e\\u003cimg src=x onerror=alert(1)\\u003e\\\\x1b]0;t\\\\x07\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"where\":{\"script\":\"s.txt\",\"line\":1,\"before\":false,\"text\":\"shot a.bmp\""),
              std::string::npos)
        << json;
    const std::string page = report_page(json);
    ASSERT_FALSE(page.empty());
    // Exactly the page's own elements: the data ends no script and starts no tag.
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("</script"), 2u);
    EXPECT_EQ(count("<img"), 0u);
    EXPECT_EQ(count(json), 1u);
    // The script runs by its nonce alone, the one the policy names.
    const std::size_t at = page.find("'nonce-");
    ASSERT_NE(at, std::string::npos);
    const std::string nonce = page.substr(at + 7, page.find('\'', at + 7) - at - 7);
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_NE(page.find("<script type=\"module\" nonce=\"" + nonce + "\">"), std::string::npos);
    EXPECT_EQ(page.find("script-src 'unsafe-inline'"), std::string::npos);
    // A page of its own, a nonce of its own.
    EXPECT_EQ(report_page(json).find(nonce), std::string::npos);
}

}  // namespace

int main(int argc, char* argv[])
{
    // The sandbox starts this program again inside, to run each job there.
    if (argc >= 2 && std::strcmp(argv[1], genv_sandbox::helper_flag) == 0)
        return genv_sandbox::sandbox_helper(argc - 2, argv + 2);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
