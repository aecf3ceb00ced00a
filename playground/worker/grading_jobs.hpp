// The jobs a worker takes from the queue: a page's build (the builder's), and grading an
// assignment's solution (its pictures are what submissions are held against), grading a
// submission, and a shared program's thumbnail, each of which calls the grading library, as
// genv-grade does.
#ifndef GENV_PLAYGROUND_GRADING_JOBS_HPP
#define GENV_PLAYGROUND_GRADING_JOBS_HPP

#include "builder.hpp"
#include "grading.hpp"
#include "grading_cache.hpp"
#include "store.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace genv_playground {

// The solution's pictures for an assignment as it is now.
struct solution_state {
    enum state_t { pending, ready, failed } state = pending;
    std::string log;                                        // why it failed, for the teacher
    std::map<std::string, std::vector<std::string>> names;  // script: picture names

    std::vector<std::string> pictures(const std::string& script) const;
    const char* state_name() const;
};

// A hash of what decides an assignment's pictures: the solution, the scripts, the limit.
std::string assignment_version(const assignment& a);
solution_state solution_of(store& s, const assignment& a);
// What decides a grading's result as kept: the assignment, its version and which of its
// scripts are public (a script made hidden is graded as hidden from then on).
std::string grading_version(const assignment& a);

// Where the solution's picture for `script` is kept, and its address for a member.
std::string expected_file(const assignment& a, const std::string& script, const std::string& picture);
std::string expected_url(const assignment& a, const std::string& script, const std::string& picture);

// Where a graded submission's pictures are kept, and their address: `kind` is got or diff.
std::string submission_file(const std::string& submission_id, long long job_id, const std::string& kind,
                            const std::string& script, const std::string& picture);
std::string submission_url(const std::string& submission_id, long long job_id, const std::string& kind,
                           const std::string& script, const std::string& picture);

// A graded submission as its job's result keeps it (pictures by whether they were kept, not
// their bytes), and back: {"job", "verdict", "exit", "matched", "total", "seconds",
// "build_output", "where", "scripts": [{"name", "public", "verdict", "exit", "seconds",
// "matched", "total", "output", "where", "pictures": [{"name", "matched", "note", "got",
// "diff"}]}]}, each "where" null or {"script", "line", "before", "text", "what"}.
nlohmann::json result_json(const genv_grade::result& r, long long job_id);
genv_grade::result result_of(const nlohmann::json& j);

// Where a shared program's thumbnail is kept.
std::string thumbnail_file(const std::string& share_id);

// The kinds of job, for the metrics.
const char* const job_kind_tbl[] = {"build", "grade", "solution", "thumbnail"};

// Threads that take jobs from the store's queue and run them, each under a lease it renews
// while it works: if this process dies, another worker takes the job again.
class job_runner {
public:
    // `name` tells this process's leases apart from other workers'.
    job_runner(store& s, genv_grade::settings set, builder& pages, unsigned threads, std::string name);
    ~job_runner();
    job_runner(const job_runner&) = delete;
    job_runner& operator=(const job_runner&) = delete;

    // false with `why` when programs cannot be graded here.
    bool ready(std::string& why);
    void start();

    // Runs one job: its result, as finish() records it.
    std::string run(const job& j);

    // A job was queued by this process: an idle thread takes it at once instead of at its
    // next look at the queue.
    void wake();
    // Jobs this process has finished so far, and a wait until more than `seen` are, or
    // `most` has passed: a front end in the same process hears of its build at once.
    unsigned long long finished();
    void await_finished(unsigned long long seen, std::chrono::milliseconds most);

    // Jobs done by kind, and their seconds together, for the metrics.
    struct kind_counts {
        long long done = 0;
        double seconds = 0;
    };
    std::map<std::string, kind_counts> counts();
    // Gradings answered with the result of an identical one.
    long long cached_gradings() const { return cached; }

private:
    void work(unsigned index);
    std::string grade_solution(const std::string& assignment_id);
    std::string grade_submission(const std::string& submission_id, long long job_id);
    std::string make_thumbnail(const std::string& share_id);
    // A grader with the assignment's solution set, made once for each version of it.
    std::shared_ptr<const genv_grade::grader> grader_for(const assignment& a, std::string& why);

    store& db;
    const genv_grade::settings set;
    builder& pages;
    const unsigned threads;
    const std::string name;
    genv_grade::grader plain;  // for runs without a solution
    std::mutex graders_lock;
    std::map<std::string, std::shared_ptr<const genv_grade::grader>> graders;  // by grading_version
    grading_cache results;
    std::atomic<long long> cached{0};
    std::mutex counts_lock;
    std::map<std::string, kind_counts> counted;
    std::atomic<bool> stopping{false};
    std::mutex bell_lock;
    std::condition_variable queued_bell, finished_bell;
    unsigned long long queued_count = 0, finished_count = 0;
    std::vector<std::thread> workers;
};

}  // namespace genv_playground

#endif
