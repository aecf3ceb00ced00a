// genv-grade: builds a class's programs against the scripted-input library, runs each on
// one script, compares the pictures with the model solution's and writes a report.
#include "grade.hpp"
#include "picture.hpp"
#include "sandbox.hpp"
#include "script_protocol.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace genv_grade;
using namespace genv_sandbox;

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
    "output; open it in a browser) and pictures/.\n"
    "\n"
    "Verdicts: pass, wrong-picture, build-error, crash, timeout, script-mismatch (the\n"
    "program ended before the script did, read on after it, or the script could not run\n"
    "on it, say a click outside a smaller window), refused (the folder is a link),\n"
    "grader-error (the grader ran out of memory or open files: grade again).\n"
    "A picture that is no plain BMP file, or much larger than the solution's, is wrong.\n"
    "A student's sources (.cpp, .cc, .hpp, .hh, .h): at most 100 files, 8 MiB together.\n"
    "\n"
    "Student programs are not trusted: each is built and run by bubblewrap in namespaces\n"
    "of its own, with the system read-only, a private folder of bounded size, nothing of\n"
    "yours, no network, no keyrings, no input, a small environment and limits on CPU time,\n"
    "memory, files and processes; its output is kept up to 1 MiB. Folder names are shown\n"
    "with control characters escaped. Run as root, every build and run is done as user\n"
    "65534 (nobody), never as root. This needs Linux with user namespaces and bubblewrap\n"
    "(bwrap).\n"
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
    "      --unconfined          grade where programs cannot be confined, trusting each:\n"
    "                            they run as you and can do all you can (refused as root)\n"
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

// Bounds on what a class may hand in and leave.
const long long max_source_bytes = 4LL << 20;       // one source file
const long long max_sources_bytes = 8LL << 20;      // all of one program's source files together
const std::size_t max_source_files = 100;           // source files of one program
const long long max_program_bytes = 256LL << 20;    // the program a build leaves
const long long max_solution_picture = 64LL << 20;  // a picture the solution writes, in bytes
const long long picture_size_factor = 2;            // a picture's width and height, each, against the solution's
const std::size_t quoted = 80;                      // bytes of a name or line quoted in a message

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

std::string quote(const std::string& s) { return s.size() <= quoted ? s : s.substr(0, quoted) + "..."; }

// The whole of a file of the teacher's; false when it cannot be read to its end.
bool read_text(const std::string& file, std::string& text)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return in && !in.bad();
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
        cmd = genv_script::lower(cmd);
        if ((cmd != genv_script::command::shot && cmd != genv_script::command::save) || !(words >> file)) continue;
        // Pictures are taken only from the program's own folder.
        if (file.find('/') != std::string::npos || file[0] == '.' || file[0] == '-') {
            why = "line " + std::to_string(n) + ": a picture must be a plain file name, not " + quote(file);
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

// How a run ended, in words: for the solution, whose failure stops the grading.
std::string ending(const outcome& o)
{
    namespace st = genv_script::status;
    if (o.killed_late) return "still running at the time limit";
    if (o.signal) return signal_name(o.signal);
    switch (o.exit_code) {
        case st::bad_line:
            return "exit 2: a script line could not be carried out";
        case st::lines_unread:
            return "exit 3: it ended with script lines unread";
        case st::read_after_end:
            return "exit 4: it read on after the script ended";
        case st::timed_out:
            return "exit 5: it neither read input nor ended in time";
        default:
            return "exit " + std::to_string(o.exit_code);
    }
}

// Words split as pkg-config quotes them: a backslash escapes the next character, and
// quotes group; no shell ever sees them.
std::vector<std::string> split_flags(const std::string& text)
{
    std::vector<std::string> words;
    std::string w;
    bool in_word = false;
    char quote_char = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote_char) {
            if (c == quote_char)
                quote_char = 0;
            else if (c == '\\' && quote_char == '"' && i + 1 < text.size())
                w += text[++i];
            else
                w += c;
        } else if (c == '\\' && i + 1 < text.size()) {
            w += text[++i];
            in_word = true;
        } else if (c == '\'' || c == '"') {
            quote_char = c;
            in_word = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (in_word) words.push_back(w);
            w.clear();
            in_word = false;
        } else {
            w += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(w);
    return words;
}

// A command of the teacher's own (pkg-config), run without a shell: its output, or false.
bool command_output(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, std::string& out)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) env_s.push_back(*e);
    env_s.insert(env_s.end(), extra_env.begin(), extra_env.end());
    const std::vector<char*> args = c_strings(argv), envs = c_strings(env_s);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        execvpe(args[0], args.data(), envs.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 && out.size() < (1 << 20))
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class grader {
public:
    explicit grader(const options& o) : opt(o) {}

    int run();

private:
    struct built {
        bool ok = false;
        std::string fault;  // the grader's own trouble, when it could not build at all
        std::string output;
        std::string program;  // the program's bytes
    };

    // Steps of a run, in order; each false with a message on standard error stops it.
    bool check_confinement();
    bool find_compiler();
    bool read_library_flags();
    bool read_script();
    bool make_out_folders();
    void list_class(std::vector<std::string>& names, std::vector<std::string>& left_out);
    bool grade_solution();
    std::vector<result> grade_class(const std::vector<std::string>& names);

    // Steps for each program.
    bool gather_sources(const std::string& dir, std::vector<file_in>& files, std::string& why) const;
    built build(std::vector<file_in> sources) const;
    outcome run_program(const std::string& program, const std::vector<std::string>& take, long long take_bytes) const;
    result grade(const std::string& name, const std::string& dir, const std::string& tag) const;
    void judge_pictures(const outcome& o, const std::string& tag, result& r) const;
    std::vector<std::string> base_env() const;

    options opt;
    sandbox box;
    std::string cxx;
    std::vector<std::string> lib_flags;
    std::vector<std::string> readable;  // the installed library's folders and the compiler's, for the build
    std::string script_text;
    std::vector<std::string> pictures;
    std::vector<genv_bmp::picture> expected;
};

std::vector<std::string> grader::base_env() const
{
    return {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
}

// A student's sources: plain files with a C++ name, read by the grader and copied into the
// sandbox; a name never reaches the compiler as an option.
bool grader::gather_sources(const std::string& dir, std::vector<file_in>& files, std::string& why) const
{
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    if (ec) {
        why = "cannot list " + dir + ": " + ec.message() + "\n";
        return false;
    }
    const auto is_source = [](const std::string& name) {
        const std::string ext = fs::path(name).extension().string();
        return name[0] != '.' && (ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".cc" || ext == ".hh");
    };
    names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string& n) { return !is_source(n); }),
                names.end());
    if (names.size() > max_source_files) {
        why = "too many source files: " + std::to_string(names.size()) + ", where at most " +
              std::to_string(max_source_files) + " are taken\n";
        return false;
    }
    std::sort(names.begin(), names.end());
    bool any_cpp = false;
    long long total = 0;
    for (const std::string& name : names) {
        const std::string ext = fs::path(name).extension().string();
        int error = 0;
        long long size = 0;
        const long long room = std::min(max_source_bytes, max_sources_bytes - total);
        file_out f = read_plain(dir + "/" + name, room, error, size);
        if (f.state == file_out::missing && error == ELOOP) continue;  // a link: the student's own files only
        if (f.state == file_out::not_plain) continue;
        if (f.state == file_out::too_big && size > max_source_bytes) {
            why += printable(quote(name)) + " is too large for a source file (" + std::to_string(size) + " bytes)\n";
            continue;
        }
        if (f.state == file_out::too_big) {
            why += "the source files together are larger than " + std::to_string(max_sources_bytes >> 20) +
                   " MiB, at " + printable(quote(name)) + "\n";
            break;
        }
        total += static_cast<long long>(f.bytes.size());
        if (error != 0) why += "cannot read " + printable(quote(name)) + ": " + std::strerror(error) + "\n";
        if (f.state == file_out::missing) continue;
        files.push_back({name, std::move(f.bytes), false});
        any_cpp = any_cpp || ext == ".cpp" || ext == ".cc";
    }
    if (!any_cpp && why.empty()) why = "no .cpp file in " + dir + "\n";
    return why.empty();
}

grader::built grader::build(std::vector<file_in> sources) const
{
    built b;
    job j;
    j.argv = {cxx, "-std=c++17", "-o", "program"};
    for (const file_in& f : sources) {
        const std::string ext = fs::path(f.name).extension().string();
        // `./` first: a name such as @opts.cpp or -wrapper.cpp is a file, never an option.
        if (ext == ".cpp" || ext == ".cc") j.argv.push_back("./" + f.name);
    }
    j.argv.insert(j.argv.end(), lib_flags.begin(), lib_flags.end());
    j.env = base_env();
    j.files = std::move(sources);
    j.readable = readable;
    j.take = {"program"};
    j.take_bytes = max_program_bytes;
    j.lim.cpu_seconds = 120;
    j.lim.wall_seconds = 180;
    j.lim.memory_bytes = 4LL << 30;
    j.lim.file_bytes = 512LL << 20;
    j.lim.folder_bytes = 768LL << 20;
    j.lim.open_files = 256;
    j.lim.processes = 256;
    outcome o = run_job(box, j);
    b.fault = o.fault;
    b.output = o.output;
    if (o.killed_late) b.output += "\n[the build took too long]\n";
    b.ok = o.started && o.exit_code == 0 && o.taken.size() == 1 && o.taken[0].state == file_out::taken;
    if (b.ok) b.program = std::move(o.taken[0].bytes);
    return b;
}

outcome grader::run_program(const std::string& program, const std::vector<std::string>& take,
                            long long take_bytes) const
{
    job j;
    j.argv = {"./program"};
    j.env = base_env();
    j.env.push_back("SDL_VIDEODRIVER=dummy");
    j.env.push_back("SDL_AUDIODRIVER=dummy");
    j.env.push_back("GENV_SCRIPT=script.txt");
    j.env.push_back("GENV_SCRIPT_TIMEOUT=" + std::to_string(opt.timeout));
    j.files = {{"program", program, true}, {"script.txt", script_text, false}};
    j.take = take;
    j.take_bytes = take_bytes;
    // The script's own limit comes first; these catch a program that gets round it.
    // The wall-clock limit comes before the CPU limit, which a single busy thread can never
    // reach first: the kernel's kill at the CPU limit would read as a crash.
    j.lim.wall_seconds = 2 * opt.timeout + 10;
    j.lim.cpu_seconds = static_cast<int>(j.lim.wall_seconds) + 5;
    j.lim.no_new_processes = true;
    return run_job(box, j);
}

// Each picture the program left, read by the strict reader and compared with the solution's.
void grader::judge_pictures(const outcome& o, const std::string& tag, result& r) const
{
    std::error_code ec;
    const std::string pic_dir = opt.out + "/pictures/" + tag;
    fs::create_directories(pic_dir, ec);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        picture_row row;
        row.name = pictures[i];
        row.expected = "pictures/solution/" + pictures[i];
        const file_out* f = i < o.taken.size() ? &o.taken[i] : nullptr;
        genv_bmp::picture got;
        // Each side within its bound, so that the difference, over the box that holds both
        // pictures, is bounded too: a picture one pixel wide and very tall is refused.
        const int most_w = static_cast<int>(picture_size_factor * expected[i].w);
        const int most_h = static_cast<int>(picture_size_factor * expected[i].h);
        int claimed_w = 0, claimed_h = 0;
        std::string why;
        if (!f || f->state == file_out::missing) {
            row.note = "not written";
        } else if (f->state == file_out::not_plain) {
            row.note = "not a plain file";
        } else if (f->state == file_out::too_big) {
            row.note = "much larger than the solution's picture";
        } else if (genv_bmp::claimed_size(f->bytes, claimed_w, claimed_h) &&
                   (claimed_w > most_w || claimed_h > most_h || claimed_h < -most_h)) {
            row.note = "much larger than the solution's picture (" + std::to_string(claimed_w) + " x " +
                       std::to_string(std::abs(static_cast<long long>(claimed_h))) + ")";
        } else if (!genv_bmp::read(f->bytes, got, &why, static_cast<long long>(most_w) * most_h)) {
            row.note = "not a readable picture (" + why + ")";
        } else {
            // Saved again by the grader: what the page shows is a picture, whatever the file was.
            row.got = "pictures/" + tag + "/" + pictures[i];
            write_report_file(opt.out + "/" + row.got, genv_bmp::encode(got));
            const genv_tools::comparison c = genv_tools::compare(expected[i], got);
            row.matched = c.differing <= opt.tolerance;
            row.note = c.differing == 0 ? "same" : std::to_string(c.differing) + " pixels differ";
            if (c.differing > 0) {
                row.diff = "pictures/" + tag + "/diff-" + pictures[i];
                write_report_file(opt.out + "/" + row.diff, genv_bmp::encode(c.diff));
            }
        }
        r.matched += row.matched;
        r.pictures.push_back(row);
    }
}

result grader::grade(const std::string& name, const std::string& dir, const std::string& tag) const
{
    result r;
    r.student = name;
    r.total = static_cast<int>(pictures.size());
    std::error_code ec;
    // A link would grade someone else's folder, the solution's say.
    if (fs::is_symlink(fs::symlink_status(dir, ec))) {
        r.verdict = verdict::refused;
        r.build_output = "the student's folder is a link, not a folder of their own: refused\n";
        return r;
    }
    std::vector<file_in> sources;
    std::string why;
    if (!gather_sources(dir, sources, why)) {
        r.verdict = verdict::build_error;
        r.build_output = why;
        return r;
    }
    const built b = build(std::move(sources));
    r.build_output = b.output;
    if (!b.fault.empty()) {
        r.verdict = verdict::grader_error;
        r.build_output = "the grader " + b.fault + ": grade this program again\n";
        return r;
    }
    if (!b.ok) {
        r.verdict = verdict::build_error;
        return r;
    }
    // Each picture may be a few times the solution's largest, at 32 bits a pixel.
    long long take_bytes = 0;
    for (const genv_bmp::picture& e : expected)
        take_bytes =
            std::max(take_bytes, genv_bmp::max_file_bytes(picture_size_factor * picture_size_factor * e.w * e.h));
    const outcome o = run_program(b.program, pictures, take_bytes);
    r.run_output = o.output;
    if (!o.fault.empty()) {
        r.verdict = verdict::grader_error;
        r.run_output = "the grader " + o.fault + ": grade this program again\n";
        return r;
    }
    if (o.output_cut) r.run_output += "\n[output cut at 1 MiB]\n";
    r.seconds = o.seconds;
    r.exit = o.signal ? signal_name(o.signal) : o.exit_code >= 0 ? std::to_string(o.exit_code) : "";
    run_end e;
    e.started = o.started;
    e.killed_late = o.killed_late;
    e.exit_code = o.exit_code;
    e.signal = o.signal;
    e.cpu_limit = o.signal == SIGXCPU;
    if (!o.started) r.run_output += "\n[it could not be started]\n";
    judge_pictures(o, tag, r);
    r.verdict = judge(e, r.matched, r.total);
    return r;
}

bool grader::check_confinement()
{
    std::string why;
    box.confined = !opt.unconfined;
    box.scratch = opt.out + "/work";
    if (!confinement_available(box, why)) {
        std::cerr << "genv-grade: cannot confine student programs: " << why << ".\n";
        if (!box.as_root && box.confined)
            std::cerr << "Run with --unconfined to grade anyway, trusting every program.\n";
        return false;
    }
    return true;
}

bool grader::find_compiler()
{
    cxx = find_command(opt.cxx);
    if (cxx.empty()) {
        std::cerr << "genv-grade: no C++ compiler " << opt.cxx << '\n';
        return false;
    }
    // A compiler outside /usr is shown to the builds where it lies: the file alone, never the
    // folder beside it, which may hold anything of the teacher's.
    cxx = fs::absolute(cxx).lexically_normal().string();
    const std::string where = fs::path(cxx).parent_path().string();
    if (where.rfind("/usr/", 0) != 0 && where != "/bin" && where != "/sbin") readable.push_back(cxx);
    return true;
}

// The flags for the scripted-input library, from its pkg-config file.
bool grader::read_library_flags()
{
    std::string flags;
    // pkg-config quotes a space in the folder of a .pc file, but not a quote, which then
    // breaks its own reading of the flags: the folder is given to it quoted already.
    std::string quoted_dir;
    for (const char c : opt.pc_path) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string("/._-+").find(c) == std::string::npos)
            quoted_dir += '\\';
        quoted_dir += c;
    }
    if (!command_output(
            {"pkg-config", "--define-variable=pcfiledir=" + quoted_dir, "--cflags", "--libs", "genv-script"},
            {"PKG_CONFIG_PATH=" + opt.pc_path}, flags)) {
        std::cerr << "genv-grade: cannot find the installed genv-script library in " << opt.pc_path << ":\n"
                  << flags << "Give its pkgconfig folder with --pkg-config-path.\n";
        return false;
    }
    for (std::string w : split_flags(flags)) {
        if (w.rfind("-I", 0) == 0 || w.rfind("-L", 0) == 0) {
            // Each folder is shown to the build on its own, so no path may pass through another.
            const std::string dir = fs::path(w.substr(2)).lexically_normal().string();
            w = w.substr(0, 2) + dir;
            readable.push_back(dir);
        }
        lib_flags.push_back(w);
    }
    // As root the builds run as another user, who must be able to read the library.
    for (const std::string& dir : readable) {
        if (!identity_can_read(box, dir)) {
            std::cerr << "genv-grade: " << dir << " cannot be read by user " << box.uid
                      << ", who builds the programs; install genv where every user can read it\n";
            return false;
        }
    }
    return true;
}

bool grader::read_script()
{
    std::string why;
    if (!read_text(opt.script, script_text)) {
        std::cerr << "genv-grade: cannot read the script " << opt.script << '\n';
        return false;
    }
    if (!script_pictures(script_text, pictures, why)) {
        std::cerr << "genv-grade: " << opt.script << ", " << why << '\n';
        return false;
    }
    return true;
}

bool grader::make_out_folders()
{
    std::error_code ec;
    fs::create_directories(opt.out + "/pictures/solution", ec);
    if (!opt.unconfined) return fs::is_directory(opt.out + "/pictures/solution", ec);
    fs::create_directories(box.scratch, ec);
    return fs::is_directory(box.scratch, ec);
}

// Students: the folders of STUDENTS_DIR, the report's own folder left out. Hidden folders
// are not graded, but said so.
void grader::list_class(std::vector<std::string>& names, std::vector<std::string>& left_out)
{
    std::error_code ec;
    const std::string out_abs = fs::canonical(opt.out, ec).string();
    for (const auto& e : fs::directory_iterator(opt.students, ec)) {
        const std::string name = e.path().filename().string();
        std::error_code ec2;
        const bool link = e.is_symlink(ec2);
        if (!link && !e.is_directory(ec2)) continue;
        if (!link && fs::equivalent(e.path(), out_abs, ec2)) continue;
        if (name[0] == '.') {
            left_out.push_back(name + " (a hidden folder)");
            continue;
        }
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::sort(left_out.begin(), left_out.end());
}

// The solution first: its pictures are what every program is compared with.
bool grader::grade_solution()
{
    std::vector<file_in> sources;
    std::string why;
    if (!gather_sources(opt.solution, sources, why)) {
        std::cerr << "genv-grade: the solution cannot be read:\n" << why;
        return false;
    }
    const built sb = build(std::move(sources));
    if (!sb.ok) {
        std::cerr << "genv-grade: the solution does not build:\n" << sb.output;
        return false;
    }
    const outcome so = run_program(sb.program, pictures, max_solution_picture);
    if (!so.started || so.exit_code != 0) {
        std::cerr << "genv-grade: the solution fails the script (" << ending(so) << "):\n" << quote(so.output);
        if (so.output.size() > quoted) std::cerr << '\n' << so.output.substr(quoted, 4000);
        return false;
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        genv_bmp::picture e;
        const file_out& f = so.taken[i];
        if (f.state != file_out::taken || !genv_bmp::read(f.bytes, e, &why)) {
            std::cerr << "genv-grade: the solution wrote no readable picture " << pictures[i] << '\n';
            return false;
        }
        write_report_file(opt.out + "/pictures/solution/" + pictures[i], genv_bmp::encode(e));
        expected.push_back(e);
    }
    return true;
}

std::vector<result> grader::grade_class(const std::vector<std::string>& names)
{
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
                // Memory running out for one program is that program's row; the class goes on.
                try {
                    results[i] = grade(names[i], opt.students + "/" + names[i], tag + safe_name(names[i]));
                } catch (const std::bad_alloc&) {
                    results[i] = result{};
                    results[i].student = names[i];
                    results[i].total = static_cast<int>(pictures.size());
                    results[i].verdict = verdict::grader_error;
                    results[i].build_output = "the grader ran out of memory: grade this program again\n";
                }
            }
        });
    }
    for (std::thread& w : workers) w.join();
    return results;
}

int grader::run()
{
    if (!check_confinement()) return 2;
    if (!find_compiler() || !read_library_flags() || !read_script()) return 2;
    if (!make_out_folders()) {
        std::cerr << "genv-grade: cannot make " << opt.out << '\n';
        return 2;
    }
    std::vector<std::string> names, left_out;
    list_class(names, left_out);
    if (!grade_solution()) return 1;
    const std::vector<result> results = grade_class(names);

    if (!write_csv(opt.out, results) || !write_html(opt.out, results, script_text, left_out)) {
        std::cerr << "genv-grade: cannot write the report in " << opt.out << '\n';
        return 2;
    }
    int passed = 0;
    for (const result& r : results) {
        passed += r.verdict == verdict::pass;
        std::cout << verdict_name(r.verdict) << '\t' << printable(r.student) << '\n';
    }
    for (const std::string& l : left_out) std::cout << "not graded: " << printable(l) << '\n';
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
    // Started again inside a sandbox, to run one command there.
    if (argc >= 2 && std::strcmp(argv[1], helper_flag) == 0) return sandbox_helper(argc - 2, argv + 2);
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
    if (!fs::is_regular_file(o.script, ec)) return bad_usage("the script " + o.script + " is not a plain file");
    if (!fs::is_directory(o.solution, ec)) return bad_usage("no solution folder " + o.solution);
    if (!fs::is_directory(o.students, ec)) return bad_usage("no students folder " + o.students);
    // Absolute paths: each program runs in a folder of its own.
    for (std::string* p : {&o.script, &o.solution, &o.out, &o.students})
        *p = fs::absolute(*p).lexically_normal().string();
    // The grader's writes to a pipe closed by a program must not end the grader.
    std::signal(SIGPIPE, SIG_IGN);
    return grader(o).run();
}
