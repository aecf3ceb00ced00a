// What became of a graded program, decided from how its run ended and how many of its
// pictures matched. Pure, with nothing of the sandbox: the browser's Check is built from
// the same code as the server's and genv-grade's grading.
#ifndef GENV_GRADING_VERDICT_HPP
#define GENV_GRADING_VERDICT_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace genv_grade {

// A program's picture may be at most this many times the solution's in width and in
// height, each: a larger one is refused by its header, before it is read.
const long long picture_size_factor = 2;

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

// Where a run that ended badly stopped.
struct stop {
    std::string script;
    int line = 0;         // the script's line, from 1; 0 when none is known
    bool before = false;  // it stopped before that line ran: never read it
    std::string text;     // that line, cut to a length fit for a message
    std::string what;     // what happened there, in words
};

// Where a run of the script `script_text` that ended as `e` stopped, from the line it ran
// last (-1: not known), and what happened there; `output` is what it printed.
stop where_stopped(const std::string& script_name, const std::string& script_text, const std::string& output,
                   const run_end& e, int last);

// The script's lines as the scripted-input library reads them.
std::vector<std::string> script_lines(const std::string& text);

const std::size_t quoted = 80;  // bytes of a name or line quoted in a message

// `s` cut to `quoted` bytes, "..." where it was cut.
std::string quote(const std::string& s);

// The length of the UTF-8 sequence at `i` of `s`, 0 when there is none (a stray byte, an
// overlong form, a surrogate, beyond U+10FFFF).
std::size_t utf8_length(const std::string& s, std::size_t i);

// `s` as it may be shown on a terminal, in a spreadsheet or on a page: control characters
// (tab aside), C1 controls and bytes that are not UTF-8 written as \xHH (\r, \n and \\ as
// such), so that a name cannot move the cursor, hide text, or set the clipboard or a title.
std::string printable(const std::string& s);

// A signal's name, as SIGSEGV; "signal N" for one without a name here.
std::string signal_name(int sig);

}  // namespace genv_grade

#endif
