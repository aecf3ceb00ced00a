// Running an untrusted program: its own folder, no input, a small environment, limits.
#ifndef GENV_GRADE_SANDBOX_HPP
#define GENV_GRADE_SANDBOX_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace genv_grade {

struct limits {
    int cpu_seconds = 10;
    long long memory_bytes = 1LL << 30;
    long long file_bytes = 64LL << 20;  // the largest file it may write
    int open_files = 64;
    int processes = 64;             // threads count too
    bool no_new_processes = false;  // fork refused outright, whoever runs it
    double wall_seconds = 15;
    std::size_t output_cap = 1 << 20;  // bytes of output read; the pipe closes after that
};

struct outcome {
    bool started = false;      // false: it could not be run at all (see output)
    int exit_code = -1;        // when it exited
    int signal = 0;            // when a signal ended it
    bool killed_late = false;  // still running at the wall-clock limit
    bool output_cut = false;   // printed more than the cap
    std::string output;        // standard output and error, together
    double seconds = 0;
};

// Whether programs can be confined to their folder here; `why` says why not.
bool confinement_available(std::string& why);

// Runs argv[0] (a full path) in `dir`, which is all it may write to; it may read `readable`
// (folders, besides the system's) and nothing else of the grader's. Standard input closed.
// `confine` false: the file system is not confined (only on a kernel without Landlock).
outcome run_confined(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
                     const std::vector<std::string>& readable, const limits& lim, bool confine);

// The full path of a command found on PATH, or empty.
std::string find_command(const std::string& name);

}  // namespace genv_grade

#endif
