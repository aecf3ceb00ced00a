// genv-grade: builds a class's programs against the scripted-input library, runs each on
// one script, compares the pictures with the model solution's and writes a report.
#include "grade.hpp"
#include "picture.hpp"
#include "sandbox.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace genv_grade;

namespace {

const char usage[] =
    "Usage: genv-grade -s SCRIPT -r SOLUTION_DIR -o OUT_DIR [options] STUDENTS_DIR\n"
    "\n"
    "Every folder in STUDENTS_DIR is one student's program: its .cpp files (and headers).\n"
    "Each is built against the installed scripted-input library (genv-script), run headless\n"
    "on SCRIPT, and every picture the script writes (`shot` and `save` lines) is compared\n"
    "with the one the model solution in SOLUTION_DIR writes. Programs are graded in parallel.\n"
    "\n"
    "Written to OUT_DIR: report.csv (student, verdict, exit, pictures_matched,\n"
    "pictures_total, seconds), index.html (the pictures side by side, build errors and\n"
    "output; open it in a browser), pictures/ and work/ (each program's own folder).\n"
    "\n"
    "Verdicts: pass, wrong-picture, build-error, crash, timeout, script-mismatch (the\n"
    "program ended before the script did, read on after it, or the script could not run\n"
    "on it, say a click outside a smaller window).\n"
    "\n"
    "Student programs are not trusted: each is built and run in its own folder, which is\n"
    "all it may write to, with no input, a small environment, no new processes, and\n"
    "limits on CPU time, memory, file size and open files; its output is kept up to\n"
    "1 MiB. This needs Linux with Landlock.\n"
    "\n"
    "Options:\n"
    "  -s, --script SCRIPT       the script every program runs on\n"
    "  -r, --solution DIR        the model solution's .cpp files\n"
    "  -o, --out DIR             where the report goes (made if missing)\n"
    "  -t, --timeout SECONDS     a program that neither reads input nor ends for this long\n"
    "                            is stopped: timeout (default 10); no run may take more\n"
    "                            than twice this plus 10 seconds, in all or of CPU time\n"
    "  -j, --jobs N              programs built and run at once (default: the cores)\n"
    "      --tolerance N         pixels a picture may differ by and still match (default 0)\n"
    "      --cxx COMPILER        the C++ compiler (default: $CXX, or c++)\n"
    "      --pkg-config-path DIR where genv-script.pc lies (default: beside this program's\n"
    "                            installation)\n"
    "      --unconfined          grade on a kernel without Landlock; programs can then\n"
    "                            write anywhere you can\n"
    "  -h, --help                show this text\n"
    "\n"
    "Exit status: 0 when the report is written, 1 when the solution itself fails the script,\n"
    "2 on wrong arguments or when nothing can be graded here.\n";

struct options {
    std::string script, solution, out, students, cxx, pc_path;
    int timeout = 10;
    int jobs = 0;
    long long tolerance = 0;
    bool unconfined = false;
};

int bad_usage(const std::string& why)
{
    std::cerr << "genv-grade: " << why << "\n\n" << usage;
    return 2;
}

bool whole_number(const std::string& s, long long& v)
{
    if (s.empty() ||
        !std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    v = std::stoll(s.substr(0, 12));
    return true;
}

std::string read_text(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The files the script writes, in order; false with `why` for a name outside the folder.
bool script_pictures(const std::string& text, std::vector<std::string>& names, std::string& why)
{
    std::istringstream lines(text);
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        ++n;
        std::istringstream words(line);
        std::string cmd, file;
        if (!(words >> cmd)) continue;
        std::transform(cmd.begin(), cmd.end(), cmd.begin(), [](unsigned char c) { return std::tolower(c); });
        if ((cmd != "shot" && cmd != "save") || !(words >> file)) continue;
        // Pictures are taken only from the program's own folder.
        if (file.find('/') != std::string::npos || file == "." || file == ".." || file[0] == '.') {
            why = "line " + std::to_string(n) + ": a picture must be a plain file name, not " + file;
            return false;
        }
        if (std::find(names.begin(), names.end(), file) == names.end()) names.push_back(file);
    }
    return true;
}

// A folder's name made safe for a file name in the report.
std::string safe_name(const std::string& s)
{
    std::string out;
    for (const char c : s) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return out.substr(0, 40);
}

std::string signal_name(int sig)
{
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGFPE:
            return "SIGFPE";
        case SIGKILL:
            return "SIGKILL";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGXCPU:
            return "SIGXCPU";
        case SIGXFSZ:
            return "SIGXFSZ";
        case SIGPIPE:
            return "SIGPIPE";
        case SIGTERM:
            return "SIGTERM";
        case SIGSYS:
            return "SIGSYS";
        default:
            return "signal " + std::to_string(sig);
    }
}

// A picture the program left in its own folder: a plain file there, no link, not too big.
bool take_picture(const std::string& dir, const std::string& name, std::string& bytes)
{
    const int fd = open((dir + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool plain = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (256 << 20);
    bytes.clear();
    if (plain) {
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return plain;
}

class grader {
public:
    explicit grader(const options& o) : opt(o) {}

    int run();

private:
    struct built {
        bool ok = false;
        std::string output;
    };

    built build(const std::string& sources, const std::string& dir);
    outcome run_program(const std::string& dir);
    result grade(const std::string& name, const std::string& sources, const std::string& tag);
    std::vector<std::string> base_env(const std::string& dir) const;

    options opt;
    bool confine = true;
    std::string cxx;
    std::vector<std::string> lib_flags;
    std::vector<std::string> readable;  // the installed library's folders, for the compiler
    std::string script_text;
    std::vector<std::string> pictures;
    std::vector<genv_tools::picture> expected;
    std::mutex picture_lock;  // SDL's picture calls are not known to be thread-safe
};

std::vector<std::string> grader::base_env(const std::string& dir) const
{
    return {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + dir, "TMPDIR=" + dir, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
}

grader::built grader::build(const std::string& sources, const std::string& dir)
{
    built b;
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sources, ec)) {
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file(ec) || e.is_symlink(ec) || name[0] == '.') continue;
        if (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".cc" && ext != ".hh") continue;
        // Copied into the program's own folder: the compiler sees nothing else of the class.
        fs::copy_file(e.path(), fs::path(dir) / name, fs::copy_options::overwrite_existing, ec);
        if (ext == ".cpp" || ext == ".cc") files.push_back(name);
    }
    if (files.empty()) {
        b.output = "no .cpp file in " + sources + "\n";
        return b;
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> argv = {cxx, "-std=c++17", "-o", "program"};
    argv.insert(argv.end(), files.begin(), files.end());
    argv.insert(argv.end(), lib_flags.begin(), lib_flags.end());
    limits lim;
    lim.cpu_seconds = 120;
    lim.wall_seconds = 180;
    lim.memory_bytes = 4LL << 30;
    lim.file_bytes = 512LL << 20;
    lim.open_files = 256;
    lim.processes = 256;
    const outcome o = run_confined(argv, base_env(dir), dir, readable, lim, confine);
    b.output = o.output;
    if (o.killed_late) b.output += "\n[the build took too long]\n";
    b.ok = o.started && o.exit_code == 0 && access((dir + "/program").c_str(), X_OK) == 0;
    return b;
}

outcome grader::run_program(const std::string& dir)
{
    std::ofstream(dir + "/script.txt", std::ios::trunc) << script_text;
    std::vector<std::string> env = base_env(dir);
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("GENV_SCRIPT=" + dir + "/script.txt");
    env.push_back("GENV_SCRIPT_TIMEOUT=" + std::to_string(opt.timeout));
    limits lim;
    // The script's own limit comes first; these catch a program that gets round it.
    // The wall-clock limit comes before the CPU limit, which a single busy thread can never
    // reach first: the kernel's kill at the CPU limit would read as a crash.
    lim.wall_seconds = 2 * opt.timeout + 10;
    lim.cpu_seconds = lim.wall_seconds + 5;
    lim.no_new_processes = true;
    return run_confined({dir + "/program"}, env, dir, {}, lim, confine);
}

result grader::grade(const std::string& name, const std::string& sources, const std::string& tag)
{
    result r;
    r.student = name;
    r.total = static_cast<int>(pictures.size());
    const std::string dir = opt.out + "/work/" + tag;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    chmod(dir.c_str(), 0700);

    const built b = build(sources, dir);
    r.build_output = b.output;
    if (!b.ok) {
        r.verdict = "build-error";
        return r;
    }
    const outcome o = run_program(dir);
    r.run_output = o.output;
    if (o.output_cut) r.run_output += "\n[output cut at 1 MiB]\n";
    r.seconds = o.seconds;
    r.exit = o.signal ? signal_name(o.signal) : o.exit_code >= 0 ? std::to_string(o.exit_code) : "";
    if (o.killed_late || o.exit_code == 5 || o.signal == SIGXCPU) {
        r.verdict = "timeout";
    } else if (o.exit_code == 2 || o.exit_code == 3 || o.exit_code == 4) {
        r.verdict = "script-mismatch";
    } else if (o.exit_code != 0) {
        r.verdict = "crash";
    }

    const std::string pic_dir = opt.out + "/pictures/" + tag;
    fs::create_directories(pic_dir, ec);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        picture_row row;
        row.name = pictures[i];
        row.expected = "pictures/solution/" + pictures[i];
        std::string bytes;
        genv_tools::picture got;
        std::lock_guard<std::mutex> hold(picture_lock);
        if (!take_picture(dir, pictures[i], bytes)) {
            row.note = "not written";
        } else if (!genv_tools::load_bmp_bytes(bytes, got)) {
            row.note = "not a BMP picture";
        } else {
            // Saved again by the grader: what the page shows is a picture, whatever the file was.
            row.got = "pictures/" + tag + "/" + pictures[i];
            genv_tools::save_bmp(opt.out + "/" + row.got, got);
            const genv_tools::comparison c = genv_tools::compare(expected[i], got);
            row.matched = c.differing <= opt.tolerance;
            row.note = c.differing == 0 ? "same" : std::to_string(c.differing) + " pixels differ";
            if (c.differing > 0) {
                row.diff = "pictures/" + tag + "/diff-" + pictures[i];
                genv_tools::save_bmp(opt.out + "/" + row.diff, c.diff);
            }
        }
        r.matched += row.matched;
        r.pictures.push_back(row);
    }
    if (r.verdict.empty()) r.verdict = r.matched == r.total ? "pass" : "wrong-picture";
    return r;
}

int grader::run()
{
    std::error_code ec;
    std::string why;
    if (!opt.unconfined && !confinement_available(why)) {
        std::cerr << "genv-grade: cannot confine student programs: " << why
                  << ".\nRun with --unconfined to grade anyway, trusting every program.\n";
        return 2;
    }
    confine = !opt.unconfined;
    cxx = find_command(opt.cxx);
    if (cxx.empty()) {
        std::cerr << "genv-grade: no C++ compiler " << opt.cxx << '\n';
        return 2;
    }
    // The flags for the scripted-input library, from its pkg-config file.
    const std::string pc_cmd = "PKG_CONFIG_PATH='" + opt.pc_path + "' pkg-config --cflags --libs genv-script 2>&1";
    FILE* p = popen(pc_cmd.c_str(), "r");
    std::string flags;
    if (p) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) flags += buf;
    }
    if (!p || pclose(p) != 0) {
        std::cerr << "genv-grade: cannot find the installed genv-script library in " << opt.pc_path << ":\n"
                  << flags << "Give its pkgconfig folder with --pkg-config-path.\n";
        return 2;
    }
    std::istringstream words(flags);
    for (std::string w; words >> w;) {
        lib_flags.push_back(w);
        if (w.rfind("-I", 0) == 0 || w.rfind("-L", 0) == 0) readable.push_back(w.substr(2));
    }

    script_text = read_text(opt.script);
    if (!script_pictures(script_text, pictures, why)) {
        std::cerr << "genv-grade: " << opt.script << ", " << why << '\n';
        return 2;
    }
    fs::create_directories(opt.out + "/work", ec);
    fs::create_directories(opt.out + "/pictures/solution", ec);
    if (!fs::is_directory(opt.out + "/work")) {
        std::cerr << "genv-grade: cannot make " << opt.out << '\n';
        return 2;
    }
    const std::string out_abs = fs::canonical(opt.out).string();

    // Students: the folders of STUDENTS_DIR, the report's own folder left out.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(opt.students, ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_directory(ec) || name[0] == '.') continue;
        if (fs::equivalent(e.path(), out_abs, ec)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());

    // The solution first: its pictures are what every program is compared with.
    const std::string sol_dir = opt.out + "/work/solution";
    fs::remove_all(sol_dir, ec);
    fs::create_directories(sol_dir, ec);
    const built sb = build(opt.solution, sol_dir);
    if (!sb.ok) {
        std::cerr << "genv-grade: the solution does not build:\n" << sb.output;
        return 1;
    }
    const outcome so = run_program(sol_dir);
    if (so.exit_code != 0) {
        std::cerr << "genv-grade: the solution fails the script ("
                  << (so.signal ? signal_name(so.signal) : "exit " + std::to_string(so.exit_code)) << "):\n"
                  << so.output;
        return 1;
    }
    for (const std::string& pic : pictures) {
        std::string bytes;
        genv_tools::picture e;
        if (!take_picture(sol_dir, pic, bytes) || !genv_tools::load_bmp_bytes(bytes, e)) {
            std::cerr << "genv-grade: the solution wrote no picture " << pic << '\n';
            return 1;
        }
        genv_tools::save_bmp(opt.out + "/pictures/solution/" + pic, e);
        expected.push_back(e);
    }

    std::vector<result> results(names.size());
    std::atomic<std::size_t> next{0};
    const unsigned jobs =
        opt.jobs > 0 ? static_cast<unsigned>(opt.jobs) : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < std::min<std::size_t>(jobs, names.size()); ++j) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < names.size();) {
                char tag[32];
                std::snprintf(tag, sizeof tag, "%03zu-", i + 1);
                results[i] = grade(names[i], opt.students + "/" + names[i], tag + safe_name(names[i]));
            }
        });
    }
    for (std::thread& w : workers) w.join();

    if (!write_csv(opt.out, results) || !write_html(opt.out, results, script_text)) {
        std::cerr << "genv-grade: cannot write the report in " << opt.out << '\n';
        return 2;
    }
    int passed = 0;
    for (const result& r : results) {
        passed += r.verdict == "pass";
        std::cout << r.verdict << '\t' << r.student << '\n';
    }
    std::cout << passed << " of " << results.size() << " pass; report: " << opt.out << "/index.html\n";
    return 0;
}

// Where genv-script.pc lies when this program runs from its installed place.
std::string installed_pc_path()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    return (exe.parent_path() / GENV_BIN_TO_PREFIX / GENV_LIBDIR / "pkgconfig").lexically_normal().string();
}

}  // namespace

int main(int argc, char* argv[])
{
    options o;
    const char* env_cxx = std::getenv("CXX");
    o.cxx = env_cxx && *env_cxx ? env_cxx : "c++";
    o.pc_path = installed_pc_path();
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << usage;
            return 0;
        }
        if (a == "--unconfined") {
            o.unconfined = true;
            continue;
        }
        const bool takes = a == "-s" || a == "--script" || a == "-r" || a == "--solution" || a == "-o" ||
                           a == "--out" || a == "-t" || a == "--timeout" || a == "-j" || a == "--jobs" ||
                           a == "--tolerance" || a == "--cxx" || a == "--pkg-config-path";
        if (!takes) {
            if (!a.empty() && a[0] == '-') return bad_usage("unknown option " + a);
            rest.push_back(a);
            continue;
        }
        if (i + 1 >= argc) return bad_usage(a + " needs a value");
        const std::string v = argv[++i];
        long long n = 0;
        if (a == "-s" || a == "--script")
            o.script = v;
        else if (a == "-r" || a == "--solution")
            o.solution = v;
        else if (a == "-o" || a == "--out")
            o.out = v;
        else if (a == "--cxx")
            o.cxx = v;
        else if (a == "--pkg-config-path")
            o.pc_path = v;
        else if (!whole_number(v, n))
            return bad_usage(a + " needs a whole number");
        else if (a == "-t" || a == "--timeout")
            o.timeout = static_cast<int>(std::max(1LL, std::min(n, 3600LL)));
        else if (a == "-j" || a == "--jobs")
            o.jobs = static_cast<int>(std::min(n, 256LL));
        else
            o.tolerance = n;
    }
    if (o.script.empty() || o.solution.empty() || o.out.empty()) return bad_usage("-s, -r and -o are needed");
    if (rest.size() != 1) return bad_usage("one STUDENTS_DIR is needed");
    o.students = rest[0];
    std::error_code ec;
    if (!fs::is_regular_file(o.script, ec)) return bad_usage("cannot read the script " + o.script);
    if (!fs::is_directory(o.solution, ec)) return bad_usage("no solution folder " + o.solution);
    if (!fs::is_directory(o.students, ec)) return bad_usage("no students folder " + o.students);
    // Absolute paths: each program runs in a folder of its own.
    for (std::string* p : {&o.script, &o.solution, &o.out, &o.students})
        *p = fs::absolute(*p).lexically_normal().string();
    // The grader's writes to a pipe closed by a program must not end the grader.
    std::signal(SIGPIPE, SIG_IGN);
    return grader(o).run();
}
