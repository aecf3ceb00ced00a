// The playground's server, started for real on a free loopback port with a data folder of its
// own, spoken to over HTTP. Run by tests/playground/run.sh, which makes the toolchain and the
// page: GENV_PLAYGROUND_TOOLCHAIN and GENV_PLAYGROUND_PAGE name them.
#include "bmp_file.hpp"
#include "server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <png.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <zlib.h>

using namespace playground_test;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const char hello[] = R"(#include <graphics.hpp>
using namespace genv;
int main()
{
    if (!gout.open(100, 80)) return 1;
    gout << move_to(10, 10) << color(255, 0, 0) << box(20, 30) << refresh;
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
    }
}
)";

class Playground : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s = std::make_unique<server>(); }
    static void TearDownTestSuite() { s.reset(); }
    void SetUp() override { ASSERT_GT(s->port, 0) << "the server did not start"; }
    static inline std::unique_ptr<server> s;
};

TEST_F(Playground, BuildsAPageThatRunsInAnOriginOfItsOwn)
{
    auto c = s->client();
    const auto r = build(c, hello);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json b = body_of(r);
    ASSERT_TRUE(b.value("ok", false)) << r->body;
    const std::string run = b.at("run");
    ASSERT_EQ(run.rfind("/run/", 0), 0u);
    const auto page = c.Get(run);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("sandbox allow-scripts;", 0), 0u);
    const auto wasm = c.Get(run + "index.wasm");
    ASSERT_TRUE(wasm);
    EXPECT_EQ(wasm->get_header_value("Content-Type"), "application/wasm");
    EXPECT_EQ(wasm->body.substr(0, 4), std::string("\0asm", 4));
    // The page to host anywhere: its files and genv's licence and notices.
    const auto zip = c.Get(run + "page.zip");
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->status, 200);
    EXPECT_EQ(zip->body.substr(0, 4), "PK\x03\x04");
    for (const char* name : {"index.html", "index.js", "index.wasm", "LICENSE.txt", "NOTICES.txt"})
        EXPECT_NE(zip->body.find(name), std::string::npos) << name;
    // The same source again: the same page, kept.
    const auto again = build(c, hello);
    ASSERT_TRUE(again);
    EXPECT_EQ(body_of(again).value("run", ""), run);
}

// A gzip member's bytes; empty when it is not one, whole.
std::string gunzip(const std::string& gz)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "";
    std::string out;
    char chunk[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
    }
    inflateEnd(&z);
    return r == Z_STREAM_END && z.avail_in == 0 ? out : "";
}

TEST_F(Playground, APagesWasmGoesCompressedToAClientThatTakesGzip)
{
    auto c = s->client();
    const auto r = build(c, hello);
    ASSERT_TRUE(r);
    const std::string run = body_of(r).value("run", "");
    ASSERT_FALSE(run.empty()) << r->body;
    // The bytes as they come, as a browser's network layer gets them.
    c.set_decompress(false);
    const auto plain = c.Get(run + "index.wasm", {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
    ASSERT_EQ(plain->body.substr(0, 4), std::string("\0asm", 4));
    // Compressed once, then kept: both answers the same.
    for (int i = 0; i < 2; ++i) {
        const auto gz = c.Get(run + "index.wasm", {{"Accept-Encoding", "gzip, deflate, br"}});
        ASSERT_TRUE(gz);
        EXPECT_EQ(gz->status, 200);
        EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
        EXPECT_EQ(gz->get_header_value("Content-Type"), "application/wasm");
        EXPECT_EQ(gz->get_header_value("Vary"), "Accept-Encoding");
        EXPECT_LT(gz->body.size(), plain->body.size() * 2 / 3);
        EXPECT_TRUE(gunzip(gz->body) == plain->body) << "the compressed wasm is not the page's";
    }
    // What was compressed is not a file of the page to ask for.
    EXPECT_EQ(c.Get(run + "index.wasm.gz")->status, 404);
}

// Whether a module asks its page for scripted input's calls: a page that links scripted
// input imports them from the page (script/genv_script_page.js).
bool imports_scripted_input(const std::string& wasm) { return wasm.find("genv_script_alive") != std::string::npos; }

TEST_F(Playground, ACheckBuildIsAPageOfItsOwnWithScriptedInput)
{
    auto c = s->client();
    const auto page_of = [&c](const json& request) {
        const auto r = c.Post("/api/build", request.dump(), "application/json");
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        return body_of(r).value("run", "");
    };
    const std::string run = page_of({{"source", hello}}), checked = page_of({{"source", hello}, {"check", true}});
    ASSERT_FALSE(run.empty());
    ASSERT_FALSE(checked.empty());
    EXPECT_NE(run, checked) << "a Run and a Check of one source share a page";
    // "check": false is a Run; each kind is kept under its own key.
    EXPECT_EQ(page_of({{"source", hello}, {"check", false}}), run);
    EXPECT_EQ(page_of({{"source", hello}, {"check", true}}), checked);
    const auto run_wasm = c.Get(run + "index.wasm"), checked_wasm = c.Get(checked + "index.wasm");
    ASSERT_TRUE(run_wasm && checked_wasm);
    ASSERT_EQ(run_wasm->body.substr(0, 4), std::string("\0asm", 4));
    ASSERT_EQ(checked_wasm->body.substr(0, 4), std::string("\0asm", 4));
    EXPECT_FALSE(imports_scripted_input(run_wasm->body)) << "a Run's page links scripted input";
    EXPECT_TRUE(imports_scripted_input(checked_wasm->body)) << "a Check's page lacks scripted input";
    // A source that fails fails the same way built for Check, with the same messages.
    const auto failed = [&c](bool check) {
        const auto r = c.Post("/api/build", json{{"source", "int main() { return x; }"}, {"check", check}}.dump(),
                              "application/json");
        EXPECT_TRUE(r && r->status == 200);
        const json b = body_of(r);
        EXPECT_FALSE(b.value("ok", true)) << b.dump(1);
        return b.value("messages", json::array());
    };
    const json messages = failed(false);
    EXPECT_FALSE(messages.empty());
    EXPECT_EQ(failed(true), messages);
}

TEST_F(Playground, CompileErrorsNameTheirLines)
{
    auto c = s->client();
    const auto r =
        build(c, "#include <graphics.hpp>\nusing namespace genv;\nint main()\n{\n    gout << 5;\n    int x = y;\n}\n");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const json b = body_of(r);
    EXPECT_FALSE(b.value("ok", true));
    std::vector<int> error_lines;
    for (const json& m : b.at("messages"))
        if (m.at("severity") == "error") error_lines.push_back(m.at("line"));
    // The undeclared name on its own line; the header's message about `gout << 5` comes
    // with a note on line 5.
    EXPECT_NE(std::find(error_lines.begin(), error_lines.end(), 6), error_lines.end()) << b.dump(1);
    EXPECT_NE(b.at("log").get<std::string>().find("gout << takes drawing operations"), std::string::npos);
    // A line as long as a source may be, echoed in its message.
    const auto long_line = build(c, "int main() { return " + std::string(60000, 'a') + "; }\n");
    ASSERT_TRUE(long_line);
    EXPECT_EQ(long_line->status, 200);
    const json lb = body_of(long_line);
    ASSERT_FALSE(lb.value("messages", json::array()).empty()) << long_line->body.substr(0, 300);
    EXPECT_EQ(lb["messages"][0].value("line", 0), 1);
}

TEST_F(Playground, SharesAreKeptAndServed)
{
    auto c = s->client();
    const std::string source = std::string(hello) + "// shared\n";
    const auto r = c.Post("/api/share", json{{"source", source}}.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json b = body_of(r);
    const std::string id = b.at("id"), url = b.at("url");
    EXPECT_EQ(url, "/p/" + id);
    const auto page = c.Get(url);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Security-Policy"), "");
    const auto text = c.Get(url + "/source.cpp");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->body, source);
    // A second share of the same text is a program of its own.
    const auto other = c.Post("/api/share", json{{"source", source}}.dump(), "application/json");
    ASSERT_TRUE(other);
    EXPECT_NE(body_of(other).value("id", id), id);
}

// PNG bytes as a picture, or an empty one.
genv_bmp::picture from_png(const std::string& bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    genv_bmp::picture p;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return p;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return p;
    p.w = static_cast<int>(image.width);
    p.h = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        p.px.push_back(std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    return p;
}

// The picture `source` shows on this machine half a second after it starts: built against
// genv installed for the playground and run headless on a script, as on a desktop.
genv_bmp::picture desktop_picture(const std::string& source)
{
    const fs::path dir = fs::temp_directory_path() / ("genv-desktop-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "main.cpp") << source;
    std::ofstream(dir / "script.txt") << "wait 500\nshot desk.bmp\n";
    const std::string native = env("GENV_PLAYGROUND_NATIVE");
    const std::string cmd = "cd '" + dir.string() + "' && c++ -std=c++17 main.cpp -o program $(PKG_CONFIG_PATH='" +
                            native + "/lib/pkgconfig' pkg-config --cflags --libs genv-script) && " +
                            "SDL_VIDEODRIVER=dummy GENV_SCRIPT=script.txt ./program >/dev/null 2>&1";
    std::system(cmd.c_str());
    genv_bmp::picture p;
    genv_bmp::read_file((dir / "desk.bmp").string(), p);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return p;
}

TEST_F(Playground, ASharedProgramsThumbnailIsItsDesktopPicture)
{
    auto c = s->client();
    const std::string source = read_text(fs::path(SOURCE_DIR) / "examples/01_hello.cpp");
    const std::string id =
        body_of(c.Post("/api/share", json{{"source", source}}.dump(), "application/json")).value("id", "");
    ASSERT_FALSE(id.empty());
    auto r = c.Get("/p/" + id + "/thumbnail.png");
    for (int i = 0; i < 480 && r && r->status == 404; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        r = c.Get("/p/" + id + "/thumbnail.png");
    }
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    const genv_bmp::picture thumb = from_png(r->body), desk = desktop_picture(source);
    ASSERT_GT(desk.w, 0) << "the program did not run on this machine";
    ASSERT_EQ(thumb.w, desk.w);
    ASSERT_EQ(thumb.h, desk.h);
    EXPECT_TRUE(thumb.px == desk.px) << "the thumbnail is not the desktop's picture";
    // A program that shows no window has none, and says why.
    const std::string none =
        body_of(c.Post("/api/share", json{{"source", "int main() {}"}}.dump(), "application/json")).value("id", "");
    EXPECT_EQ(c.Get("/p/" + none + "/thumbnail.png")->status, 404);
}

TEST_F(Playground, RefusesWhatItCannotTakeInPlainWords)
{
    auto c = s->client();
    const struct {
        const char* what;
        std::string path, body;
        int status;
    } cases[] = {
        {"not JSON", "/api/build", "{source:", 400},
        {"no source", "/api/build", R"({"text": "int main() {}"})", 400},
        {"check as text", "/api/build", R"({"source": "int main() {}", "check": "true"})", 400},
        {"check as a number", "/api/build", R"({"source": "int main() {}", "check": 1})", 400},
        {"check as null", "/api/build", R"({"source": "int main() {}", "check": null})", 400},
        {"a source too long for Check", "/api/build",
         json{{"source", std::string(70 * 1024, 'x')}, {"check", true}}.dump(), 413},
        {"a source that is not text", "/api/share", R"({"source": 5})", 400},
        {"a source too long", "/api/build", json{{"source", std::string(70 * 1024, 'x')}}.dump(), 413},
        {"a body too large", "/api/share", std::string(300 * 1024, ' '), 413},
        {"no such share", "/p/AAAAAAAAAAAA/source.cpp", "", 404},
        {"a path that climbs", "/p/../../etc/passwd", "", 404},
        {"no such page", "/run/" + std::string(64, '0') + "/index.js", "", 404},
    };
    for (const auto& k : cases) {
        const auto r = k.body.empty() ? c.Get(k.path) : c.Post(k.path, k.body, "application/json");
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what;
        const json b = body_of(r);
        EXPECT_TRUE(b.is_object() && b.contains("error") && !b["error"].get<std::string>().empty())
            << k.what << ": " << r->body;
    }
}

TEST_F(Playground, HostileProgramsBuildOnlyInTheSandbox)
{
    auto c = s->client();
    const std::string shadow = read_text("/etc/shadow").substr(0, 30);
    for (const auto& e : fs::directory_iterator(fs::path(SOURCE_DIR) / "tests/grade/hostile")) {
        const fs::path main = e.path() / "main.cpp";
        if (!fs::is_regular_file(main)) continue;
        const auto r = build(c, read_text(main));
        ASSERT_TRUE(r) << main;
        EXPECT_EQ(r->status, 200) << main << ": " << r->body;
        if (!shadow.empty()) {
            EXPECT_EQ(r->body.find(shadow), std::string::npos) << main;
        }
    }
}

// --database: the shares live in PostgreSQL, not in the data folder, so a second server with
// a data folder of its own serves them; with a database it cannot reach, the server does not
// start. GENV_TEST_POSTGRES_URL comes from tests/playground/postgres.sh.
TEST(PlaygroundDatabase, SharesKeptInPostgreSQL)
{
    const std::string url = env("GENV_TEST_POSTGRES_URL");
    if (url.empty()) {
        if (env("GENV_TEST_CONFINE") == "required") FAIL() << "no PostgreSQL: GENV_TEST_POSTGRES_URL is not set";
        GTEST_SKIP() << "no PostgreSQL: GENV_TEST_POSTGRES_URL is not set (tests/playground/postgres.sh)";
    }
    const std::string source = std::string(hello) + "// kept in PostgreSQL\n";
    std::string id;
    {
        server one({"--database", url});
        ASSERT_GT(one.port, 0) << "the server did not start on PostgreSQL";
        auto c = one.client();
        const auto r = c.Post("/api/share", json{{"source", source}}.dump(), "application/json");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        id = body_of(r).value("id", "");
    }
    server two({"--database", url});
    ASSERT_GT(two.port, 0);
    auto c = two.client();
    const auto text = c.Get("/p/" + id + "/source.cpp");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->status, 200);
    EXPECT_EQ(text->body, source);

    const std::string elsewhere = url.substr(0, url.find('?')) + "_missing" + url.substr(url.find('?'));
    server none({"--database", elsewhere});
    EXPECT_EQ(none.port, 0) << "started on a database that does not exist";
}

// Limits of their own: each on a server of its own, so that the others are not limited.
TEST(PlaygroundLimits, TooManyBuildsFromOneClient)
{
    server one;
    ASSERT_GT(one.port, 0);
    auto c = one.client();
    // The same program each time: kept after the first, so only the count matters.
    for (int i = 0; i < 40; ++i) {
        const auto r = build(c, "int main() { return 7 }");
        ASSERT_TRUE(r);
        if (r->status == 429) {
            EXPECT_GT(std::atoi(r->get_header_value("Retry-After").c_str()), 0);
            EXPECT_GE(i, 30) << "refused before its time";
            return;
        }
        EXPECT_EQ(r->status, 200);
    }
    ADD_FAILURE() << "40 builds in a row were all taken";
}

TEST(PlaygroundLimits, AFullQueueIsBusy)
{
    server one({"-j", "1", "--queue", "1"});
    ASSERT_GT(one.port, 0);
    // Three different programs at once: one builds, one waits, one is turned away.
    std::vector<std::future<int>> answers;
    for (int i = 0; i < 3; ++i)
        answers.push_back(std::async(std::launch::async, [&one, i] {
            auto c = one.client();
            const auto r = build(c, std::string(hello) + "// " + std::to_string(i) + "\n");
            return r && r->status == 503 && !r->get_header_value("Retry-After").empty() ? 503 : r ? r->status : 0;
        }));
    std::vector<int> got;
    for (auto& a : answers) got.push_back(a.get());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{200, 200, 503}));
}

// Pages of about 1.4 MB each, with 1 MiB for all: a page built makes room by dropping the
// one used longest ago, whose key then builds again, and all of it is served as before.
TEST(PlaygroundLimits, PagesUsedLongestAgoMakeRoom)
{
    server one({"--pages-mib", "1"});
    ASSERT_GT(one.port, 0);
    auto c = one.client();
    const auto run_of = [&c](const std::string& source) {
        const json b = body_of(build(c, source));
        EXPECT_TRUE(b.value("ok", false)) << b.dump();
        return b.value("run", "");
    };
    const auto served = [&c](const std::string& run) {
        const auto r = c.Get(run + "index.wasm");
        return r ? r->status : 0;
    };
    const std::string a = std::string(hello) + "// a\n", b = std::string(hello) + "// b\n";
    const std::string run_a = run_of(a);
    ASSERT_EQ(served(run_a), 200);
    const std::string run_b = run_of(b);
    ASSERT_NE(run_a, run_b);
    EXPECT_EQ(served(run_b), 200);
    EXPECT_EQ(served(run_a), 404) << "the page used longest ago was kept past the bound";
    EXPECT_EQ(run_of(a), run_a);
    EXPECT_EQ(served(run_a), 200);
    EXPECT_EQ(served(run_b), 404);
    const std::string metrics = c.Get("/metrics")->body;
    EXPECT_NE(metrics.find("genv_playground_builds_total{result=\"built\"} 3\n"), std::string::npos) << metrics;
}

TEST(PlaygroundLimits, SlowAndManyClientsAreCutOff)
{
    server one;
    ASSERT_GT(one.port, 0);
    // Connections that send nothing, or a request line and then nothing.
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(one.port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        if (i % 2) {
            const char partial[] = "GET / HTTP/1.1\r\nHost: x\r\n";
            ASSERT_GT(write(fd, partial, sizeof partial - 1), 0);
        }
        idle.push_back(fd);
    }
    // The server still answers a client that asks properly, once the idle ones time out.
    auto c = one.client();
    const auto r = c.Get("/api/examples");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // A slow client's connection is closed: reading it ends.
    char buf[256];
    const ssize_t n = read(idle[1], buf, sizeof buf);
    EXPECT_GE(n, 0);
    for (const int fd : idle) close(fd);
}

}  // namespace

namespace {

// How many lines of `log` tell of a build job, and how many of those of its `attempt`.
int build_lines(const fs::path& log, int attempt = 0)
{
    std::istringstream lines(read_text(log));
    int n = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" build attempt ") != std::string::npos &&
            (attempt == 0 || line.find(" build attempt " + std::to_string(attempt) + " ") != std::string::npos))
            ++n;
    return n;
}

// Waits up to a minute for `log` to tell of a build job; the job's answer may reach its
// client before its line is written.
int await_build_lines(const fs::path& log, int attempt = 0)
{
    for (int i = 0; i < 600 && build_lines(log, attempt) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return build_lines(log, attempt);
}

// A value of /metrics, or -1 when it is not there.
long long metric_value(const server& s, const std::string& series)
{
    auto c = s.client();
    const auto r = c.Get("/metrics");
    const std::string all = r ? r->body : "";
    const std::size_t at = all.find("\n" + series + " ");
    return at == std::string::npos ? -1 : std::atoll(all.c_str() + at + series.size() + 2);
}

pid_t parent_of(pid_t p)
{
    const std::string stat = read_text("/proc/" + std::to_string(p) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream rest(stat.substr(end + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// Whether a process under `pid` runs the toolchain's build.sh: a build in its sandbox.
bool building_under(pid_t pid)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (read_text(e.path() / "cmdline").find("build.sh") == std::string::npos) continue;
        for (pid_t p = std::atoi(name.c_str()); p > 1; p = parent_of(p))
            if (p == pid) return true;
    }
    return false;
}

// Front ends and workers apart, around one store (one data folder, or the PostgreSQL of
// GENV_TEST_PLAYGROUND_DATABASE): one source asked for through two front ends at once is
// built once, by the worker, and both serve its page, their counts adding up to one build.
TEST(PlaygroundWorkers, APageIsBuiltOnceAndServedByEveryFrontEnd)
{
    server one({}, {}, "serve");
    ASSERT_GT(one.port, 0);
    server two({}, one.data, "serve");
    ASSERT_GT(two.port, 0);
    two.keep_data = true;
    server worker({}, one.data, "worker");
    worker.keep_data = true;
    const std::string source = std::string(hello) + "// once " + std::to_string(getpid()) + "\n";
    std::vector<std::future<json>> answers;
    for (const server* s : {&one, &two, &one})
        answers.push_back(std::async(std::launch::async, [s, &source] {
            auto c = s->client();
            return body_of(build(c, source));
        }));
    std::set<std::string> runs;
    for (auto& a : answers) {
        const json b = a.get();
        EXPECT_TRUE(b.value("ok", false)) << b.dump();
        runs.insert(b.value("run", ""));
    }
    ASSERT_EQ(runs.size(), 1u);
    const std::string run = *runs.begin();
    EXPECT_EQ(await_build_lines(worker.log), 1) << read_text(worker.log);
    EXPECT_EQ(metric_value(one, "genv_playground_builds_total{result=\"built\"}") +
                  metric_value(two, "genv_playground_builds_total{result=\"built\"}"),
              1);

    std::string wasm, zip;
    for (const server* s : {&one, &two}) {
        auto c = s->client();
        const auto page = c.Get(run);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("sandbox allow-scripts;", 0), 0u);
        EXPECT_EQ(page->get_header_value("Access-Control-Allow-Origin"), "*");
        const auto w = c.Get(run + "index.wasm"), z = c.Get(run + "page.zip");
        ASSERT_TRUE(w && z);
        EXPECT_EQ(w->get_header_value("Content-Type"), "application/wasm");
        EXPECT_EQ(w->body.substr(0, 4), std::string("\0asm", 4));
        EXPECT_EQ(z->body.substr(0, 4), "PK\x03\x04");
        if (wasm.empty()) {
            wasm = w->body;
            zip = z->body;
        } else {
            EXPECT_TRUE(w->body == wasm) << "two front ends serve two pages";
            EXPECT_TRUE(z->body == zip) << "the zip was made twice, differently";
        }
    }
    // Asked again, it is kept: no build, on either front end.
    auto c = two.client();
    EXPECT_EQ(body_of(build(c, source)).value("run", ""), run);
    EXPECT_EQ(metric_value(two, "genv_playground_builds_total{result=\"cached\"}"), 1);
    EXPECT_EQ(build_lines(worker.log), 1);
    EXPECT_EQ(metric_value(one, "genv_playground_queue_jobs_by_kind{kind=\"build\"}"), 0);
}

// A worker killed while it builds leaves the job, which another takes once the lease has run
// out and finishes, once; the client waiting through it all gets its page, as does one that
// asks for the same source meanwhile.
TEST(PlaygroundWorkers, ABuildOfAKilledWorkerIsFinishedByAnother)
{
    server front({}, {}, "serve");
    ASSERT_GT(front.port, 0);
    auto worker = std::make_unique<server>(std::vector<std::string>{}, front.data, "worker");
    worker->keep_data = true;
    const std::string source = std::string(hello) + "// killed " + std::to_string(getpid()) + "\n";
    const auto ask = [&front, &source] {
        auto c = front.client();
        c.set_read_timeout(300, 0);
        return build(c, source);
    };
    auto first = std::async(std::launch::async, ask);
    bool building = false;
    for (int i = 0; i < 3000 && !building; ++i) {
        building = building_under(worker->pid);
        if (!building) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(building) << "the worker never built";
    worker->stop(SIGKILL);
    worker.reset();
    auto second = std::async(std::launch::async, ask);
    server other({}, front.data, "worker");
    other.keep_data = true;
    const auto r1 = first.get(), r2 = second.get();
    ASSERT_TRUE(r1 && r2);
    ASSERT_EQ(r1->status, 200) << r1->body;
    ASSERT_EQ(r2->status, 200) << r2->body;
    const json b1 = body_of(r1);
    EXPECT_TRUE(b1.value("ok", false)) << r1->body;
    EXPECT_EQ(body_of(r2).value("run", ""), b1.value("run", ""));
    // Taken again by the other worker: its second attempt, and the only build it did.
    EXPECT_EQ(await_build_lines(other.log, 2), 1) << read_text(other.log);
    EXPECT_EQ(build_lines(other.log), 1) << read_text(other.log);
    auto c = front.client();
    EXPECT_EQ(c.Get(b1.value("run", "") + "index.wasm")->status, 200);
}

}  // namespace
