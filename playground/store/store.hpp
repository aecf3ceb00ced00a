// What the playground keeps: shared programs (immutable once shared), classes with their
// members, assignments and submissions, files such as pictures, built pages, and the queue of
// jobs that workers take. One interface, with SQLite and PostgreSQL behind it.
#ifndef GENV_PLAYGROUND_STORE_HPP
#define GENV_PLAYGROUND_STORE_HPP

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace genv_playground {

// Someone in a class: its teacher or a student. Found by the hash of their key; the key
// itself is never kept.
struct member {
    std::string id;
    std::string class_code;
    std::string name;
    bool teacher = false;
};

struct script_file {
    std::string name;
    std::string text;
    bool is_public = true;
};

struct assignment {
    std::string id;
    std::string class_code;
    std::string title;
    std::string statement;  // Markdown
    std::string starter;
    std::map<std::string, std::string> solution;  // file name: source
    std::vector<script_file> scripts;
    int time_limit = 10;  // seconds
    long long due = 0;    // Unix time; 0: none
};

// A job for a worker: build a page, grade a submission, make a thumbnail.
struct job {
    job() = default;
    job(long long id, std::string kind, std::string ref, std::string owner, int attempts, std::string input = "")
        : id(id),
          kind(std::move(kind)),
          ref(std::move(ref)),
          owner(std::move(owner)),
          attempts(attempts),
          input(std::move(input))
    {
    }

    long long id = 0;
    std::string kind;   // "build", "grade", "solution", "thumbnail"
    std::string ref;    // what it is about: a page's key, a submission's id, a share's id
    std::string owner;  // whose it is, for fairness: a member's id, or empty
    int attempts = 0;   // times it was taken, this time included
    std::string input;  // what the job needs that the store does not keep elsewhere: a build's source
};

enum class job_state { queued, running, done };

// A job as one waiting for it sees it: its state, and once done its result.
struct job_progress {
    job_state state = job_state::queued;
    std::string result;
};

// The jobs of one kind not done yet, and how long the oldest waiting one has waited.
struct queue_length {
    long long waiting = 0, running = 0, oldest_seconds = 0;
};

// A built page as the store keeps it: the build's result (JSON, as the builder writes it)
// and, when it built, its files by name.
struct built_page {
    std::string result;
    std::map<std::string, std::string> files;
};

struct submission {
    std::string id;
    std::string assignment_id;
    std::string member_id;
    std::map<std::string, std::string> files;  // file name: source
    long long created = 0;                     // Unix time
    bool late = false;
    // Filled in when read: its grading job's state, what the job left (JSON, empty until
    // done) and, while queued, how many jobs come before it.
    job_state state = job_state::queued;
    std::string result;
    long long ahead = 0;
};

class store {
public:
    virtual ~store() = default;

    // Shares. put_share is false when the program could not be kept (the id taken, say).
    virtual bool put_share(const std::string& id, const std::string& source) = 0;
    virtual std::optional<std::string> share(const std::string& id) = 0;

    // Classes and members. A class is made with its teacher in one step; false when the
    // code or the key's hash is taken.
    virtual bool put_class(const std::string& code, const member& teacher, const std::string& key_hash) = 0;
    virtual bool put_member(const member& m, const std::string& key_hash) = 0;
    virtual std::optional<member> member_by_key(const std::string& key_hash) = 0;
    virtual std::vector<member> members(const std::string& class_code) = 0;

    // Assignments: put_assignment adds one or replaces the one of the same id and class.
    virtual bool put_assignment(const assignment& a) = 0;
    virtual std::optional<assignment> get_assignment(const std::string& id) = 0;
    virtual std::vector<assignment> assignments(const std::string& class_code) = 0;

    // Submissions. submit keeps the submission and queues its grading in one step: when it
    // answers true, both are on disk.
    virtual bool submit(const submission& s) = 0;
    virtual std::optional<submission> get_submission(const std::string& id) = 0;
    // The newest submission of each member for an assignment.
    virtual std::vector<submission> latest_submissions(const std::string& assignment_id) = 0;
    // Queues the grading of every latest submission again; how many were queued.
    virtual long long regrade(const std::string& assignment_id) = 0;

    // Files kept by name: pictures, thumbnails. put_file replaces one of the same name.
    virtual bool put_file(const std::string& name, const std::string& bytes) = 0;
    virtual std::optional<std::string> file(const std::string& name) = 0;

    // Built pages, each under its key, together at most `most_bytes` (files and result):
    // keeping one makes room by dropping the pages used least recently, never the one just
    // kept. put_page keeps the page first kept under a key. Reading a page's result or a
    // file of it counts as a use.
    virtual bool put_page(const std::string& key, const built_page& p, long long most_bytes) = 0;
    virtual std::optional<std::string> page_result(const std::string& key) = 0;
    virtual std::optional<std::string> page_file(const std::string& key, const std::string& name) = 0;
    // Adds a file made later (the page as a zip) to a page still kept; false when it is not.
    virtual bool add_page_file(const std::string& key, const std::string& name, const std::string& bytes,
                               long long most_bytes) = 0;

    // The queue. A job is taken for `lease_seconds` by one worker, which renews the lease
    // while it works; when the lease runs out, another worker may take the job again.
    // Builds, which someone waits on, are taken first; the other jobs oldest first, but
    // every owner's first waiting job before anyone's second, and none of an owner who has
    // a job running.
    virtual bool enqueue(const job& j) = 0;
    // Queues `j` unless a job of its kind and ref is queued or running already: the id of
    // the one that will do it, with `made` telling whether this call queued it. 0 when
    // `most_open` jobs of its kind are queued or running already; -1 when the store does not
    // answer.
    virtual long long enqueue_once(const job& j, long long most_open, bool& made) = 0;
    virtual std::optional<job> take(const std::string& worker, int lease_seconds) = 0;
    virtual bool renew(long long job_id, const std::string& worker, int lease_seconds) = 0;
    // Records the job's result, only while `worker` still holds it: a job is done once,
    // with one result. false when the lease was lost.
    virtual bool finish(long long job_id, const std::string& worker, const std::string& result) = 0;
    // A job's state and result; none when there is no such job or the store does not answer.
    virtual std::optional<job_progress> job_status(long long job_id) = 0;
    // Forgets the done jobs of `kind` queued `seconds` ago or earlier: builds, whose result
    // is read once by those waiting and kept with the page. How many were dropped.
    virtual long long drop_done_jobs(const std::string& kind, int seconds) = 0;
    // Jobs waiting and the age of the oldest, in seconds; -1 when the store does not answer.
    virtual long long queued_jobs(long long& oldest_seconds) = 0;
    // The same by kind, with the jobs running; none when the store does not answer.
    virtual std::optional<std::map<std::string, queue_length>> queue_by_kind() = 0;
};

// SQLite in `file`, its schema brought up to date; null with `why` when it cannot be opened.
std::unique_ptr<store> open_sqlite(const std::string& file, std::string& why);
// PostgreSQL at `conninfo` (postgresql://USER@HOST/DATABASE, or libpq's key=value form), its
// schema brought up to date; null with `why`, which never shows the password, when it cannot be
// reached. A connection lost later (the server restarted) is made again by the next call.
std::unique_ptr<store> open_postgres(const std::string& conninfo, std::string& why);

}  // namespace genv_playground

#endif
