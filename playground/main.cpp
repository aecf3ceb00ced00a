// genv-playground: a server where students write, run and share genv programs in the
// browser. Every build runs in the sandbox; nothing a request sends is trusted.
#include "front.hpp"
#include "grading_jobs.hpp"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <regex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace genv_playground;

namespace {

// Printed to the standard output for --help and to the error stream after a mistake. The defaults
// it names are set elsewhere, in `options` and in main, and have to be changed together with this
// text.
const char usage[] =
    "Usage: genv-playground [serve|worker] --page DIR [--listen ADDR:PORT] [--data DIR]\n"
    "                       [--database URL] [--toolchain DIR] [--examples DIR]... [-j N]\n"
    "                       [--queue N] [--builds-per-minute N] [--pages-mib N]\n"
    "                       [--native PREFIX] [--behind-proxy]\n"
    "\n"
    "Serves the playground: a page where a program is written, built on this server and run\n"
    "in the browser, and shared by a link. Builds are confined by bubblewrap as genv-grade\n"
    "confines a student's build; a worker does not start where they cannot be.\n"
    "\n"
    "With no word first it does everything in one process. `serve` answers HTTP and leaves\n"
    "the queue's jobs (builds, grading, thumbnails) to workers; `worker` takes jobs from the\n"
    "queue and runs them in the sandbox, and needs no --page. Built pages are kept in the\n"
    "database, so any front end serves them. Around one PostgreSQL database any number of\n"
    "each may run, on any machines that reach it.\n"
    "\n"
    "  --page DIR          the page's built files (playground/page/build.sh makes them)\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8080)\n"
    "  --data DIR          where the database is (playground.db) (default: .)\n"
    "  --database URL      PostgreSQL instead of SQLite in DATA/playground.db:\n"
    "                      postgresql://USER@HOST/DATABASE (a password goes in\n"
    "                      ~/.pgpass, not here, where any user of the machine can read it)\n"
    "  --toolchain DIR     genv for the web (playground/toolchain.sh makes it;\n"
    "                      default: DATA/toolchain); front ends and workers need the same\n"
    "  --examples DIR      the .cpp files offered as starting points (more than once)\n"
    "  -j N                jobs at once: builds, grading, thumbnails (default: the cores)\n"
    "  --queue N           builds that may wait besides the -j being built (default: 16\n"
    "                      for each of -j); more are answered 503, to be tried again\n"
    "  --builds-per-minute N  builds one client may ask for in a minute (default 30)\n"
    "  --pages-mib N       what the built pages kept may take together, in MiB (default\n"
    "                      1024); the pages used longest ago make room, and are built\n"
    "                      again when asked for\n"
    "  --native PREFIX     where genv is installed for this machine, with genv-script:\n"
    "                      submissions are graded and thumbnails made with it, as\n"
    "                      genv-grade does (default: beside this program's installation)\n"
    "  --behind-proxy      clients are told apart by the address a proxy in front puts\n"
    "                      last in X-Forwarded-For (only with such a proxy: a client\n"
    "                      could write that header itself)\n";

// Holds the defaults until the command line replaces them. With neither word given both `serve`
// and `work` stay true, and a word clears one of them, so a process always has at least one role.
struct options {
    std::string page, host = "127.0.0.1", data = ".", toolchain, native, database;
    int port = 8080;
    std::vector<std::string> examples;
    // hardware_concurrency may answer 0 when it cannot tell, hence the floor of 1.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    // -1 stands for not given, since 0 is a value of its own: no build may wait.
    int queue = -1;
    unsigned builds_per_minute = 30;
    long long pages_mib = 1024;
    bool behind_proxy = false;
    bool serve = true, work = true;
};

// A program's source, with its folder's own headers (`#include "name"`) put in its place:
// the playground builds one file.
std::string inlined(const fs::path& file)
{
    // A file that cannot be read leaves `text` empty, and so gives an empty program and no error.
    std::string text, out;
    read_file(file.string(), text);
    // The pattern has no slash, so a header from another folder is not matched and its line stays.
    // Headers are put in one level deep: an include inside one is copied as it stands.
    static const std::regex include_re(R"re(^#include "([A-Za-z0-9_.-]+)"\s*$)re");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        std::string header;
        // When the header cannot be read next to the file, the line is kept for the compiler to
        // resolve.
        if (std::regex_match(line, m, include_re) && read_file((file.parent_path() / m[1].str()).string(), header))
            out += header;
        else
            out += line + "\n";
    }
    return out;
}

// The folders keep the order of the command line, and the files are sorted within each folder.
std::vector<example> read_examples(const std::vector<std::string>& dirs)
{
    std::vector<example> out;
    for (const std::string& dir : dirs) {
        std::vector<fs::path> files;
        std::error_code ec;
        // With the error code a folder that cannot be read yields no files, where the plain form
        // would throw and end the start.
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".cpp") files.push_back(e.path());
        // A directory is listed in no set order: without the sort the examples could change places
        // from one machine to the next.
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            example e;
            e.source = inlined(f);
            // A folder's one main.cpp is named for the folder (the demo).
            e.name = f.stem() == "main" ? f.parent_path().filename().string() : f.stem().string();
            // The first comment line says what it is.
            const std::string first = e.source.substr(0, e.source.find('\n'));
            // rfind from position 0 tests how the line begins: "// Bouncing ball" gives "Bouncing
            // ball". Any other first line leaves the name as title.
            e.title = first.rfind("// ", 0) == 0 ? first.substr(3) : e.name;
            out.push_back(std::move(e));
        }
    }
    return out;
}

// Returns the exit status, so that main can leave with it in one statement. Failures of the start
// give 2 as well, and --help gives 0.
int bad_usage(const std::string& why)
{
    std::cerr << "genv-playground: " << why << "\n\n" << usage;
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    // This process may be meant as the sandbox's helper. Tested before the options are read, as
    // the loop below would refuse the flag as unknown.
    if (argc >= 2 && std::strcmp(argv[1], genv_sandbox::helper_flag) == 0)
        return genv_sandbox::sandbox_helper(argc - 2, argv + 2);
    options o;
    int first = 1;
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
        o.work = false;
        first = 2;
    } else if (argc >= 2 && std::strcmp(argv[1], "worker") == 0) {
        o.serve = false;
        first = 2;
    }
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << usage;
            return 0;
        }
        if (a == "--behind-proxy") {
            o.behind_proxy = true;
            continue;
        }
        // The options without a value are dealt with above. What is left needs one, so a last word
        // here is either a known option without its value or not an option at all.
        if (i + 1 >= argc)
            return bad_usage(a == "--page" || a == "--listen" || a == "--data" || a == "--database" ||
                                     a == "--toolchain" || a == "--examples" || a == "-j" || a == "--queue" ||
                                     a == "--builds-per-minute" || a == "--pages-mib" || a == "--native"
                                 ? a + " needs a value"
                                 : "unknown option " + a);
        // Takes the next word whatever it looks like, and moves i past it.
        const std::string v = argv[++i];
        if (a == "--page") {
            o.page = v;
        } else if (a == "--data") {
            o.data = v;
        } else if (a == "--database") {
            // Said back without itself: it may hold a password.
            if (v.rfind("postgresql://", 0) != 0 && v.rfind("postgres://", 0) != 0)
                return bad_usage("--database takes a postgresql:// URL");
            o.database = v;
        } else if (a == "--toolchain") {
            o.toolchain = v;
        } else if (a == "--native") {
            o.native = v;
        } else if (a == "--examples") {
            o.examples.push_back(v);
        } else if (a == "-j") {
            // atoi gives 0 for text that is not a number, and the clamp lifts it to 1. "-j 200"
            // becomes 64.
            o.jobs = static_cast<unsigned>(std::clamp(std::atoi(v.c_str()), 1, 64));
        } else if (a == "--builds-per-minute") {
            o.builds_per_minute = static_cast<unsigned>(std::clamp(std::atoi(v.c_str()), 1, 100000));
        } else if (a == "--pages-mib") {
            // The upper bound also keeps the later shift to bytes in range: 2^30 MiB are 2^50
            // bytes, which fit a long long.
            o.pages_mib = std::clamp(std::atoll(v.c_str()), 1LL, 1LL << 30);
        } else if (a == "--queue") {
            o.queue = std::clamp(std::atoi(v.c_str()), 0, 10000);
        } else if (a == "--listen") {
            // Split at the last colon, so that colons inside the address stay with it.
            const std::size_t colon = v.rfind(':');
            if (colon == std::string::npos) return bad_usage("--listen needs ADDR:PORT");
            o.host = v.substr(0, colon);
            // Port 0 is allowed and asks the system for a free one, which is then named in the
            // line printed at the start.
            o.port = std::atoi(v.c_str() + colon + 1);
            if (o.port < 0 || o.port > 65535) return bad_usage("no such port: " + v.substr(colon + 1));
        } else {
            return bad_usage("unknown option " + a);
        }
    }
    if (o.page.empty() && o.serve) return bad_usage("--page is needed");
    // Filled in after the loop, because the default follows --data, which may come after any other
    // option.
    if (o.toolchain.empty()) o.toolchain = o.data + "/toolchain";
    std::error_code ec;
    if (o.native.empty())
        o.native = (fs::read_symlink("/proc/self/exe", ec).parent_path() / GENV_BIN_TO_PREFIX).string();
    // Done once the defaults are filled in, so that they are made absolute too and no later use
    // depends on the working folder.
    for (std::string* p : {&o.page, &o.data, &o.toolchain, &o.native})
        *p = fs::absolute(*p, ec).lexically_normal().string();

    // Strangers' programs are built and run by workers: never without the sandbox.
    genv_sandbox::sandbox box;
    std::string why;
    // A process that only serves runs no builds, so it may start on a machine without confinement.
    if (o.work && !genv_sandbox::confinement_available(box, why)) {
        std::cerr << "genv-playground: builds cannot be confined here: " << why << ".\n";
        return 2;
    }
    // Front ends key pages by it; workers build with it.
    recipe made_with;
    // Needed in both roles, so a front end without a readable toolchain does not start either.
    if (!read_recipe(o.toolchain, made_with, why)) {
        std::cerr << "genv-playground: " << why << '\n';
        return 2;
    }
    // From MiB to bytes: the default 1024 << 20 is 1073741824, the same as the 1 << 30 that
    // `context` starts with.
    const long long page_bytes = o.pages_mib << 20;
    // The folder has to be there before SQLite can make its file in it. The error code is not
    // read: if the folder is missing, opening the database reports it.
    fs::create_directories(o.data, ec);
    const std::unique_ptr<store> db =
        o.database.empty() ? open_sqlite(o.data + "/playground.db", why) : open_postgres(o.database, why);
    if (!db) {
        // For PostgreSQL the URL is not repeated in the message, as it may hold a password.
        std::cerr << "genv-playground: cannot open the database "
                  << (o.database.empty() ? "in " + o.data : std::string("in PostgreSQL")) << ": " << why << '\n';
        return 2;
    }
    genv_grade::settings grading;
    grading.pc_path = o.native + "/" GENV_LIBDIR "/pkgconfig";
    // Zeroed and filled to one byte less than its size, so the name ends in a zero even when it is
    // cut short.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    builder pages(box, made_with, page_bytes);
    // Host and process number together tell this runner from the others around the same database.
    // It is made in every role, but started only where there is work to do.
    job_runner jobs(*db, grading, pages, o.jobs, std::string(host) + "/" + std::to_string(getpid()));
    // A worker alone works until it is told to stop; a job it leaves is taken again elsewhere.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Must come before jobs.start(): new threads inherit the mask. A worker thread that did not
    // block the signals would take one with its default action, ending the process before sigwait
    // saw it.
    if (!o.serve) pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    if (o.work) {
        // Asked before the start, so that a machine unable to grade takes no job from the queue.
        if (!jobs.ready(why)) {
            std::cerr << "genv-playground: programs cannot be graded here: " << why << '\n';
            return 2;
        }
        jobs.start();
    }
    if (!o.serve) {
        std::cout << "genv-playground: working on the queue" << std::endl;
        int sig = 0;
        sigwait(&stop, &sig);
        // Ends at once, without destructors, so the process does not wait for jobs still running.
        std::_Exit(0);
    }
    // Filled in the order in which `context` declares its members, the rest keeping their
    // defaults. The rate limit is built straight in its place: it holds a mutex and can be neither
    // copied nor moved.
    context c{*db, made_with, o.page, read_examples(o.examples), o.behind_proxy, rate_limit(o.builds_per_minute)};
    // Builds waiting plus builds running. With -j 4 and no --queue that is 16 * 4 + 4 = 68. With
    // --queue 0 it is 4, so that nothing waits beyond what runs.
    c.most_open_builds = (o.queue >= 0 ? o.queue : 16LL * o.jobs) + o.jobs;
    c.most_page_bytes = page_bytes;
    if (o.work) c.jobs = &jobs;

    // Declared after the context, to which its handlers keep references, so it is destroyed first.
    httplib::Server s;
    // Bounds on what one client can hold: a body, and time a slow client may take.
    s.set_payload_max_length(256 * 1024);
    s.set_read_timeout(5, 0);
    s.set_write_timeout(10, 0);
    s.set_keep_alive_max_count(100);
    s.set_keep_alive_timeout(5);
    // A connection holds its thread while it is open, so 32 are served at once and more have to
    // wait. The short keep-alive above frees threads from idle ones. The server takes ownership of
    // the pool.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    s.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // The library calls this for answers the handlers refused, too. Those have their words
        // already, and writing here would replace them.
        if (!res.body.empty()) return;
        const char* why = res.status == 413   ? "the request is too large"
                          : res.status == 404 ? "no such page"
                          : res.status == 400 ? "the request is not understood"
                                              : "the request cannot be answered";
        refuse(res, res.status, why);
    });
    // What went wrong is not told to the client, as an exception's text could name files or
    // queries.
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        refuse(res, 500, "the playground failed on this request");
    });
    // One line a request: no body, no query, no header (keys travel in one).
    s.set_logger([&c](const httplib::Request& req, const httplib::Response& res) {
        // The test keeps the index inside the array: 100 gives 1 and 599 gives 5. The counters are
        // atomic because several threads log at once.
        if (res.status >= 100 && res.status < 600) ++c.answered[res.status / 100];
        std::ostringstream line;
        line << req.remote_addr << ' ' << req.method << ' ' << req.path << ' ' << res.status << '\n';
        // The line is put together first and written in one piece, so that requests ending
        // together do not mix their words.
        std::clog << line.str();
    });
    add_page_routes(s, c);
    add_build_routes(s, c);
    add_share_routes(s, c);
    add_class_routes(s, c);
    add_assignment_routes(s, c);
    add_submission_routes(s, c);
    add_health_routes(s, c);

    // Writing to a connection the client has closed raises SIGPIPE, which would end the whole
    // server. Ignored, it leaves a failed write that concerns one request.
    std::signal(SIGPIPE, SIG_IGN);
    // Binding is kept apart from listening, so that the port the system chose is known, and a
    // taken port is reported, before the line that says it is serving.
    const int port = o.port == 0 ? s.bind_to_any_port(o.host) : (s.bind_to_port(o.host, o.port) ? o.port : -1);
    if (port < 0) {
        std::cerr << "genv-playground: cannot listen on " << o.host << ':' << o.port << '\n';
        return 2;
    }
    std::cout << "genv-playground: serving http://" << o.host << ':' << port << "/ (data in " << o.data << ")"
              << std::endl;
    // Does not return while the server runs, so the objects above that the handlers refer to live
    // as long as they are needed.
    return s.listen_after_bind() ? 0 : 2;
}
