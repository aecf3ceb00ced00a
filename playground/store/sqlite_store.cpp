// The store in SQLite, through its C API with bound parameters only. The schema is brought up
// to date at start-up by numbered steps, each run once and recorded in user_version.
#include "columns.hpp"
#include "schema_steps.hpp"

#include <chrono>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace genv_playground {

namespace {

// The schema's steps, in order; step N makes user_version N + 1. Never edited once shipped.
const char* const migration_tbl[] = {
    "CREATE TABLE shares (id TEXT PRIMARY KEY, source TEXT NOT NULL, created INTEGER NOT NULL)",

    "CREATE TABLE classes (code TEXT PRIMARY KEY, created INTEGER NOT NULL);"
    "CREATE TABLE members (id TEXT PRIMARY KEY, class_code TEXT NOT NULL REFERENCES classes (code),"
    " name TEXT NOT NULL, teacher INTEGER NOT NULL, key_hash TEXT NOT NULL UNIQUE, created INTEGER NOT NULL);"
    "CREATE INDEX members_of ON members (class_code);"
    "CREATE TABLE assignments (id TEXT PRIMARY KEY, class_code TEXT NOT NULL REFERENCES classes (code),"
    " title TEXT NOT NULL, statement TEXT NOT NULL, starter TEXT NOT NULL, solution TEXT NOT NULL,"
    " scripts TEXT NOT NULL, time_limit INTEGER NOT NULL, due INTEGER NOT NULL);"
    "CREATE INDEX assignments_of ON assignments (class_code);"
    "CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, ref TEXT NOT NULL,"
    " owner TEXT NOT NULL, state TEXT NOT NULL, worker TEXT, lease_until INTEGER,"
    " attempts INTEGER NOT NULL DEFAULT 0, result TEXT, created INTEGER NOT NULL);"
    "CREATE INDEX jobs_by_state ON jobs (state, id);"
    "CREATE INDEX jobs_by_owner ON jobs (owner, state);"
    "CREATE TABLE submissions (id TEXT PRIMARY KEY, assignment_id TEXT NOT NULL REFERENCES assignments (id),"
    " member_id TEXT NOT NULL REFERENCES members (id), files TEXT NOT NULL, created INTEGER NOT NULL,"
    " late INTEGER NOT NULL, job INTEGER REFERENCES jobs (id));"
    "CREATE INDEX submissions_of ON submissions (assignment_id, member_id);"
    "CREATE TABLE files (name TEXT PRIMARY KEY, bytes BLOB NOT NULL, created INTEGER NOT NULL)",

    // Builds through the queue, one open job per page; built pages kept here, in milliseconds
    // of their last use.
    "ALTER TABLE jobs ADD COLUMN input TEXT NOT NULL DEFAULT '';"
    "CREATE UNIQUE INDEX jobs_one_open_build ON jobs (ref) WHERE kind = 'build' AND state <> 'done';"
    "CREATE INDEX jobs_open_builds ON jobs (id) WHERE kind = 'build' AND state <> 'done';"
    "CREATE INDEX jobs_by_kind ON jobs (kind, state, ref);"
    "CREATE INDEX submissions_by_job ON submissions (job);"
    "CREATE TABLE pages (key TEXT PRIMARY KEY, result TEXT NOT NULL, bytes INTEGER NOT NULL, used INTEGER NOT NULL,"
    " created INTEGER NOT NULL);"
    "CREATE TABLE page_files (page TEXT NOT NULL REFERENCES pages (key) ON DELETE CASCADE, name TEXT NOT NULL,"
    " bytes BLOB NOT NULL, PRIMARY KEY (page, name))",
};

// strftime returns text, so the cast makes whole seconds since 1970 that can be stored as INTEGER
// and added to or subtracted from. It is an SQL expression spliced into the statements, not a
// bound value, so the time is read by SQLite when the statement runs.
const char* const now_sql = "CAST(strftime('%s', 'now') AS INTEGER)";
// 2440587.5 is the Julian day on which 1970 began, and a day has 86400000 milliseconds: a
// julianday of 2440588.5 gives 86400000. Only the `pages` table is timed in milliseconds; do not
// compare these with the seconds of now_sql.
const char* const now_ms_sql = "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)";

// Bytes bound as they are, not as text.
struct blob {
    // A reference, not a copy: the string has to live until bind() returns, by which time SQLite
    // has its own copy.
    const std::string& bytes;
};

// One prepared statement, its values bound in order.
class statement {
public:
    // A failed prepare leaves `s` null and is not reported here; step() then answers SQLITE_ERROR,
    // so row() and done() are both false. Only the first statement in `sql` is compiled; scripts
    // of several go through exec().
    statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr); }
    // Finalizing a null statement does nothing, so this also holds after a failed prepare.
    ~statement() { sqlite3_finalize(s); }
    // A copy would finalize the same handle twice.
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    // The fold over the comma operator runs left to right, so the first value goes to parameter 1,
    // as SQLite counts them: bind(id, source) fills the first ? with id and the second with
    // source. Returning *this lets a temporary be prepared, bound, run and finalized in one
    // expression.
    template <typename... V>
    statement& bind(const V&... values)
    {
        int i = 0;
        (bind_one(++i, values), ...);
        return *this;
    }
    // False both when there is no row and when the step failed. Where the two must be told apart,
    // as in queue_by_kind(), use step().
    bool row() { return step() == SQLITE_ROW; }
    // For statements that return no rows: true once the whole write has run, false on a broken
    // constraint or other error.
    bool done() { return step() == SQLITE_DONE; }
    int step() { return s ? sqlite3_step(s) : SQLITE_ERROR; }
    // Reads TEXT and BLOB alike, by length, so zero bytes inside are kept. The pointer is null for
    // NULL and for an empty blob, and the length is then 0, which gives an empty string. The
    // pointer is fetched before the length, the order SQLite asks for.
    std::string text(int col) const
    {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s, col));
        return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
    }
    long long number(int col) const { return sqlite3_column_int64(s, col); }

private:
    // The length is passed, so the text need not end at a zero byte. SQLITE_TRANSIENT makes SQLite
    // copy the value at once, which lets callers bind temporaries.
    void bind_one(int i, const std::string& v)
    {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bind_one(int i, const blob& v)
    {
        sqlite3_bind_blob(s, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
    }
    // Without this overload a C string would pick the bool one: a pointer converts to bool in
    // preference to building a std::string.
    void bind_one(int i, const char* v) { sqlite3_bind_text(s, i, v, -1, SQLITE_TRANSIENT); }
    void bind_one(int i, long long v) { sqlite3_bind_int64(s, i, v); }
    void bind_one(int i, int v) { sqlite3_bind_int64(s, i, v); }
    void bind_one(int i, bool v) { sqlite3_bind_int64(s, i, v ? 1 : 0); }

    sqlite3_stmt* s = nullptr;
};

// Runs one or more statements separated by semicolons, stopping at the first that fails. `why` is
// written only on failure; the message is allocated by SQLite and has to go back through
// sqlite3_free.
bool exec(sqlite3* db, const char* sql, std::string& why)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
    why = error ? error : "unknown error";
    sqlite3_free(error);
    return false;
}

// Whatever is neither "done" nor "running" counts as queued.
job_state state_of(const std::string& s)
{
    return s == "done" ? job_state::done : s == "running" ? job_state::running : job_state::queued;
}

// One connection shared by the threads that call the store. A public method takes `lock` before it
// prepares anything and keeps it until its rows are read, since sqlite3_changes and
// sqlite3_last_insert_rowid belong to the connection and another thread's write would alter them.
// The private helpers take no lock and rely on the caller holding it. Writes of several statements
// go through in_transaction(), which also keeps out other processes using the same file.
class sqlite_store : public store {
public:
    explicit sqlite_store(sqlite3* d) : db(d) {}
    ~sqlite_store() override { sqlite3_close(db); }

    // False when the id is already taken: a stored share is not overwritten.
    bool put_share(const std::string& id, const std::string& source) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        return statement(db, std::string("INSERT INTO shares (id, source, created) VALUES (?, ?, ") + now_sql + ")")
            .bind(id, source)
            .done();
    }

    std::optional<std::string> share(const std::string& id) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db, "SELECT source FROM shares WHERE id = ?");
        if (!st.bind(id).row()) return std::nullopt;
        return st.text(0);
    }

    // The class goes in first because the member row refers to it. Both or neither are stored: if
    // the teacher's id or key_hash is already in use, the class is rolled back too.
    bool put_class(const std::string& code, const member& teacher, const std::string& key_hash) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        return in_transaction([&] {
            return statement(db, std::string("INSERT INTO classes (code, created) VALUES (?, ") + now_sql + ")")
                       .bind(code)
                       .done() &&
                   insert_member(teacher, code, key_hash);
        });
    }

    // Fails on a class code that does not exist, through the foreign key, and on an id or key_hash
    // already in use.
    bool put_member(const member& m, const std::string& key_hash) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        return insert_member(m, m.class_code, key_hash);
    }

    // key_hash is UNIQUE, so at most one row can match.
    std::optional<member> member_by_key(const std::string& key_hash) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db, "SELECT id, class_code, name, teacher FROM members WHERE key_hash = ?");
        if (!st.bind(key_hash).row()) return std::nullopt;
        return member_at(st);
    }

    std::vector<member> members(const std::string& class_code) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db, "SELECT id, class_code, name, teacher FROM members WHERE class_code = ? ORDER BY name, id");
        st.bind(class_code);
        std::vector<member> out;
        while (st.row()) out.push_back(member_at(st));
        return out;
    }

    bool put_assignment(const assignment& a) override
    {
        // Turned to text before the lock is taken, so other threads do not wait for it; if either
        // conversion gives nothing, the database is not touched.
        const std::optional<std::string> solution = files_json(a.solution), scripts = scripts_json(a.scripts);
        if (!solution || !scripts) return false;
        const std::lock_guard<std::mutex> hold(lock);
        // Creates the assignment or edits it in place. An update, unlike a replace, keeps the
        // rowid that assignments() sorts by and the row that submissions refer to. The last WHERE
        // stops an id from being taken over by another class: the conflict then changes nothing,
        // sqlite3_changes is 0 and the answer is false.
        statement st(db,
                     "INSERT INTO assignments (id, class_code, title, statement, starter, solution, scripts,"
                     " time_limit, due) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET"
                     " title = excluded.title, statement = excluded.statement, starter = excluded.starter,"
                     " solution = excluded.solution, scripts = excluded.scripts, time_limit = excluded.time_limit,"
                     " due = excluded.due WHERE assignments.class_code = excluded.class_code");
        st.bind(a.id, a.class_code, a.title, a.statement, a.starter, *solution, *scripts, a.time_limit, a.due);
        return st.done() && sqlite3_changes(db) == 1;
    }

    std::optional<assignment> get_assignment(const std::string& id) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db, assignment_select + "WHERE id = ?");
        if (!st.bind(id).row()) return std::nullopt;
        return assignment_at(st);
    }

    std::vector<assignment> assignments(const std::string& class_code) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        // In order of rowid, so an edited assignment keeps its place in the list.
        statement st(db, assignment_select + "WHERE class_code = ? ORDER BY rowid");
        st.bind(class_code);
        std::vector<assignment> out;
        while (st.row()) out.push_back(assignment_at(st));
        return out;
    }

    bool submit(const submission& s) override
    {
        const std::optional<std::string> files = files_json(s.files);
        if (!files) return false;
        const std::lock_guard<std::mutex> hold(lock);
        // The job is made first because the submission row stores its id. If the submission then
        // fails, on an unknown assignment for instance, the job is rolled back with it and no
        // worker sees it.
        return in_transaction([&] {
            // The leading 0 is not stored: insert_job() leaves the id to the table. The member is
            // the job's owner, which is what take() goes by when it shares out turns.
            if (!insert_job({0, "grade", s.id, s.member_id, 0})) return false;
            // Has to be read before the next insert on this connection, which would replace it.
            const long long job_id = sqlite3_last_insert_rowid(db);
            return statement(db,
                             "INSERT INTO submissions (id, assignment_id, member_id, files, created, late, job)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?)")
                .bind(s.id, s.assignment_id, s.member_id, *files, s.created, s.late, job_id)
                .done();
        });
    }

    std::optional<submission> get_submission(const std::string& id) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db, submission_select + "WHERE s.id = ?");
        if (!st.bind(id).row()) return std::nullopt;
        return submission_at(st);
    }

    std::vector<submission> latest_submissions(const std::string& assignment_id) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        // For each row the inner query finds the same member's newest submission to the
        // assignment, and the row stays only if it is that one, which leaves one per member. Two
        // with the same `created` are settled by rowid: the one inserted later wins.
        statement st(db, submission_select +
                             "WHERE s.assignment_id = ? AND s.rowid = (SELECT l.rowid FROM submissions l"
                             " WHERE l.assignment_id = s.assignment_id AND l.member_id = s.member_id"
                             " ORDER BY l.created DESC, l.rowid DESC LIMIT 1) ORDER BY s.member_id");
        st.bind(assignment_id);
        std::vector<submission> out;
        while (st.row()) out.push_back(submission_at(st));
        return out;
    }

    long long regrade(const std::string& assignment_id) override
    {
        // Read before the lock is taken: latest_submissions() locks the same mutex, which is not
        // recursive, so calling it with the lock held would deadlock.
        std::vector<submission> latest = latest_submissions(assignment_id);
        const std::lock_guard<std::mutex> hold(lock);
        long long queued = 0;
        in_transaction([&] {
            for (const submission& s : latest) {
                // One still waiting is graded on the assignment as it is now anyway.
                if (s.state == job_state::queued) continue;
                // A running or done submission gets a new job and is pointed at it. The old job's
                // row stays, but reads join on submissions.job, so its result no longer shows.
                // With latest submissions queued, running and done, two jobs are added.
                if (!insert_job({0, "grade", s.id, s.member_id, 0})) return false;
                if (!statement(db, "UPDATE submissions SET job = ? WHERE id = ?")
                         .bind(static_cast<long long>(sqlite3_last_insert_rowid(db)), s.id)
                         .done())
                    return false;
                ++queued;
            }
            return true;
        });
        return queued;
    }

    bool put_file(const std::string& name, const std::string& bytes) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        // A file of the same name is replaced, and its `created` starts again.
        statement st(db,
                     std::string("INSERT OR REPLACE INTO files (name, bytes, created) VALUES (?, ?, ") + now_sql + ")");
        st.bind(name, blob{bytes});
        return st.done();
    }

    std::optional<std::string> file(const std::string& name) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db, "SELECT bytes FROM files WHERE name = ?");
        if (!st.bind(name).row()) return std::nullopt;
        return st.text(0);
    }

    bool put_page(const std::string& key, const built_page& p, long long most_bytes) override
    {
        // The page's size is its result plus its files, the figure make_room() adds up: a result
        // of 100 bytes with files of 2000 and 300 counts as 2400.
        long long bytes = static_cast<long long>(p.result.size());
        for (const auto& [name, content] : p.files) bytes += static_cast<long long>(content.size());
        const std::lock_guard<std::mutex> hold(lock);
        // The page row comes before its files, which refer to it. If the key is already stored,
        // the insert changes nothing and the files are skipped, so the first build stays whole
        // instead of being mixed with a second. Room is made in either case.
        return in_transaction([&] {
            if (!statement(db, std::string("INSERT INTO pages (key, result, bytes, used, created) VALUES (?, ?, ?, ") +
                                   now_ms_sql + ", " + now_ms_sql + ") ON CONFLICT (key) DO NOTHING")
                     .bind(key, p.result, bytes)
                     .done())
                return false;
            if (sqlite3_changes(db) == 1)
                for (const auto& [name, content] : p.files)
                    if (!statement(db, "INSERT INTO page_files (page, name, bytes) VALUES (?, ?, ?)")
                             .bind(key, name, blob{content})
                             .done())
                        return false;
            return make_room(key, most_bytes);
        });
    }

    std::optional<std::string> page_result(const std::string& key) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        // Marked as used before it is read. For an unknown key this updates nothing, and its
        // outcome is not looked at: the read goes ahead even if the mark could not be written.
        touch(key);
        statement st(db, "SELECT result FROM pages WHERE key = ?");
        if (!st.bind(key).row()) return std::nullopt;
        return st.text(0);
    }

    std::optional<std::string> page_file(const std::string& key, const std::string& name) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        touch(key);
        statement st(db, "SELECT bytes FROM page_files WHERE page = ? AND name = ?");
        if (!st.bind(key, name).row()) return std::nullopt;
        return st.text(0);
    }

    bool add_page_file(const std::string& key, const std::string& name, const std::string& bytes,
                       long long most_bytes) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        return in_transaction([&] {
            // Inserts only while the page is still stored, as make_room() may have dropped it
            // since the caller saw it; that is why `key` is bound twice. The WHERE also lets
            // SQLite's parser take the ON that follows as a conflict clause and not as part of a
            // join.
            if (!statement(db,
                           "INSERT INTO page_files (page, name, bytes) SELECT ?, ?, ? WHERE EXISTS"
                           " (SELECT 1 FROM pages WHERE key = ?) ON CONFLICT DO NOTHING")
                     .bind(key, name, blob{bytes}, key)
                     .done())
                return false;
            // Made by another front end meanwhile: theirs is kept and counted.
            if (sqlite3_changes(db) == 1 && (!statement(db, "UPDATE pages SET bytes = bytes + ? WHERE key = ?")
                                                  .bind(static_cast<long long>(bytes.size()), key)
                                                  .done() ||
                                             !make_room(key, most_bytes)))
                return false;
            // True if the file is there now, whether this call or an earlier one stored it; false
            // if the page is gone.
            return statement(db, "SELECT 1 FROM page_files WHERE page = ? AND name = ?").bind(key, name).row();
        });
    }

    bool enqueue(const job& j) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        return insert_job(j);
    }

    // Answers the id of the open job for the same kind and ref if there is one, else that of a new
    // job, with `made` set. 0 means that `most_open` jobs of the kind are already open, and -1
    // that the database failed; neither can be a real id, as AUTOINCREMENT starts at 1. The write
    // lock is held from the first look to the insert, so no other process can add a job in
    // between.
    long long enqueue_once(const job& j, long long most_open, bool& made) override
    {
        made = false;
        const std::lock_guard<std::mutex> hold(lock);
        long long id = -1;
        const bool answered = in_transaction([&] {
            // Looked up before the limit is checked, so a caller whose job is already open gets
            // its id even when the queue is full.
            statement open(db,
                           "SELECT id FROM jobs WHERE kind = ? AND state IN ('queued', 'running') AND ref = ?"
                           " ORDER BY id LIMIT 1");
            if (open.bind(j.kind, j.ref).row()) {
                id = open.number(0);
                return true;
            }
            statement count(db, "SELECT COUNT(*) FROM jobs WHERE kind = ? AND state IN ('queued', 'running')");
            if (!count.bind(j.kind).row()) return false;
            // With most_open 5, a fifth job is still added when four are open; when five are, the
            // answer is 0.
            if (count.number(0) >= most_open) {
                id = 0;
                return true;
            }
            if (!insert_job(j)) return false;
            id = sqlite3_last_insert_rowid(db);
            made = true;
            return true;
        });
        // The steps may have succeeded and the COMMIT failed, so `made` is cleared again: the job
        // was rolled back.
        if (!answered) {
            made = false;
            return -1;
        }
        return id;
    }

    std::optional<job> take(const std::string& worker, int lease_seconds) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        // Free: waiting, or running on a lease that ran out. A free build first, the oldest:
        // someone waits on it. Of the rest, an owner's jobs wait while one of theirs runs;
        // the oldest goes first, which is every owner's first before anyone's second, as an
        // owner's earlier jobs are older.
        const auto free_job = [](const char* j) {
            // A lease that runs to second 100 still holds at 100 and is free from 101. `j` is a
            // table alias written in this function, not input.
            return std::string("(") + j + ".state = 'queued' OR (" + j + ".state = 'running' AND " + j +
                   ".lease_until < " + now_sql + "))";
        };
        // Choosing and claiming are one UPDATE, so two workers cannot take the same job. COALESCE
        // falls to the second query when no build is free; if that finds nothing too, id = NULL
        // matches no row. Example: owner A has jobs 1 and 2, B has 3. Job 1 is taken first; while
        // it runs, 2 is passed over and 3 goes next. Jobs with an empty owner are not held back.
        // The condition on b.state looks redundant but repeats that of the index jobs_open_builds,
        // without which SQLite could not use it.
        statement st(db, std::string("UPDATE jobs SET state = 'running', worker = ?, lease_until = ") + now_sql +
                             " + ?, attempts = attempts + 1 WHERE id = COALESCE((SELECT b.id FROM jobs b"
                             " WHERE b.kind = 'build' AND b.state <> 'done' AND " +
                             free_job("b") + " ORDER BY b.id LIMIT 1), (SELECT j.id FROM jobs j WHERE " +
                             free_job("j") +
                             " AND (j.owner = '' OR NOT EXISTS (SELECT 1 FROM jobs r WHERE r.owner = j.owner"
                             " AND r.state = 'running' AND r.lease_until >= " +
                             now_sql +
                             " AND r.id <> j.id)) ORDER BY j.id LIMIT 1))"
                             " RETURNING id, kind, ref, owner, attempts, input");
        // SQLite makes the whole update before it hands out the first RETURNING row, so one step
        // is enough. `attempts` is the raised count: 1 on the first take.
        if (!st.bind(worker, lease_seconds).row()) return std::nullopt;
        return job{st.number(0), st.text(1), st.text(2), st.text(3), static_cast<int>(st.number(4)), st.text(5)};
    }

    // Works only while the job is still marked as this worker's. A lease that ran out can be
    // renewed as long as nobody else took the job; after that the name no longer matches and the
    // answer is false.
    bool renew(long long job_id, const std::string& worker, int lease_seconds) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db, std::string("UPDATE jobs SET lease_until = ") + now_sql +
                             " + ? WHERE id = ? AND worker = ? AND state = 'running'");
        return st.bind(lease_seconds, job_id, worker).done() && sqlite3_changes(db) == 1;
    }

    // Recorded only for the worker that holds the job. One whose lease ran out and whose job went
    // to another gets false, and its result is dropped; so does a second finish of the same job.
    bool finish(long long job_id, const std::string& worker, const std::string& result) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db,
                     "UPDATE jobs SET state = 'done', result = ?, lease_until = NULL"
                     " WHERE id = ? AND worker = ? AND state = 'running'");
        return st.bind(result, job_id, worker).done() && sqlite3_changes(db) == 1;
    }

    std::optional<job_progress> job_status(long long job_id) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db, "SELECT state, COALESCE(result, '') FROM jobs WHERE id = ?");
        if (!st.bind(job_id).row()) return std::nullopt;
        return job_progress{state_of(st.text(0)), st.text(1)};
    }

    // Age counts from when the job was made, not from when it finished: at second 1000 with
    // `seconds` 300, done jobs made at 700 or earlier go. A job that a submission refers to cannot
    // be deleted: the foreign key makes the whole statement fail, and the answer is 0.
    long long drop_done_jobs(const std::string& kind, int seconds) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(
            db, std::string("DELETE FROM jobs WHERE kind = ? AND state = 'done' AND created <= ") + now_sql + " - ?");
        return st.bind(kind, seconds).done() ? sqlite3_changes(db) : 0;
    }

    std::optional<std::map<std::string, queue_length>> queue_by_kind() override
    {
        const std::lock_guard<std::mutex> hold(lock);
        // A comparison is 0 or 1 in SQLite, so SUM counts the matches. The CASE gives NULL for
        // running jobs and MIN passes over NULL, so the age is that of the oldest queued job, or 0
        // if none is queued: at second 1000, jobs queued since 940 and 970 give 60. A kind without
        // open jobs has no entry.
        statement st(db, std::string("SELECT kind, SUM(state = 'queued'), SUM(state = 'running'), COALESCE(") +
                             now_sql +
                             " - MIN(CASE WHEN state = 'queued' THEN created END), 0) FROM jobs"
                             " WHERE state IN ('queued', 'running') GROUP BY kind");
        std::map<std::string, queue_length> out;
        int step = SQLITE_ROW;
        while ((step = st.step()) == SQLITE_ROW) out[st.text(0)] = {st.number(1), st.number(2), st.number(3)};
        // The loop also ends on an error; without this check a partial count would pass for a full
        // one.
        if (step != SQLITE_DONE) return std::nullopt;
        return out;
    }

    long long queued_jobs(long long& oldest_seconds) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db, std::string("SELECT COUNT(*), COALESCE(") + now_sql +
                             " - MIN(created), 0) FROM jobs WHERE state = 'queued'");
        oldest_seconds = 0;
        // An aggregate without GROUP BY returns a row even for an empty queue, with 0 and 0, so no
        // row here means a failure.
        if (!st.row()) return -1;
        oldest_seconds = st.number(1);
        return st.number(0);
    }

private:
    // The trailing space matters, as callers append their WHERE. assignment_at() reads the columns
    // by position, so the two must change together.
    const std::string assignment_select =
        "SELECT id, class_code, title, statement, starter, solution, scripts, time_limit, due FROM assignments ";
    // Read by position in submission_at(). State and result come from the submission's current
    // job; the inner join leaves out a submission without one. The last column counts the queued
    // jobs of whatever kind with a lower id.
    const std::string submission_select =
        "SELECT s.id, s.assignment_id, s.member_id, s.files, s.created, s.late, j.state, COALESCE(j.result, ''),"
        " (SELECT COUNT(*) FROM jobs q WHERE q.state = 'queued' AND q.id < j.id)"
        " FROM submissions s JOIN jobs j ON j.id = s.job ";

    // BEGIN IMMEDIATE takes the write lock at the start, so what `steps` reads cannot be changed
    // by another process before it writes. When `steps` returns false or the COMMIT fails,
    // everything is rolled back. The caller holds `lock`. Calls cannot be nested: SQLite refuses a
    // BEGIN inside a transaction.
    template <typename F>
    bool in_transaction(F&& steps)
    {
        std::string why;
        if (!exec(db, "BEGIN IMMEDIATE", why)) return false;
        if (steps() && exec(db, "COMMIT", why)) return true;
        exec(db, "ROLLBACK", why);
        return false;
    }

    // The class code is passed separately because put_class() stores its teacher under the new
    // class's code, whatever m.class_code says.
    bool insert_member(const member& m, const std::string& class_code, const std::string& key_hash)
    {
        return statement(db, std::string("INSERT INTO members (id, class_code, name, teacher, key_hash, created)"
                                         " VALUES (?, ?, ?, ?, ?, ") +
                                 now_sql + ")")
            .bind(m.id, class_code, m.name, m.teacher, key_hash)
            .done();
    }

    // The job's own id and attempts are ignored: the table gives the next id and starts attempts
    // at 0.
    bool insert_job(const job& j)
    {
        return statement(db, std::string("INSERT INTO jobs (kind, ref, owner, input, state, created)"
                                         " VALUES (?, ?, ?, ?, 'queued', ") +
                                 now_sql + ")")
            .bind(j.kind, j.ref, j.owner, j.input)
            .done();
    }

    // A page read counts as a use, written at most once a second: reading a page's three
    // files is one write, not three.
    void touch(const std::string& key)
    {
        // With `used` at 5000, a read at 5600 or 6000 writes nothing and one at 6001 does.
        statement(db, std::string("UPDATE pages SET used = ") + now_ms_sql + " WHERE key = ? AND used < " + now_ms_sql +
                          " - 1000")
            .bind(key)
            .done();
    }

    // Drops the pages used least recently until those left take at most `most_bytes`;
    // `kept` stays whatever it takes.
    bool make_room(const std::string& kept, long long most_bytes)
    {
        // The window adds up sizes with `kept` first and then from the latest used to the oldest,
        // and pages whose running total is over the limit go. With a limit of 100, a kept page of
        // 60 and others of 30 and 20, the totals are 60, 90 and 110, so only the last is dropped.
        // Its files go with it through ON DELETE CASCADE, which needs foreign_keys to be on.
        return statement(db,
                         "DELETE FROM pages WHERE key IN (SELECT key FROM (SELECT key, SUM(bytes) OVER (ORDER BY"
                         " key = ? DESC, used DESC, created DESC, key ROWS UNBOUNDED PRECEDING) AS total FROM pages)"
                         " WHERE total > ? AND key <> ?)")
            .bind(kept, most_bytes, kept)
            .done();
    }

    // Expects id, class_code, name and teacher in that order; the queries of member_by_key() and
    // members() must keep to it.
    static member member_at(const statement& st)
    {
        return member{st.text(0), st.text(1), st.text(2), st.number(3) != 0};
    }

    static assignment assignment_at(const statement& st)
    {
        assignment a;
        a.id = st.text(0);
        a.class_code = st.text(1);
        a.title = st.text(2);
        a.statement = st.text(3);
        a.starter = st.text(4);
        a.solution = files_of(st.text(5));
        a.scripts = scripts_of(st.text(6));
        a.time_limit = static_cast<int>(st.number(7));
        a.due = st.number(8);
        return a;
    }

    static submission submission_at(const statement& st)
    {
        submission s;
        s.id = st.text(0);
        s.assignment_id = st.text(1);
        s.member_id = st.text(2);
        s.files = files_of(st.text(3));
        s.created = st.number(4);
        s.late = st.number(5) != 0;
        s.state = state_of(st.text(6));
        s.result = st.text(7);
        // The query counts the jobs ahead whatever the state, but the figure means something only
        // while this one waits. With jobs 4 and 7 queued, a submission queued as job 9 has 2
        // ahead.
        s.ahead = s.state == job_state::queued ? st.number(8) : 0;
        return s;
    }

    sqlite3* db;
    // Not recursive: a public method that holds it must not call another public method.
    std::mutex lock;
};

// Runs the first `steps` steps that the database has not had yet, each with its version in one
// transaction. The version is read inside it, the write lock held: a server starting at the
// same time waits, then finds the step done.
bool migrate(sqlite3* db, int steps, std::string& why)
{
    // Each turn is one transaction and runs at most one step. From version 1 with `steps` 3, the
    // first turn runs the second step, the next the third, and the last finds version 3 and ends.
    for (;;) {
        if (!exec(db, "BEGIN IMMEDIATE", why)) return false;
        int have = -1;
        {
            // In a block of its own so that the statement is finalized before the step or a
            // ROLLBACK runs.
            statement st(db, "PRAGMA user_version");
            if (st.row()) have = static_cast<int>(st.number(0));
        }
        // Takes the errors of the rollbacks, so that `why` keeps the reason for the failure
        // itself.
        std::string ignored;
        if (have < 0) {
            // Copied before the ROLLBACK, which would replace the connection's last error.
            why = sqlite3_errmsg(db);
            exec(db, "ROLLBACK", ignored);
            return false;
        }
        if (have > static_cast<int>(std::size(migration_tbl))) {
            why = "the database is of a newer playground (schema " + std::to_string(have) + ")";
            exec(db, "ROLLBACK", ignored);
            return false;
        }
        // Nothing was changed, but the transaction has to be ended to release the write lock. A
        // database already past `steps` is left as it is.
        if (have >= steps) return exec(db, "COMMIT", why);
        const std::string step =
            std::string(migration_tbl[have]) + "; PRAGMA user_version = " + std::to_string(have + 1) + "; COMMIT;";
        if (!exec(db, step.c_str(), why)) {
            exec(db, "ROLLBACK", ignored);
            return false;
        }
    }
}

}  // namespace

// Taken from the table, so a step added there is counted without a change here.
int sqlite_schema_steps() { return static_cast<int>(std::size(migration_tbl)); }

std::unique_ptr<store> open_sqlite_steps(const std::string& file, int steps, std::string& why)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails; it carries the message
        // and still has to be closed. It is null only when there was no memory for it, and closing
        // null does nothing.
        why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    // Up to five seconds of waiting for another connection's lock before a statement answers busy.
    // The loop below allows about the same: 100 tries, 50 milliseconds apart.
    sqlite3_busy_timeout(db, 5000);
    // A new file turned to WAL is taken whole: processes starting at once can each hold what
    // the other needs, which SQLite answers busy at once rather than wait. Tried again, as
    // the busy timeout would.
    for (int tries = 0;
         tries < 100 && sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) == SQLITE_BUSY;
         ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Written to disk before anything is answered: what was acknowledged survives a crash.
    if (!exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON", why) ||
        !migrate(db, steps, why)) {
        // No store owns the connection yet, so it is closed by hand; from the return below on, the
        // store's destructor does it.
        sqlite3_close(db);
        return nullptr;
    }
    return std::make_unique<sqlite_store>(db);
}

std::unique_ptr<store> open_sqlite(const std::string& file, std::string& why)
{
    return open_sqlite_steps(file, sqlite_schema_steps(), why);
}

}  // namespace genv_playground
