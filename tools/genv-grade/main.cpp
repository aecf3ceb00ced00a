// genv-grade: builds a class's programs against the scripted-input library, runs each on
// one script or several, compares the pictures with the model solution's and writes a
// report. The grading itself is the grading library's (grading/).
#include "grade.hpp"
#include "grading.hpp"
#include "sandbox.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace genv_grade;

namespace {

// Grades a class from start to finish: main turns the command line into options, and run_of_grader
// takes one grader through the steps. Their order matters: scripts are read first because their
// number decides the picture paths, the output folders come next, and the solution is graded
// before worker threads share out the students. Setup failures end the run with a nonzero status,
// whereas running out of memory on one program becomes that student's row.
const char usage[] =
    "Usage: genv-grade -s SCRIPT [-s SCRIPT...] -r SOLUTION_DIR -o OUT_DIR [options] STUDENTS_DIR\n"
    "\n"
    "Every folder in STUDENTS_DIR is one student's program: its .cpp files (and headers).\n"
    "Each is built against the installed scripted-input library (genv-script), run headless\n"
    "on each SCRIPT, and every picture a script writes (`shot` and `save` lines) is compared\n"
    "with the one the model solution in SOLUTION_DIR writes. Programs are graded in parallel.\n"
    "A program's verdict is the worst of its runs.\n"
    "\n"
    "Written to OUT_DIR: report.csv (student, verdict, exit, pictures_matched,\n"
    "pictures_total, seconds), index.html (the class view: failures first, with the\n"
    "compiler's messages, the script line where a run stopped, the output, and the pictures\n"
    "that differ beside the expected ones; open it in a browser, no server needed) and\n"
    "pictures/. With several scripts, pictures are named by script and picture.\n"
    "\n"
    "Verdicts: pass, wrong-picture, build-error, crash, timeout, script-mismatch (the\n"
    "program ended before the script did, read on after it, or the script could not run\n"
    "on it, say a click outside a smaller window), refused (the folder is a link),\n"
    "grader-error (the grader ran out of memory or open files: grade again).\n"
    "A picture that is no plain BMP file, or much larger than the solution's, is wrong.\n"
    "A student's sources (.cpp, .cc, .hpp, .hh, .h): at most 100 files, 8 MiB together.\n"
    "Builds show warnings (-Wall); a warning never fails a build.\n"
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
    "  -s, --script SCRIPT       a script every program runs on; give it again for more\n"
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
    "Exit status: 0 when the report is written, 1 when the solution itself fails a script,\n"
    "2 on wrong arguments or when nothing can be graded here.\n";

// A jobs value of 0 means one thread for each core the hardware reports. main makes the solution,
// output, students and script paths absolute before run_of_grader copies this.
struct options {
    std::vector<std::string> scripts;
    std::string solution, out, students, cxx, pc_path;
    int timeout = 10;
    int jobs = 0;
    long long tolerance = 0;
    bool unconfined = false;
};

// Gives the reason ahead of the long usage text and returns 2, which main hands on as the exit
// status.
int bad_usage(const std::string& why)
{
    std::cerr << "genv-grade: " << why << "\n\n" << usage;
    return 2;
}

// Accepts digits only, so "-5", "1.5" and " 7" all fail and leave v as it was.
bool whole_number(const std::string& s, long long& v)
{
    // all_of is true for an empty string, so that case is tested separately; without it stoll
    // would throw.
    if (s.empty() ||
        !std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    // At most 12 digits are converted, giving 999999999999 at the highest. That fits a long long,
    // so stoll cannot throw for range.
    v = std::stoll(s.substr(0, 12));
    return true;
}

// The whole of a file of the teacher's; false when it cannot be read to its end.
bool read_text(const std::string& file, std::string& text)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    // An empty file sets the fail bit on s, not on in, so it still counts as read. A file that
    // could not be opened leaves in failed.
    return in && !in.bad();
}

// A folder's name made safe for a file name in the report.
std::string safe_name(const std::string& s)
{
    std::string out;
    // Works byte by byte: "Ann B." becomes "Ann_B_", and a character of several bytes outside
    // ASCII becomes several underscores.
    for (const char c : s) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    // Different names can end up alike after the replacement and this cut, so callers put a number
    // in front to keep paths apart.
    return out.substr(0, 40);
}

// Holds the state of one grading run. The worker threads of grade_class use g and scripts at the
// same time without a lock here, so scripts must not change once they have started.
class run_of_grader {
public:
    explicit run_of_grader(const options& o) : opt(o) {}

    int run();

private:
    bool read_scripts();
    bool make_out_folders();
    void list_class(std::vector<std::string>& names, std::vector<std::string>& left_out);
    bool grade_solution();
    std::vector<report_row> grade_class(const std::vector<std::string>& names);
    // A picture row's folder under pictures/: the script's own when there are several.
    std::string picture_path(const std::string& folder, std::size_t script, const std::string& name) const;
    std::size_t script_index(const std::string& name) const;
    report_row keep_pictures(const std::string& student, result r, const std::string& tag) const;

    options opt;
    grader g;
    // In command line order. The position of a script here, plus one, is the number used in its
    // picture folder.
    std::vector<script> scripts;
};

bool run_of_grader::read_scripts()
{
    for (const std::string& file : opt.scripts) {
        script s;
        // Only the last part of the path is kept, so a/test.txt and b/test.txt would both be
        // called test.txt.
        s.name = fs::path(file).filename().string();
        std::string why;
        if (!read_text(file, s.text)) {
            std::cerr << "genv-grade: cannot read the script " << file << '\n';
            return false;
        }
        if (!check_script(s, why)) {
            std::cerr << "genv-grade: " << file << ", " << why << '\n';
            return false;
        }
        // Results refer to their script by name and script_index returns the first match, so a
        // second script of the same name would have its pictures filed under the first.
        for (const script& t : scripts) {
            if (t.name == s.name) {
                std::cerr << "genv-grade: two scripts are named " << printable(s.name)
                          << ": the report tells them apart by name\n";
                return false;
            }
        }
        scripts.push_back(std::move(s));
    }
    return true;
}

bool run_of_grader::make_out_folders()
{
    std::error_code ec;
    fs::create_directories(opt.out + "/pictures/solution", ec);
    // With a single script the loop does nothing, because picture_path then adds no folder for the
    // script.
    for (std::size_t k = 0; scripts.size() > 1 && k < scripts.size(); ++k)
        fs::create_directories(opt.out + "/" + picture_path("solution", k, ""), ec);
    // Each call overwrites ec, so success is judged by whether the folder is there. Folders left
    // by an earlier run are therefore fine.
    return fs::is_directory(opt.out + "/pictures/solution", ec);
}

// Builds a path relative to the output folder, used both for writing files and for the links in
// the report. An empty name gives the folder itself, which is how make_out_folders uses it.
std::string run_of_grader::picture_path(const std::string& folder, std::size_t k, const std::string& name) const
{
    if (scripts.size() == 1) return "pictures/" + folder + "/" + name;
    // The number keeps scripts apart when safe_name makes them equal: "a.txt" and "a_txt" become
    // 1-a_txt and 2-a_txt.
    return "pictures/" + folder + "/" + std::to_string(k + 1) + "-" + safe_name(scripts[k].name) + "/" + name;
}

std::size_t run_of_grader::script_index(const std::string& name) const
{
    for (std::size_t k = 0; k < scripts.size(); ++k)
        if (scripts[k].name == name) return k;
    // A name that matches no script falls back to the first, so the result is a valid index as
    // long as one script was read.
    return 0;
}

// Students: the folders of STUDENTS_DIR, the report's own folder left out. Hidden folders
// are not graded, but said so.
void run_of_grader::list_class(std::vector<std::string>& names, std::vector<std::string>& left_out)
{
    std::error_code ec;
    // canonical needs an existing path, so make_out_folders has to run before this.
    const std::string out_abs = fs::canonical(opt.out, ec).string();
    // If the students folder cannot be opened, the iterator starts at its end and both lists stay
    // empty.
    for (const auto& e : fs::directory_iterator(opt.students, ec)) {
        const std::string name = e.path().filename().string();
        std::error_code ec2;
        const bool link = e.is_symlink(ec2);
        // Links are let through whatever they point to, so that they get a row in the report
        // instead of vanishing from the class. Plain files are skipped.
        if (!link && !e.is_directory(ec2)) continue;
        // The output folder may lie inside STUDENTS_DIR. Comparing the folders themselves rather
        // than their spelling recognises it under another path too.
        if (!link && fs::equivalent(e.path(), out_abs, ec2)) continue;
        if (name[0] == '.') {
            left_out.push_back(name + " (a hidden folder)");
            continue;
        }
        names.push_back(name);
    }
    // Directory order is unspecified. Sorting makes the row order and the numbers in the picture
    // folders repeatable for the same class.
    std::sort(names.begin(), names.end());
    std::sort(left_out.begin(), left_out.end());
}

// The solution first: its pictures are what every program is compared with.
bool run_of_grader::grade_solution()
{
    std::vector<source_file> files;
    std::string why;
    if (!read_sources(opt.solution, files, why)) {
        std::cerr << "genv-grade: the solution cannot be read:\n" << why;
        return false;
    }
    // Hands over the scripts as well, so they must already have been read and checked.
    if (!g.set_solution(files, scripts, why)) {
        std::cerr << "genv-grade: " << why << '\n';
        return false;
    }
    // Written once here; every student's row links to these same files as the expected pictures.
    for (const picture_row& p : g.solution_pictures())
        write_report_file(opt.out + "/" + picture_path("solution", script_index(p.script), p.name), p.expected);
    return true;
}

// The pictures of a result written under pictures/, and its bytes let go: the class's
// pictures are never all in memory at once.
report_row run_of_grader::keep_pictures(const std::string& student, result r, const std::string& tag) const
{
    report_row row;
    row.student = student;
    std::error_code ec;
    // r is the function's own copy, so its pictures can be emptied in place before it is moved
    // into the row.
    for (picture_row& p : r.pictures) {
        const std::size_t k = script_index(p.script);
        picture_links l;
        l.expected = picture_path("solution", k, p.name);
        // A picture the program did not produce has no bytes; its link stays empty and no file is
        // written.
        if (!p.got.empty()) {
            l.got = picture_path(tag, k, p.name);
            // make_out_folders prepares only the solution's folders. A student's folder is made
            // when there is a first picture to put in it.
            fs::create_directories(opt.out + "/" + fs::path(l.got).parent_path().string(), ec);
            write_report_file(opt.out + "/" + l.got, p.got);
        }
        if (!p.diff.empty()) {
            l.diff = picture_path(tag, k, "diff-" + p.name);
            write_report_file(opt.out + "/" + l.diff, p.diff);
        }
        p.expected.clear();
        p.got.clear();
        p.diff.clear();
        // Added for every picture, with or without files, so links[i] belongs to pictures[i].
        row.links.push_back(l);
    }
    row.result = std::move(r);
    return row;
}

std::vector<report_row> run_of_grader::grade_class(const std::vector<std::string>& names)
{
    // Sized before any thread starts. Each worker then writes only to its own elements and the
    // vector never reallocates, so the rows need no lock.
    std::vector<report_row> rows(names.size());
    std::atomic<std::size_t> next{0};
    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of one
    // thread.
    const unsigned jobs =
        opt.jobs > 0 ? static_cast<unsigned>(opt.jobs) : std::max(1u, std::thread::hardware_concurrency());
    const int total = static_cast<int>(g.solution_pictures().size());
    std::vector<std::thread> workers;
    // No more threads than students: 3 students with 8 jobs start 3 threads, and an empty class
    // starts none.
    for (unsigned j = 0; j < std::min<std::size_t>(jobs, names.size()); ++j) {
        // The threads capture this function's locals by reference, so they must all be joined
        // before it returns.
        workers.emplace_back([&] {
            // The atomic increment gives each index to exactly one worker. A worker that finishes
            // early takes the next student, so slow programs do not hold up a fixed share of the
            // class.
            for (std::size_t i; (i = next++) < names.size();) {
                char tag[32];
                // The tag starts with the student's place in the list, such as "001-", so two
                // names that safe_name makes equal still get separate folders.
                std::snprintf(tag, sizeof tag, "%03zu-", i + 1);
                // Memory running out for one program is that program's row; the class goes on.
                try {
                    rows[i] = keep_pictures(names[i], g.grade_folder(opt.students + "/" + names[i]),
                                            tag + safe_name(names[i]));
                } catch (const std::bad_alloc&) {
                    // The row is reset and filled in by hand, with the total taken from the
                    // solution, so the report still shows how many pictures were due.
                    rows[i] = report_row{};
                    rows[i].student = names[i];
                    rows[i].result.total = total;
                    rows[i].result.verdict = verdict::grader_error;
                    rows[i].result.build_output = "the grader ran out of memory: grade this program again\n";
                }
            }
        });
    }
    for (std::thread& w : workers) w.join();
    return rows;
}

int run_of_grader::run()
{
    settings s;
    s.cxx = opt.cxx;
    s.pc_path = opt.pc_path;
    s.unconfined = opt.unconfined;
    s.scratch = opt.out + "/work";
    s.timeout = opt.timeout;
    s.tolerance = opt.tolerance;
    std::string why;
    // Opened first, so a setup that cannot grade at all is reported before scripts are read or
    // picture folders made.
    if (!g.open(s, why)) {
        std::cerr << "genv-grade: " << why << '\n';
        return 2;
    }
    if (!read_scripts()) return 2;
    if (!make_out_folders()) {
        std::cerr << "genv-grade: cannot make " << opt.out << '\n';
        return 2;
    }
    std::vector<std::string> names, left_out;
    // The class is listed before the solution is graded, but no student program is built or run
    // until the solution has passed.
    list_class(names, left_out);
    // Status 1 is kept for the solution, to tell its failure from wrong arguments or an unusable
    // setup, which give 2.
    if (!grade_solution()) return 1;

    class_report report;
    report.scripts = scripts;
    for (const std::string& l : left_out) report.notes.push_back("Not graded: " + l);
    report.rows = grade_class(names);
    // If the CSV cannot be written, the HTML page is not attempted.
    if (!write_csv(opt.out, report.rows) || !write_html(opt.out, report)) {
        std::cerr << "genv-grade: cannot write the report in " << opt.out << '\n';
        return 2;
    }
    int passed = 0;
    for (const report_row& r : report.rows) {
        // The comparison adds 1 for a pass and 0 for any other verdict.
        passed += r.result.verdict == verdict::pass;
        std::cout << verdict_name(r.result.verdict) << '\t' << printable(r.student) << '\n';
    }
    for (const std::string& l : left_out) std::cout << "not graded: " << printable(l) << '\n';
    std::cout << passed << " of " << report.rows.size() << " pass; report: " << opt.out << "/index.html\n";
    // Failing students do not change the status: 0 means only that the report was written.
    return 0;
}

}  // namespace

// The helper check comes before option parsing, because the arguments after the flag belong to the
// command being run and not to the grader.
int main(int argc, char* argv[])
{
    // Started again inside a sandbox, to run one command there.
    if (argc >= 2 && std::strcmp(argv[1], genv_sandbox::helper_flag) == 0)
        return genv_sandbox::sandbox_helper(argc - 2, argv + 2);
    options o;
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
        // Options that take a value are recognised first, so the missing value check below is
        // written once for all of them.
        const bool takes = a == "-s" || a == "--script" || a == "-r" || a == "--solution" || a == "-o" ||
                           a == "--out" || a == "-t" || a == "--timeout" || a == "-j" || a == "--jobs" ||
                           a == "--tolerance" || a == "--cxx" || a == "--pkg-config-path";
        if (!takes) {
            // An empty argument is let through to rest, and the test for emptiness comes before
            // the first character is looked at.
            if (!a.empty() && a[0] == '-') return bad_usage("unknown option " + a);
            rest.push_back(a);
            continue;
        }
        if (i + 1 >= argc) return bad_usage(a + " needs a value");
        const std::string v = argv[++i];
        // Set by whole_number once the text options have been ruled out, so the branches after it
        // can rely on a number. A timeout is held between 1 and 3600 seconds: 0 becomes 1 and 7200
        // becomes 3600. Jobs stop at 256, and 0 keeps its automatic meaning.
        long long n = 0;
        if (a == "-s" || a == "--script")
            o.scripts.push_back(v);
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
    // The compiler and the pkg-config path may stay empty; they are passed on as they are.
    if (o.scripts.empty() || o.solution.empty() || o.out.empty()) return bad_usage("-s, -r and -o are needed");
    if (rest.size() != 1) return bad_usage("one STUDENTS_DIR is needed");
    o.students = rest[0];
    // Passing ec makes the checks below return false on an error instead of throwing, so a bad
    // path ends in a usage message.
    std::error_code ec;
    for (const std::string& s : o.scripts)
        if (!fs::is_regular_file(s, ec)) return bad_usage("the script " + s + " is not a plain file");
    if (!fs::is_directory(o.solution, ec)) return bad_usage("no solution folder " + o.solution);
    if (!fs::is_directory(o.students, ec)) return bad_usage("no students folder " + o.students);
    // Absolute paths: each program runs in a folder of its own.
    for (std::string* p : {&o.solution, &o.out, &o.students}) *p = fs::absolute(*p).lexically_normal().string();
    // Made absolute after the checks above, so that error messages show the paths as they were
    // typed.
    for (std::string& s : o.scripts) s = fs::absolute(s).lexically_normal().string();
    // The grader's writes to a pipe closed by a program must not end the grader.
    std::signal(SIGPIPE, SIG_IGN);
    return run_of_grader(o).run();
}
