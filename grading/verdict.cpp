#include "verdict.hpp"

#include "script_protocol.hpp"

namespace genv_grade {

namespace {

const char* const verdict_tbl[] = {"pass",  "wrong-picture", "script-mismatch", "timeout",
                                   "crash", "build-error",   "refused",         "grader-error"};

// The verdict of a run that did not end well; pass when it did.
verdict ending_verdict(const run_end& e)
{
    namespace st = genv_script::status;
    if (!e.started) return verdict::crash;
    if (e.killed_late || e.exit_code == st::timed_out || e.cpu_limit) return verdict::timeout;
    if (e.exit_code == st::bad_line || e.exit_code == st::lines_unread || e.exit_code == st::read_after_end)
        return verdict::script_mismatch;
    if (e.exit_code != 0) return verdict::crash;
    return verdict::pass;
}

}  // namespace

const char* verdict_name(verdict v) { return verdict_tbl[static_cast<int>(v)]; }

bool ended_well(const run_end& e) { return ending_verdict(e) == verdict::pass; }

verdict judge(const run_end& e, int matched, int total)
{
    const verdict v = ending_verdict(e);
    if (v != verdict::pass) return v;
    return matched == total ? verdict::pass : verdict::wrong_picture;
}

}  // namespace genv_grade
