// The jobs a worker takes from the queue besides builds: grading an assignment's solution
// (its pictures are what submissions are held against), grading a submission, and a shared
// program's thumbnail. Each calls the grading library, as genv-grade does.
#ifndef GENV_PLAYGROUND_GRADING_JOBS_HPP
#define GENV_PLAYGROUND_GRADING_JOBS_HPP

#include "store.hpp"

#include <map>
#include <string>
#include <vector>

namespace genv_playground {

// The solution's pictures for an assignment as it is now.
struct solution_state {
    enum state_t { pending, ready, failed } state = pending;
    std::string log;  // why it failed, for the teacher
    std::map<std::string, std::vector<std::string>> names;  // script: picture names

    std::vector<std::string> pictures(const std::string& script) const;
    const char* state_name() const;
};

// A hash of what decides an assignment's pictures: the solution, the scripts, the limit.
std::string assignment_version(const assignment& a);
solution_state solution_of(store& s, const assignment& a);

// Where the solution's picture for `script` is kept, and its address for a member.
std::string expected_file(const assignment& a, const std::string& script, const std::string& picture);
std::string expected_url(const assignment& a, const std::string& script, const std::string& picture);

// Where a graded submission's pictures are kept: `kind` is got or diff.
std::string submission_file(const std::string& submission_id, long long job_id, const std::string& kind,
                            const std::string& script, const std::string& picture);

}  // namespace genv_playground

#endif
