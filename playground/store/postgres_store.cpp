// The store in PostgreSQL, through libpq's C API with bound parameters only. The schema is
// brought up to date at start-up by numbered steps, each in a transaction of its own and
// recorded in schema_version; start-ups at the same time wait for each other.
#include "columns.hpp"
#include "schema_steps.hpp"

#include <condition_variable>
#include <cstdlib>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>
#include <string_view>

namespace genv_playground {

namespace {

// The schema's steps, in order; step N is recorded as version N + 1. Never edited once shipped.
// Names and ids sort as bytes (COLLATE "C"), as SQLite sorts them, whatever the server's locale.
const char* const migration_tbl[] = {
    "CREATE TABLE shares (id text PRIMARY KEY, source text NOT NULL, created timestamptz NOT NULL DEFAULT now())",

    "CREATE TABLE classes (code text PRIMARY KEY, created timestamptz NOT NULL DEFAULT now());"
    "CREATE TABLE members (id text COLLATE \"C\" PRIMARY KEY, class_code text NOT NULL REFERENCES classes (code),"
    " name text COLLATE \"C\" NOT NULL, teacher boolean NOT NULL, key_hash text NOT NULL UNIQUE,"
    " created timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX members_of ON members (class_code);"
    "CREATE TABLE assignments (id text PRIMARY KEY, class_code text NOT NULL REFERENCES classes (code),"
    " title text NOT NULL, statement text NOT NULL, starter text NOT NULL, solution text NOT NULL,"
    " scripts text NOT NULL, time_limit integer NOT NULL, due bigint NOT NULL,"
    " made bigint GENERATED ALWAYS AS IDENTITY);"
    "CREATE INDEX assignments_of ON assignments (class_code, made);"
    "CREATE TABLE jobs (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, kind text NOT NULL,"
    " ref text NOT NULL, owner text NOT NULL, state text NOT NULL CHECK (state IN ('queued', 'running', 'done')),"
    " worker text, lease_until timestamptz, attempts integer NOT NULL DEFAULT 0, result text,"
    " created timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX jobs_open ON jobs (id) WHERE state <> 'done';"
    "CREATE INDEX jobs_running ON jobs (owner, lease_until) WHERE state = 'running';"
    "CREATE TABLE submissions (id text PRIMARY KEY, assignment_id text NOT NULL REFERENCES assignments (id),"
    " member_id text COLLATE \"C\" NOT NULL REFERENCES members (id), files text NOT NULL, created bigint NOT NULL,"
    " late boolean NOT NULL, job bigint NOT NULL REFERENCES jobs (id), made bigint GENERATED ALWAYS AS IDENTITY);"
    "CREATE INDEX submissions_of ON submissions (assignment_id, member_id, created DESC, made DESC);"
    "CREATE TABLE files (name text PRIMARY KEY, bytes bytea NOT NULL, created timestamptz NOT NULL DEFAULT now())",

    // Builds through the queue, one open job per page; built pages kept here, with their last use.
    "ALTER TABLE jobs ADD COLUMN input text NOT NULL DEFAULT '';"
    "CREATE UNIQUE INDEX jobs_one_open_build ON jobs (ref) WHERE kind = 'build' AND state <> 'done';"
    "CREATE INDEX jobs_open_builds ON jobs (id) WHERE kind = 'build' AND state <> 'done';"
    "CREATE INDEX jobs_by_kind ON jobs (kind, state, ref);"
    "CREATE INDEX submissions_by_job ON submissions (job);"
    "CREATE TABLE pages (key text PRIMARY KEY, result text NOT NULL, bytes bigint NOT NULL,"
    " used timestamptz NOT NULL, created timestamptz NOT NULL);"
    "CREATE TABLE page_files (page text NOT NULL REFERENCES pages (key) ON DELETE CASCADE, name text NOT NULL,"
    " bytes bytea NOT NULL, PRIMARY KEY (page, name))",
};

// Transactions under an advisory lock: one held while the schema changes, one while a job is
// chosen. Taking jobs one at a time is what keeps an owner from having two running, across all
// servers. Read committed whatever the server's default: each statement after the lock sees
// what the one before committed.
const char* const begin_migration =
    "BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock(7450482611639549953)";
const char* const begin_take =
    "BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock(7450482611639549954)";
// One while a job is queued once, its kind counted; one while pages are kept and room made.
const char* const begin_enqueue_once =
    "BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock(7450482611639549955)";
const char* const begin_pages =
    "BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock(7450482611639549956)";

// Connections each server keeps, each used by one call at a time.
const std::size_t pool_size = 4;

// Type ids of PostgreSQL's built-in types, fixed by its catalogue.
const Oid bool_oid = 16, bytea_oid = 17, int8_oid = 20, text_oid = 25;

// One value bound to a statement. Texts and bytes go in the binary form, which is their bytes
// as they are: the server refuses a NUL byte or bytes that are not its encoding, where the
// text form would end the value at the NUL unseen.
struct param {
    Oid type;
    std::string_view bytes;
    std::string number;  // a number's or a flag's text
};

param text(std::string_view s) { return {text_oid, s, {}}; }
param bytes(std::string_view s) { return {bytea_oid, s, {}}; }
param number(long long v) { return {int8_oid, {}, std::to_string(v)}; }
param flag(bool v) { return {bool_oid, {}, v ? "t" : "f"}; }

struct result_free {
    void operator()(PGresult* r) const { PQclear(r); }
};
using result = std::unique_ptr<PGresult, result_free>;

struct connection_close {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using connection = std::unique_ptr<PGconn, connection_close>;

std::string cell(const result& r, int row, int col)
{
    return std::string(PQgetvalue(r.get(), row, col), static_cast<std::size_t>(PQgetlength(r.get(), row, col)));
}
long long cell_number(const result& r, int row, int col)
{
    return std::strtoll(PQgetvalue(r.get(), row, col), nullptr, 10);
}
bool cell_flag(const result& r, int row, int col) { return PQgetvalue(r.get(), row, col)[0] == 't'; }
long long changed(const result& r) { return r ? std::strtoll(PQcmdTuples(r.get()), nullptr, 10) : 0; }

// The statement's result, or null when it failed. Results come as text unless `binary`.
result run(PGconn* c, const char* sql, std::initializer_list<param> params, bool binary = false)
{
    if (!c) return nullptr;
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const param& p : params) {
        types.push_back(p.type);
        const bool raw = p.type == text_oid || p.type == bytea_oid;
        values.push_back(raw ? p.bytes.data() : p.number.c_str());
        lengths.push_back(raw ? static_cast<int>(p.bytes.size()) : 0);
        formats.push_back(raw ? 1 : 0);
    }
    result r(PQexecParams(c, sql, static_cast<int>(params.size()), types.data(), values.data(), lengths.data(),
                          formats.data(), binary ? 1 : 0));
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return nullptr;
    return r;
}

// Commands without values (BEGIN, COMMIT, a step of the schema), several at once.
bool exec(PGconn* c, const char* sql)
{
    if (!c) return false;
    const result r(PQexec(c, sql));
    const ExecStatusType status = PQresultStatus(r.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// A message of libpq's, on one line, and never with the password in it.
std::string shown(std::string message, const std::string& password)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    for (char& ch : message)
        if (ch == '\n') ch = ' ';
    if (!password.empty() && message.find(password) != std::string::npos)
        return "PostgreSQL refused the connection (its message is not shown: it holds the password)";
    return message;
}

// The password the connection string holds, if any; false when libpq cannot read the string.
bool password_in(const std::string& conninfo, std::string& password)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    // libpq's message quotes the string's words, and a password may be among them.
    PQfreemem(error);
    if (!options) return false;
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val) password = o->val;
    PQconninfoFree(options);
    return true;
}

connection connect(const std::string& conninfo, std::string& why)
{
    std::string password;
    if (!password_in(conninfo, password)) {
        why = "the connection string is not understood (postgresql://USER@HOST/DATABASE, or libpq's key=value form)";
        return nullptr;
    }
    // A server that does not answer is given up after 10 s, and the connections are named in
    // pg_stat_activity, unless the string says otherwise: its values come after and win.
    const char* const keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* const values[] = {"10", "genv-playground", conninfo.c_str(), nullptr};
    connection c(PQconnectdbParams(keys, values, 1));
    if (!c) {
        why = "out of memory";
        return nullptr;
    }
    if (PQstatus(c.get()) != CONNECTION_OK) {
        why = shown(PQerrorMessage(c.get()), password);
        return nullptr;
    }
    // The server's notices ("already exists, skipping") are not for the playground's log.
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    return c;
}

// An idle connection that the server has closed (it restarted) has its goodbye and its end
// waiting to be read. Reading them now lets the call connect again instead of failing.
bool alive(PGconn* c)
{
    for (int i = 0; i < 8 && PQstatus(c) == CONNECTION_OK; ++i) {
        pollfd p{PQsocket(c), POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !PQconsumeInput(c)) break;
    }
    return PQstatus(c) == CONNECTION_OK;
}

// The connections of one store. One that was lost is opened again by the next call.
class pool {
public:
    pool(std::string info, connection first) : conninfo(std::move(info))
    {
        idle.push_back(std::move(first));
        while (idle.size() < pool_size) idle.emplace_back();
    }

    connection acquire()
    {
        std::unique_lock<std::mutex> hold(lock);
        freed.wait(hold, [this] { return !idle.empty(); });
        connection c = std::move(idle.back());
        idle.pop_back();
        return c;
    }

    void release(connection c)
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            idle.push_back(std::move(c));
        }
        freed.notify_one();
    }

    const std::string conninfo;

private:
    std::mutex lock;
    std::condition_variable freed;
    std::vector<connection> idle;  // null: not connected (yet, or since it was lost)
};

// One call's connection, for as long as the call lasts. A transaction the call left open
// (it failed half-way) is rolled back before the connection serves another.
class session {
public:
    explicit session(pool& p) : from(p), c(p.acquire())
    {
        if (c && !alive(c.get())) c.reset();
        std::string why;
        if (!c) c = connect(from.conninfo, why);
    }
    ~session()
    {
        if (c && PQstatus(c.get()) == CONNECTION_OK && PQtransactionStatus(c.get()) != PQTRANS_IDLE)
            genv_playground::exec(c.get(), "ROLLBACK");
        if (c && (PQstatus(c.get()) != CONNECTION_OK || PQtransactionStatus(c.get()) != PQTRANS_IDLE)) c.reset();
        from.release(std::move(c));
    }
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    result run(const char* sql, std::initializer_list<param> params = {}, bool binary = false)
    {
        return genv_playground::run(c.get(), sql, params, binary);
    }
    bool exec(const char* sql) { return genv_playground::exec(c.get(), sql); }

private:
    pool& from;
    connection c;
};

job_state state_of(const std::string& s)
{
    return s == "done" ? job_state::done : s == "running" ? job_state::running : job_state::queued;
}

const char* const member_select = "SELECT id, class_code, name, teacher FROM members ";
const char* const assignment_select =
    "SELECT id, class_code, title, statement, starter, solution, scripts, time_limit, due FROM assignments ";
// A submission with its grading job: while the job waits, the jobs queued before it.
const char* const submission_select =
    "SELECT s.id, s.assignment_id, s.member_id, s.files, s.created, s.late, j.state, coalesce(j.result, ''),"
    " (SELECT count(*) FROM jobs q WHERE q.state = 'queued' AND q.id < j.id)"
    " FROM submissions s JOIN jobs j ON j.id = s.job ";

member member_at(const result& r, int row)
{
    return member{cell(r, row, 0), cell(r, row, 1), cell(r, row, 2), cell_flag(r, row, 3)};
}

assignment assignment_at(const result& r, int row)
{
    assignment a;
    a.id = cell(r, row, 0);
    a.class_code = cell(r, row, 1);
    a.title = cell(r, row, 2);
    a.statement = cell(r, row, 3);
    a.starter = cell(r, row, 4);
    a.solution = files_of(cell(r, row, 5));
    a.scripts = scripts_of(cell(r, row, 6));
    a.time_limit = static_cast<int>(cell_number(r, row, 7));
    a.due = cell_number(r, row, 8);
    return a;
}

submission submission_at(const result& r, int row)
{
    submission s;
    s.id = cell(r, row, 0);
    s.assignment_id = cell(r, row, 1);
    s.member_id = cell(r, row, 2);
    s.files = files_of(cell(r, row, 3));
    s.created = cell_number(r, row, 4);
    s.late = cell_flag(r, row, 5);
    s.state = state_of(cell(r, row, 6));
    s.result = cell(r, row, 7);
    s.ahead = s.state == job_state::queued ? cell_number(r, row, 8) : 0;
    return s;
}

class postgres_store : public store {
public:
    postgres_store(const std::string& conninfo, connection first) : connections(conninfo, std::move(first)) {}

    bool put_share(const std::string& id, const std::string& source) override
    {
        session s(connections);
        return changed(s.run("INSERT INTO shares (id, source) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                             {text(id), text(source)})) == 1;
    }

    std::optional<std::string> share(const std::string& id) override
    {
        session s(connections);
        const result r = s.run("SELECT source FROM shares WHERE id = $1", {text(id)});
        if (!r || PQntuples(r.get()) != 1) return std::nullopt;
        return cell(r, 0, 0);
    }

    bool put_class(const std::string& code, const member& teacher, const std::string& key_hash) override
    {
        session s(connections);
        return s.exec("BEGIN") &&
               changed(s.run("INSERT INTO classes (code) VALUES ($1) ON CONFLICT DO NOTHING", {text(code)})) == 1 &&
               insert_member(s, teacher, code, key_hash) && s.exec("COMMIT");
    }

    bool put_member(const member& m, const std::string& key_hash) override
    {
        session s(connections);
        return insert_member(s, m, m.class_code, key_hash);
    }

    std::optional<member> member_by_key(const std::string& key_hash) override
    {
        session s(connections);
        const result r = s.run((std::string(member_select) + "WHERE key_hash = $1").c_str(), {text(key_hash)});
        if (!r || PQntuples(r.get()) != 1) return std::nullopt;
        return member_at(r, 0);
    }

    std::vector<member> members(const std::string& class_code) override
    {
        session s(connections);
        const result r =
            s.run((std::string(member_select) + "WHERE class_code = $1 ORDER BY name, id").c_str(), {text(class_code)});
        std::vector<member> out;
        for (int i = 0; r && i < PQntuples(r.get()); ++i) out.push_back(member_at(r, i));
        return out;
    }

    bool put_assignment(const assignment& a) override
    {
        const std::optional<std::string> solution = files_json(a.solution), scripts = scripts_json(a.scripts);
        if (!solution || !scripts) return false;
        session s(connections);
        // Replaced only within its own class: another class's assignment of the same id stays.
        return changed(s.run("INSERT INTO assignments (id, class_code, title, statement, starter, solution, scripts,"
                             " time_limit, due) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (id) DO"
                             " UPDATE SET title = excluded.title, statement = excluded.statement,"
                             " starter = excluded.starter, solution = excluded.solution, scripts = excluded.scripts,"
                             " time_limit = excluded.time_limit, due = excluded.due"
                             " WHERE assignments.class_code = excluded.class_code",
                             {text(a.id), text(a.class_code), text(a.title), text(a.statement), text(a.starter),
                              text(*solution), text(*scripts), number(a.time_limit), number(a.due)})) == 1;
    }

    std::optional<assignment> get_assignment(const std::string& id) override
    {
        session s(connections);
        const result r = s.run((std::string(assignment_select) + "WHERE id = $1").c_str(), {text(id)});
        if (!r || PQntuples(r.get()) != 1) return std::nullopt;
        return assignment_at(r, 0);
    }

    std::vector<assignment> assignments(const std::string& class_code) override
    {
        session s(connections);
        const result r =
            s.run((std::string(assignment_select) + "WHERE class_code = $1 ORDER BY made").c_str(), {text(class_code)});
        std::vector<assignment> out;
        for (int i = 0; r && i < PQntuples(r.get()); ++i) out.push_back(assignment_at(r, i));
        return out;
    }

    bool submit(const submission& sub) override
    {
        const std::optional<std::string> files = files_json(sub.files);
        if (!files) return false;
        session s(connections);
        // One statement: the job and the submission are kept together or not at all.
        return changed(s.run("WITH j AS (INSERT INTO jobs (kind, ref, owner, state) VALUES ('grade', $1, $3,"
                             " 'queued') RETURNING id) INSERT INTO submissions (id, assignment_id, member_id, files,"
                             " created, late, job) SELECT $1, $2, $3, $4, $5, $6, j.id FROM j",
                             {text(sub.id), text(sub.assignment_id), text(sub.member_id), text(*files),
                              number(sub.created), flag(sub.late)})) == 1;
    }

    std::optional<submission> get_submission(const std::string& id) override
    {
        session s(connections);
        const result r = s.run((std::string(submission_select) + "WHERE s.id = $1").c_str(), {text(id)});
        if (!r || PQntuples(r.get()) != 1) return std::nullopt;
        return submission_at(r, 0);
    }

    std::vector<submission> latest_submissions(const std::string& assignment_id) override
    {
        session s(connections);
        // Newest by its time, and of two in the same second, the one submitted last.
        const result r = s.run(
            (std::string(submission_select) + "WHERE s.id IN (SELECT DISTINCT ON (member_id) id FROM submissions"
                                              " WHERE assignment_id = $1 ORDER BY member_id, created DESC, made DESC)"
                                              " ORDER BY s.member_id")
                .c_str(),
            {text(assignment_id)});
        std::vector<submission> out;
        for (int i = 0; r && i < PQntuples(r.get()); ++i) out.push_back(submission_at(r, i));
        return out;
    }

    long long regrade(const std::string& assignment_id) override
    {
        session s(connections);
        // One still waiting is graded on the assignment as it is now anyway.
        return changed(
            s.run("WITH latest AS (SELECT DISTINCT ON (member_id) id, member_id, job FROM submissions"
                  " WHERE assignment_id = $1 ORDER BY member_id, created DESC, made DESC),"
                  " again AS (INSERT INTO jobs (kind, ref, owner, state) SELECT 'grade', l.id, l.member_id,"
                  " 'queued' FROM latest l JOIN jobs j ON j.id = l.job WHERE j.state <> 'queued'"
                  " ORDER BY l.member_id RETURNING id, ref)"
                  " UPDATE submissions SET job = again.id FROM again WHERE submissions.id = again.ref",
                  {text(assignment_id)}));
    }

    bool put_file(const std::string& name, const std::string& content) override
    {
        session s(connections);
        return changed(s.run("INSERT INTO files (name, bytes) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE"
                             " SET bytes = excluded.bytes, created = now()",
                             {text(name), bytes(content)})) == 1;
    }

    std::optional<std::string> file(const std::string& name) override
    {
        session s(connections);
        // bytea in the binary form: the bytes as they are.
        const result r = s.run("SELECT bytes FROM files WHERE name = $1", {text(name)}, true);
        if (!r || PQntuples(r.get()) != 1) return std::nullopt;
        return cell(r, 0, 0);
    }

    bool put_page(const std::string& key, const built_page& p, long long most_bytes) override
    {
        long long size = static_cast<long long>(p.result.size());
        for (const auto& [name, content] : p.files) size += static_cast<long long>(content.size());
        session s(connections);
        if (!s.exec(begin_pages)) return false;
        const result kept = s.run(
            "INSERT INTO pages (key, result, bytes, used, created) VALUES ($1, $2, $3,"
            " statement_timestamp(), statement_timestamp()) ON CONFLICT DO NOTHING",
            {text(key), text(p.result), number(size)});
        if (!kept) return false;
        if (changed(kept) == 1)
            for (const auto& [name, content] : p.files)
                if (changed(s.run("INSERT INTO page_files (page, name, bytes) VALUES ($1, $2, $3)",
                                  {text(key), text(name), bytes(content)})) != 1)
                    return false;
        return make_room(s, key, most_bytes) && s.exec("COMMIT");
    }

    std::optional<std::string> page_result(const std::string& key) override
    {
        session s(connections);
        const result r = s.run((touch + "SELECT result FROM pages WHERE key = $1").c_str(), {text(key)});
        if (!r || PQntuples(r.get()) != 1) return std::nullopt;
        return cell(r, 0, 0);
    }

    std::optional<std::string> page_file(const std::string& key, const std::string& name) override
    {
        session s(connections);
        const result r = s.run((touch + "SELECT bytes FROM page_files WHERE page = $1 AND name = $2").c_str(),
                               {text(key), text(name)}, true);
        if (!r || PQntuples(r.get()) != 1) return std::nullopt;
        return cell(r, 0, 0);
    }

    bool add_page_file(const std::string& key, const std::string& name, const std::string& content,
                       long long most_bytes) override
    {
        session s(connections);
        if (!s.exec(begin_pages)) return false;
        const result added = s.run(
            "INSERT INTO page_files (page, name, bytes) SELECT $1, $2, $3 WHERE EXISTS"
            " (SELECT 1 FROM pages WHERE key = $1) ON CONFLICT DO NOTHING",
            {text(key), text(name), bytes(content)});
        if (!added) return false;
        // Made by another front end meanwhile: theirs is kept and counted.
        if (changed(added) == 1 && (changed(s.run("UPDATE pages SET bytes = bytes + $2 WHERE key = $1",
                                                  {text(key), number(static_cast<long long>(content.size()))})) != 1 ||
                                    !make_room(s, key, most_bytes)))
            return false;
        const result there = s.run("SELECT 1 FROM page_files WHERE page = $1 AND name = $2", {text(key), text(name)});
        return there && PQntuples(there.get()) == 1 && s.exec("COMMIT");
    }

    bool enqueue(const job& j) override
    {
        session s(connections);
        return changed(s.run("INSERT INTO jobs (kind, ref, owner, input, state) VALUES ($1, $2, $3, $4, 'queued')",
                             {text(j.kind), text(j.ref), text(j.owner), text(j.input)})) == 1;
    }

    long long enqueue_once(const job& j, long long most_open, bool& made) override
    {
        made = false;
        session s(connections);
        if (!s.exec(begin_enqueue_once)) return -1;
        const result open = s.run(
            "SELECT id FROM jobs WHERE kind = $1 AND state IN ('queued', 'running')"
            " AND ref = $2 ORDER BY id LIMIT 1",
            {text(j.kind), text(j.ref)});
        if (!open) return -1;
        if (PQntuples(open.get()) == 1) return s.exec("COMMIT") ? cell_number(open, 0, 0) : -1;
        const result count =
            s.run("SELECT count(*) FROM jobs WHERE kind = $1 AND state IN ('queued', 'running')", {text(j.kind)});
        if (!count || PQntuples(count.get()) != 1) return -1;
        if (cell_number(count, 0, 0) >= most_open) return s.exec("COMMIT") ? 0 : -1;
        const result added = s.run(
            "INSERT INTO jobs (kind, ref, owner, input, state) VALUES ($1, $2, $3, $4,"
            " 'queued') RETURNING id",
            {text(j.kind), text(j.ref), text(j.owner), text(j.input)});
        if (!added || PQntuples(added.get()) != 1 || !s.exec("COMMIT")) return -1;
        made = true;
        return cell_number(added, 0, 0);
    }

    std::optional<job> take(const std::string& worker, int lease_seconds) override
    {
        session s(connections);
        if (!s.exec(begin_take)) return std::nullopt;
        // Free: waiting, or running on a lease that ran out. A free build first, the oldest:
        // someone waits on it. Of the rest, an owner's jobs wait while one of theirs runs; the
        // oldest goes first. That is also every owner's first waiting job before anyone's
        // second: an owner's earlier jobs are older, and a free owner's are all done. A job
        // of no one's waits for no one.
        const result r = s.run(
            "UPDATE jobs SET state = 'running', worker = $1, attempts = attempts + 1,"
            " lease_until = statement_timestamp() + $2 * interval '1 second'"
            " WHERE id = coalesce((SELECT b.id FROM jobs b WHERE b.kind = 'build' AND b.state <> 'done'"
            " AND (b.state = 'queued' OR b.lease_until < statement_timestamp())"
            " ORDER BY b.id LIMIT 1 FOR UPDATE SKIP LOCKED),"
            " (SELECT j.id FROM jobs j WHERE j.state <> 'done' AND (j.state = 'queued'"
            " OR j.lease_until < statement_timestamp()) AND (j.owner = '' OR NOT EXISTS (SELECT 1 FROM jobs r"
            " WHERE r.owner = j.owner AND r.state = 'running' AND r.lease_until >= statement_timestamp()))"
            " ORDER BY j.id LIMIT 1 FOR UPDATE SKIP LOCKED))"
            " RETURNING id, kind, ref, owner, attempts, input",
            {text(worker), number(lease_seconds)});
        if (!r || PQntuples(r.get()) != 1 || !s.exec("COMMIT")) return std::nullopt;
        return job{
            cell_number(r, 0, 0), cell(r, 0, 1), cell(r, 0, 2), cell(r, 0, 3), static_cast<int>(cell_number(r, 0, 4)),
            cell(r, 0, 5)};
    }

    bool renew(long long job_id, const std::string& worker, int lease_seconds) override
    {
        session s(connections);
        return changed(s.run("UPDATE jobs SET lease_until = statement_timestamp() + $3 * interval '1 second'"
                             " WHERE id = $1 AND worker = $2 AND state = 'running'",
                             {number(job_id), text(worker), number(lease_seconds)})) == 1;
    }

    bool finish(long long job_id, const std::string& worker, const std::string& outcome) override
    {
        session s(connections);
        return changed(s.run("UPDATE jobs SET state = 'done', result = $3, lease_until = NULL"
                             " WHERE id = $1 AND worker = $2 AND state = 'running'",
                             {number(job_id), text(worker), text(outcome)})) == 1;
    }

    std::optional<job_progress> job_status(long long job_id) override
    {
        session s(connections);
        const result r = s.run("SELECT state, coalesce(result, '') FROM jobs WHERE id = $1", {number(job_id)});
        if (!r || PQntuples(r.get()) != 1) return std::nullopt;
        return job_progress{state_of(cell(r, 0, 0)), cell(r, 0, 1)};
    }

    long long drop_done_jobs(const std::string& kind, int seconds) override
    {
        session s(connections);
        return changed(
            s.run("DELETE FROM jobs WHERE kind = $1 AND state = 'done'"
                  " AND created <= statement_timestamp() - $2 * interval '1 second'",
                  {text(kind), number(seconds)}));
    }

    std::optional<std::map<std::string, queue_length>> queue_by_kind() override
    {
        session s(connections);
        const result r = s.run(
            "SELECT kind, count(*) FILTER (WHERE state = 'queued'), count(*) FILTER (WHERE state = 'running'),"
            " coalesce(floor(extract(epoch FROM statement_timestamp() - min(created) FILTER (WHERE state = 'queued'))),"
            " 0)::bigint FROM jobs WHERE state <> 'done' GROUP BY kind");
        if (!r) return std::nullopt;
        std::map<std::string, queue_length> out;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out[cell(r, i, 0)] = {cell_number(r, i, 1), cell_number(r, i, 2), cell_number(r, i, 3)};
        return out;
    }

    long long queued_jobs(long long& oldest_seconds) override
    {
        session s(connections);
        const result r = s.run(
            "SELECT count(*), coalesce(floor(extract(epoch FROM statement_timestamp() - min(created))), 0)::bigint"
            " FROM jobs WHERE state = 'queued'");
        oldest_seconds = 0;
        if (!r || PQntuples(r.get()) != 1) return -1;
        oldest_seconds = cell_number(r, 0, 1);
        return cell_number(r, 0, 0);
    }

private:
    // Put before a statement on a page: its read counts as a use, written at most once a
    // second (reading a page's three files is one write, not three).
    const std::string touch =
        "WITH touch AS (UPDATE pages SET used = statement_timestamp() WHERE key = $1"
        " AND used < statement_timestamp() - interval '1 second') ";

    // Drops the pages used least recently until those left take at most `most_bytes`;
    // `kept` stays whatever it takes. In a transaction under the pages' lock.
    static bool make_room(session& s, const std::string& kept, long long most_bytes)
    {
        return s.run(
                   "DELETE FROM pages WHERE key IN (SELECT key FROM (SELECT key, sum(bytes) OVER (ORDER BY"
                   " key = $1 DESC, used DESC, created DESC, key ROWS UNBOUNDED PRECEDING) AS total FROM pages) t"
                   " WHERE total > $2 AND key <> $1)",
                   {text(kept), number(most_bytes)}) != nullptr;
    }

    static bool insert_member(session& s, const member& m, const std::string& class_code, const std::string& key_hash)
    {
        // Taken: the id, or the key's hash.
        return changed(s.run("INSERT INTO members (id, class_code, name, teacher, key_hash)"
                             " VALUES ($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
                             {text(m.id), text(class_code), text(m.name), flag(m.teacher), text(key_hash)})) == 1;
    }

    pool connections;
};

// Runs the first `steps` steps that the database has not had yet, each with its version in a
// transaction of its own, under the lock that makes another start-up wait.
bool migrate(PGconn* c, int steps, std::string& why)
{
    for (;;) {
        if (!exec(c, begin_migration) || !exec(c,
                                               "CREATE TABLE IF NOT EXISTS schema_version (version integer PRIMARY KEY,"
                                               " applied timestamptz NOT NULL DEFAULT now())")) {
            why = shown(PQerrorMessage(c), "");
            return false;
        }
        const result r = run(c, "SELECT coalesce(max(version), 0) FROM schema_version", {});
        if (!r) {
            why = shown(PQerrorMessage(c), "");
            return false;
        }
        const long long have = cell_number(r, 0, 0);
        if (have > static_cast<long long>(std::size(migration_tbl))) {
            why = "the database is of a newer playground (schema " + std::to_string(have) + ")";
            exec(c, "ROLLBACK");
            return false;
        }
        if (have >= steps) return exec(c, "COMMIT");
        if (!exec(c, migration_tbl[have]) ||
            !run(c, "INSERT INTO schema_version (version) VALUES ($1)", {number(have + 1)}) || !exec(c, "COMMIT")) {
            why = "step " + std::to_string(have + 1) + " of the schema failed: " + shown(PQerrorMessage(c), "");
            exec(c, "ROLLBACK");
            return false;
        }
    }
}

}  // namespace

int postgres_schema_steps() { return static_cast<int>(std::size(migration_tbl)); }

std::unique_ptr<store> open_postgres_steps(const std::string& conninfo, int steps, std::string& why)
{
    connection c = connect(conninfo, why);
    if (!c || !migrate(c.get(), steps, why)) return nullptr;
    return std::make_unique<postgres_store>(conninfo, std::move(c));
}

std::unique_ptr<store> open_postgres(const std::string& conninfo, std::string& why)
{
    return open_postgres_steps(conninfo, postgres_schema_steps(), why);
}

}  // namespace genv_playground
