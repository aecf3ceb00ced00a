// Gradings a worker keeps, by what decides them: the assignment as graded (its version and
// which scripts are public) and the submission's files. Grading runs on virtual time, so the
// same files against the same assignment get the same result: at a deadline, the many
// identical hand-ins of a class are graded once. Kept in memory, bounded, for as long as the
// worker runs, so the grader that made a result is the one that would grade again.
#ifndef GENV_PLAYGROUND_GRADING_CACHE_HPP
#define GENV_PLAYGROUND_GRADING_CACHE_HPP

#include "grading.hpp"
#include "shared_once.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace genv_playground {

class grading_cache {
public:
    // At most `most_entries` results, and `most_bytes` of their pictures and text together.
    explicit grading_cache(std::size_t most_entries = 256, std::size_t most_bytes = 64u << 20);

    // The result kept under `key`, or grade() run for it (once, while others with the same
    // key wait for it) and kept when it is one that grading again would give. `hit` says
    // whether it came from another grading.
    genv_grade::result grade(const std::string& key, const std::function<genv_grade::result()>& grade, bool& hit);

    // Whether grading again would surely give `r`: not a timeout, not the grader's own trouble,
    // not a build error (which may be a build out of time on a busy machine).
    static bool lasting(const genv_grade::result& r);

    // Results kept now, and their size.
    std::size_t size();
    std::size_t bytes();

private:
    void keep(const std::string& key, const genv_grade::result& r);

    const std::size_t most_entries, most_bytes;
    std::mutex lock;
    std::map<std::string, genv_grade::result> kept;
    std::deque<std::string> order;  // oldest first, the first to go
    std::size_t total = 0;
    shared_once<std::string, genv_grade::result> underway;
};

// The key of `files` graded for the assignment whose grading is `graded` (grading_jobs.hpp:
// grading_version).
std::string grading_key(const std::string& graded, const std::map<std::string, std::string>& files);

}  // namespace genv_playground

#endif
