// What became of a graded program, decided from how its run ended and how many of its
// pictures matched. Pure, with nothing of the sandbox: the browser's Check is built from
// the same code as the server's and genv-grade's grading.
#ifndef GENV_GRADING_VERDICT_HPP
#define GENV_GRADING_VERDICT_HPP

namespace genv_grade {

// Worst last, as the report sorts them. grader_error is the grader's own trouble (out of
// memory or open files): the program was not graded.
enum class verdict { pass, wrong_picture, script_mismatch, timeout, crash, build_error, refused, grader_error };

// As the report writes it: pass, wrong-picture, script-mismatch, timeout, crash,
// build-error, refused, grader-error.
const char* verdict_name(verdict v);

// How a scripted run ended.
struct run_end {
    bool started = false;
    bool killed_late = false;  // stopped by a limit of the grader's, not the script's
    int exit_code = -1;        // -1 when it ended by a signal
    int signal = 0;            // 0 when it exited
    bool cpu_limit = false;    // the signal was the CPU limit's
};

// The verdict of a run that ended as `e` and left `matched` of `total` pictures equal to
// the solution's.
verdict judge(const run_end& e, int matched, int total);

// Whether the run ended as a finished program does: its pictures decide the verdict.
bool ended_well(const run_end& e);

}  // namespace genv_grade

#endif
