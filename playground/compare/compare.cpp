// Check's judge in the browser: genv-grade's picture comparison (genv_picture), BMP reader
// and verdict (genv_verdict), compiled for the browser from the same sources, so that a
// check on the page and the grader agree. Reached through worker.js; each call leaves its
// answer here until the next.
#include "bmp_file.hpp"
#include "picture.hpp"
#include "script_protocol.hpp"
#include "verdict.hpp"

#include <emscripten.h>

#include <cstdlib>
#include <string>

namespace {

// What the frame found at a picture's name.
enum picture_state { given = 0, missing = 1, not_plain = 2, too_big = 3 };

struct comparison_answer {
    bool matched = false;
    long long differing = -1;  // -1: nothing was compared
    std::string got;           // the program's picture read and written again: a picture, whatever the file was
    std::string diff;          // the difference picture, when pixels differ
    std::string note;          // why nothing was compared, or how many pixels differ
};

comparison_answer last;
genv_grade::stop last_stop;

std::string bytes_of(const char* at, int size) { return at && size > 0 ? std::string(at, at + size) : std::string(); }

genv_grade::run_end end_of(int started, int killed_late, int exit_code, int signal, int cpu_limit)
{
    genv_grade::run_end e;
    e.started = started != 0;
    e.killed_late = killed_late != 0;
    e.exit_code = exit_code;
    e.signal = signal;
    e.cpu_limit = cpu_limit != 0;
    return e;
}

}  // namespace

extern "C" {

// The most bytes a program's picture may take beside the solution's picture `expected`
// (a BMP file); 0 when `expected` is no readable picture.
EMSCRIPTEN_KEEPALIVE double genv_picture_bound(const char* expected, int size)
{
    genv_bmp::picture e;
    if (!genv_bmp::read(bytes_of(expected, size), e)) return 0;
    return static_cast<double>(genv_bmp::max_file_bytes(genv_grade::picture_size_factor * genv_grade::picture_size_factor * e.w * e.h));
}

// Compares what a program left under a picture's name (`state`; its bytes when given)
// with the solution's picture, as genv-grade does; the answer is read with the calls below.
EMSCRIPTEN_KEEPALIVE void genv_compare(const char* expected, int expected_size, int state, const char* got,
                                       int got_size, double tolerance)
{
    last = comparison_answer{};
    genv_bmp::picture e, g;
    std::string why;
    if (!genv_bmp::read(bytes_of(expected, expected_size), e, &why)) {
        last.note = "the solution's picture is not readable (" + why + ")";
        return;
    }
    const int most_w = static_cast<int>(genv_grade::picture_size_factor * e.w);
    const int most_h = static_cast<int>(genv_grade::picture_size_factor * e.h);
    const std::string bytes = bytes_of(got, got_size);
    int claimed_w = 0, claimed_h = 0;
    if (state == missing) {
        last.note = "not written";
    } else if (state == not_plain) {
        last.note = "not a plain file";
    } else if (state == too_big || state != given) {
        last.note = "much larger than the solution's picture";
    } else if (genv_bmp::claimed_size(bytes, claimed_w, claimed_h) &&
               (claimed_w > most_w || claimed_h > most_h || claimed_h < -most_h)) {
        last.note = "much larger than the solution's picture (" + std::to_string(claimed_w) + " x " +
                    std::to_string(std::llabs(claimed_h)) + ")";
    } else if (!genv_bmp::read(bytes, g, &why, static_cast<long long>(most_w) * most_h)) {
        last.note = "not a readable picture (" + why + ")";
    } else {
        last.got = genv_bmp::encode(g);
        const genv_tools::comparison c = genv_tools::compare(e, g);
        last.differing = c.differing;
        last.matched = static_cast<double>(c.differing) <= tolerance;
        last.note = c.differing == 0 ? "same" : std::to_string(c.differing) + " pixels differ";
        if (c.differing > 0) last.diff = genv_bmp::encode(c.diff);
    }
}

EMSCRIPTEN_KEEPALIVE int genv_compare_matched() { return last.matched; }
EMSCRIPTEN_KEEPALIVE double genv_compare_differing() { return static_cast<double>(last.differing); }
EMSCRIPTEN_KEEPALIVE const char* genv_compare_got() { return last.got.data(); }
EMSCRIPTEN_KEEPALIVE int genv_compare_got_size() { return static_cast<int>(last.got.size()); }
EMSCRIPTEN_KEEPALIVE const char* genv_compare_diff() { return last.diff.data(); }
EMSCRIPTEN_KEEPALIVE int genv_compare_diff_size() { return static_cast<int>(last.diff.size()); }
EMSCRIPTEN_KEEPALIVE const char* genv_compare_note() { return last.note.c_str(); }

// The verdict's name for a run that ended so and left `matched` of `total` pictures equal.
EMSCRIPTEN_KEEPALIVE const char* genv_judge(int started, int killed_late, int exit_code, int signal, int cpu_limit,
                                            int matched, int total)
{
    return genv_grade::verdict_name(
        genv_grade::judge(end_of(started, killed_late, exit_code, signal, cpu_limit), matched, total));
}

// Whether such a run ended as a finished program does, so that its pictures decide.
EMSCRIPTEN_KEEPALIVE int genv_ended_well(int started, int killed_late, int exit_code, int signal, int cpu_limit)
{
    return genv_grade::ended_well(end_of(started, killed_late, exit_code, signal, cpu_limit));
}

// The exit status of a scripted run that neither read nor ended in time: the page ends
// such a run itself.
EMSCRIPTEN_KEEPALIVE int genv_timed_out_status() { return genv_script::status::timed_out; }

// What happened where a run of the script `text` that ended so stopped, from the line it ran
// last, in genv-grade's words; `output` is what the program printed.
EMSCRIPTEN_KEEPALIVE const char* genv_what_happened(int started, int killed_late, int exit_code, int signal,
                                                    int cpu_limit, const char* text, int text_size, const char* output,
                                                    int output_size, int line)
{
    last_stop = genv_grade::where_stopped("", bytes_of(text, text_size), bytes_of(output, output_size),
                                          end_of(started, killed_late, exit_code, signal, cpu_limit), line);
    return last_stop.what.c_str();
}

// The verdict of a program that could not be checked for the checker's own trouble.
EMSCRIPTEN_KEEPALIVE const char* genv_unchecked_verdict()
{
    return genv_grade::verdict_name(genv_grade::verdict::grader_error);
}

}  // extern "C"
