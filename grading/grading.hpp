// Grading a program: built against the scripted-input library and run on scripts in the
// sandbox, its pictures compared with a model solution's. All in memory, no folder of its
// own: genv-grade writes what it returns as a report, the playground's server answers with
// it. Once set up, a grader may grade from several threads at once.
#ifndef GENV_GRADING_GRADING_HPP
#define GENV_GRADING_GRADING_HPP

#include "bmp_file.hpp"
#include "sandbox.hpp"
#include "verdict.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace genv_grade {

// ---- Bounds on what a program may hand in and leave ----
const long long max_source_bytes = 4LL << 20;       // one source file
const long long max_sources_bytes = 8LL << 20;      // all of one program's source files together
const std::size_t max_source_files = 100;           // source files of one program
const long long max_program_bytes = 256LL << 20;    // the program a build leaves
const long long max_solution_picture = 64LL << 20;  // a picture of the solution's, or of a run with none, in bytes

// ---- What is graded ----

// One of a program's files: .cpp, .cc, .hpp, .hh or .h, a plain name.
struct source_file {
    std::string name;
    std::string text;
};

// A script every program runs on. A hidden one's lines, pictures and output are left out of
// what a student is shown (public_view).
struct script {
    std::string name;  // a plain name, shown in the report
    std::string text;
    bool is_public = true;
};

// How the grader works here.
struct settings {
    std::string cxx;          // the C++ compiler, a name on PATH or a path; empty: $CXX, or c++
    std::string pc_path;      // the folder of genv-script.pc; empty: beside this program's installation
    bool unconfined = false;  // trust every program: it runs as the caller (refused as root)
    std::string scratch;      // a folder of the caller's where unconfined programs run
    int timeout = 10;         // seconds a program may neither read input nor end
    long long tolerance = 0;  // pixels a picture may differ by and still match
};

// ---- What grading finds ----


// One picture a script writes, as the solution and the program left it, as BMP bytes;
// empty when there is no such picture.
struct picture_row {
    std::string script;
    std::string name;  // as the script names it
    std::string expected;
    std::string got;   // read by the strict reader and written again: a picture, whatever the file was
    std::string diff;  // only where they differ
    bool matched = false;
    std::string note;  // why there is nothing to compare, or how many pixels differ
};

// A program's run on one script.
struct script_run {
    std::string script;
    bool is_public = true;
    genv_grade::verdict verdict = verdict::pass;
    std::string exit;  // exit status, or a signal's name
    double seconds = 0;
    std::string output;  // standard output and error, together
    int matched = 0;
    int total = 0;
    bool stopped = false;  // it ended badly: `where` says where
    stop where;
};

struct result {
    genv_grade::verdict verdict = verdict::pass;  // the worst of its runs
    std::string exit;                             // of the run with the worst verdict; empty when it never ran
    int matched = 0;                              // pictures, over every script
    int total = 0;
    double seconds = 0;  // the runs, not the build
    std::string build_output;
    std::string run_output;             // every run's, each under its script's name when there are several
    std::vector<script_run> runs;       // one for each script, when it was built
    std::vector<picture_row> pictures;  // script by script, in the order each writes them
    bool stopped = false;               // a run ended badly: `where` says where the worst one stopped
    stop where;
};

// A build of a program, as `grader::build` leaves it.
struct built {
    bool ok = false;
    bool fault = false;   // the grader's own trouble: grader_error
    std::string output;   // the compiler's messages, warnings included
    std::string program;  // the program's bytes, when built
};

// One picture a run left, when nothing was compared.
struct left_picture {
    std::string name;
    std::string bmp;   // read by the strict reader and written again; empty when there is none
    std::string note;  // why there is none
};

// A run with no solution to compare with, as `grader::run` leaves it.
struct free_run {
    genv_grade::verdict verdict = verdict::pass;  // of its ending alone: pass when it ended well
    std::string exit;
    double seconds = 0;
    std::string output;
    bool stopped = false;
    stop where;
    std::vector<left_picture> pictures;  // one for each picture the script writes
};

// ---- The grader ----

class grader {
public:
    // Finds the compiler and the scripted-input library and checks that programs can be
    // confined here; false with `why` when grading cannot work here.
    bool open(const settings& s, std::string& why);

    // Builds the model solution and runs it on every script, keeping its pictures; false
    // with `why` when a script is bad (check_script) or the solution fails one.
    bool set_solution(const std::vector<source_file>& files, const std::vector<script>& scripts, std::string& why);

    // Builds `files` and runs the program on every script of the solution's. Thread-safe.
    result grade(const std::vector<source_file>& files) const;

    // grade() on the source files in the folder `dir`: a folder that is a link is refused,
    // one that breaks read_sources' bounds is a build error.
    result grade_folder(const std::string& dir) const;

    // The steps of grade(), for a caller that runs a program without a solution (a
    // playground's thumbnail): a build, then a run on any script, giving back the pictures
    // it left. Each picture may have up to max_solution_picture bytes.
    built build(const std::vector<source_file>& files) const;
    free_run run(const std::string& program, const script& s) const;

    // The solution's scripts and pictures, as set_solution left them.
    const std::vector<script>& scripts() const { return scripts_; }
    const std::vector<picture_row>& solution_pictures() const { return expected_rows; }

private:
    genv_sandbox::outcome run_program(const std::string& program, const script& s, const std::vector<std::string>& take,
                                      long long take_bytes) const;
    void judge_pictures(const genv_sandbox::outcome& o, std::size_t script_index, script_run& sr, result& r) const;
    std::vector<std::string> base_env() const;

    settings set;
    genv_sandbox::sandbox box;
    std::string cxx;
    std::vector<std::string> lib_flags;
    std::vector<std::string> readable;  // the installed library's folders and the compiler's, for the build
    std::vector<script> scripts_;
    std::vector<std::vector<std::string>> pictures;        // each script's, in order
    std::vector<std::vector<genv_bmp::picture>> expected;  // each script's pictures, as the solution left them
    std::vector<picture_row> expected_rows;
};

// ---- Checks and helpers ----

// Whether `s` can be graded: a plain name, and pictures written only as plain names in the
// program's own folder; false with `why`.
bool check_script(const script& s, std::string& why);

// Whether `files` is within the bounds above, each a source file's plain name; false with
// `why`, one line for each trouble.
bool check_sources(const std::vector<source_file>& files, std::string& why);

// The source files in the folder `dir`, read within the bounds above; links and files of
// other kinds are passed over. false with `why`, one line for each trouble.
bool read_sources(const std::string& dir, std::vector<source_file>& files, std::string& why);

// `r` as a student may see it: the output, lines and pictures of hidden scripts left out.
result public_view(const result& r);


}  // namespace genv_grade

#endif
