// The store's promises, kept alike by SQLite (a temporary file) and PostgreSQL (a database of
// its own in the cluster GENV_TEST_POSTGRES names; tests/playground/postgres.sh makes one).
// Without that cluster PostgreSQL's half is skipped, or fails where GENV_TEST_CONFINE=required.
#include "schema_steps.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace genv_playground;
using namespace std::chrono_literals;

namespace {

// An unset variable and one set to nothing both read as an empty string, so callers need a single
// test, empty(). The null that getenv gives for an unset variable must not reach std::string.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool postgres_required() { return env("GENV_TEST_CONFINE") == "required"; }
const char* const no_postgres = "no PostgreSQL cluster: GENV_TEST_POSTGRES is not set (tests/playground/postgres.sh)";

// The tests' own statements, for what the store does not offer: making and dropping databases,
// reading and writing the recorded schema version. Empty when the statement failed.
std::optional<std::string> postgres_query(const std::string& conninfo, const std::string& sql)
{
    // Each call opens a connection of its own and closes it on return, so none is left to hold a
    // database open. PQfinish is due even when the connection failed. The result is declared after
    // the connection and so is cleared before it.
    std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(conninfo.c_str()), PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK) return std::nullopt;
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
    const ExecStatusType status = PQresultStatus(r.get());
    // A statement without rows succeeds with an empty string, so callers of CREATE or INSERT look
    // at has_value(), not at the text.
    if (status == PGRES_COMMAND_OK) return std::string();
    if (status != PGRES_TUPLES_OK) return std::nullopt;
    // Only the first column of the first row is given. No rows and an SQL NULL both come out as an
    // empty string, which version() below relies on.
    return PQntuples(r.get()) > 0 ? std::string(PQgetvalue(r.get(), 0, 0)) : std::string();
}

// One back end, on a database of its own for one test.
class backend {
public:
    // Back ends are held and deleted through this base, and it is the derived destructors that
    // remove the test's files or database.
    virtual ~backend() = default;
    // The store with the schema's first `steps` steps, or all of them.
    virtual std::unique_ptr<store> open(std::optional<int> steps, std::string& why) = 0;
    // How many steps the full schema has, which is also the version an up-to-date database
    // records. The schema tests open with steps() - 1 for an older database and record steps() + 1
    // for a newer one.
    virtual int steps() const = 0;
    // The schema version the database records; recording one as a newer playground would.
    virtual long long version() = 0;
    // SQLite overwrites its one number, while PostgreSQL adds a row and reads back the highest.
    // The two agree only when v is above what is recorded already.
    virtual bool record_version(long long v) = 0;
    // A statement of the test's own, for rows as an older playground wrote them.
    virtual bool run_sql(const std::string& sql) = 0;
};

// Shared by both back ends, so that two made in one test, or in successive tests of one process,
// never get the same name; the process id keeps parallel runs apart. It is a plain int because
// back ends are made on the test's own thread, before any worker starts.
int serial = 0;

class sqlite_backend : public backend {
public:
    sqlite_backend()
    {
        // For process 4711 and its third back end this is genv-store-test-4711-3 in the temporary
        // directory. The directory has to exist before the first open, since SQLite makes the file
        // but not the path to it.
        dir = fs::temp_directory_path() /
              ("genv-store-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        fs::create_directories(dir);
        file = (dir / "playground.db").string();
    }
    ~sqlite_backend() override
    {
        // The error code form of remove_all reports a failure instead of throwing it, which a
        // destructor must not do. Removing the whole directory also takes any journal files SQLite
        // put beside the database.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::unique_ptr<store> open(std::optional<int> steps, std::string& why) override
    {
        // No step count means the entry point that brings the schema fully up to date; a count
        // stops it early, to leave a database as an older playground would have.
        return steps ? open_sqlite_steps(file, *steps, why) : open_sqlite(file, why);
    }
    int steps() const override { return sqlite_schema_steps(); }
    long long version() override
    {
        long long v = -1;
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        // The statement goes first, because sqlite3_close refuses a connection that still has one
        // open. When the chain above stopped early st is still null, which sqlite3_finalize
        // accepts.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return v;
    }
    bool record_version(long long v) override
    {
        sqlite3* db = nullptr;
        const bool done = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                          sqlite3_exec(db, ("PRAGMA user_version = " + std::to_string(v)).c_str(), nullptr, nullptr,
                                       nullptr) == SQLITE_OK;
        // A handle is usually given even when sqlite3_open fails, so it is closed on both
        // outcomes.
        sqlite3_close(db);
        return done;
    }
    bool run_sql(const std::string& sql) override
    {
        sqlite3* db = nullptr;
        const bool done = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                          sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return done;
    }

private:
    fs::path dir;
    std::string file;
};

class postgres_backend : public backend {
public:
    postgres_backend() : admin(env("GENV_TEST_POSTGRES"))
    {
        // Only lower-case letters, digits and underscores, so the name can stand unquoted in
        // CREATE and DROP DATABASE and compares equal to datname in pg_stat_activity.
        name = "genv_store_test_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        // A constructor has no result to return, so a failure is kept here: open() turns it into a
        // reason, and the destructor then drops nothing.
        made = postgres_query(admin, "CREATE DATABASE " + name).has_value();
        // The setting is appended in keyword=value form, so GENV_TEST_POSTGRES must be written
        // that way and not as a URI. The name stays last, because
        // ConnectionsEndedByTheServer_MadeAgain reads it back as whatever follows the last equals
        // sign.
        conninfo = admin + " dbname=" + name;
    }
    ~postgres_backend() override
    {
        // Sent over the admin connection, as a database cannot be dropped from a session inside
        // it. FORCE ends sessions still connected, which would otherwise make the drop fail and
        // leave the database behind.
        if (made) postgres_query(admin, "DROP DATABASE " + name + " WITH (FORCE)");
    }
    std::unique_ptr<store> open(std::optional<int> steps, std::string& why) override
    {
        // Without this check the test would report a failed connection to a missing database
        // instead of the real cause.
        if (!made) {
            why = "the test's database could not be made";
            return nullptr;
        }
        return steps ? open_postgres_steps(conninfo, *steps, why) : open_postgres(conninfo, why);
    }
    int steps() const override { return postgres_schema_steps(); }
    long long version() override
    {
        // The table has a row for each version recorded, so the highest one counts. max over an
        // empty table is NULL, which arrives as an empty string and becomes -1, as does a failed
        // query.
        const auto v = postgres_query(conninfo, "SELECT max(version) FROM schema_version");
        return v && !v->empty() ? std::atoll(v->c_str()) : -1;
    }
    bool record_version(long long v) override
    {
        return postgres_query(conninfo, "INSERT INTO schema_version (version) VALUES (" + std::to_string(v) + ")")
            .has_value();
    }
    bool run_sql(const std::string& sql) override { return postgres_query(conninfo, sql).has_value(); }

    // Public, unlike the rest, because a test below takes the database's name out of it to end
    // that database's sessions.
    std::string conninfo;

private:
    std::string admin, name;
    bool made = false;
};

member person(const std::string& id, const std::string& name, bool teacher = false)
{
    // The class is fixed to c1; tests that need someone in c2 spell the member out instead.
    return member{id, "c1", name, teacher};
}

// The time is given by the test and not read from the clock, so tests of what is newest can put
// submissions in any order, or two in the same second.
submission work(const std::string& id, const std::string& member_id, long long created,
                const std::string& source = "int main() {}")
{
    submission s;
    s.id = id;
    s.assignment_id = "a1";
    s.member_id = member_id;
    s.files = {{"main.cpp", source}};
    s.created = created;
    return s;
}

// Every store, fresh, with what most tests need: class c1 with its teacher t1 and students s1
// to s3, and its assignment a1.
class Store : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (GetParam() == "postgres") {
            // FAIL and GTEST_SKIP both return from SetUp, and googletest then leaves out the
            // test's body. TearDown still runs, with both pointers null, and resetting them does
            // nothing.
            if (env("GENV_TEST_POSTGRES").empty()) {
                if (postgres_required()) FAIL() << no_postgres << ", and GENV_TEST_CONFINE=required";
                GTEST_SKIP() << no_postgres;
            }
            back = std::make_unique<postgres_backend>();
        } else {
            back = std::make_unique<sqlite_backend>();
        }
        std::string why;
        // A fresh database with every schema step but no rows; tests that need the class call
        // classroom() themselves.
        db = back->open(std::nullopt, why);
        ASSERT_TRUE(db) << why;
    }
    void TearDown() override
    {
        // The store closes its connections before the back end deletes the database under them.
        db.reset();
        back.reset();
    }

    // The class comes first, then those who refer to it. The key hashes follow the ids, hash-t1
    // and hash-s1 to hash-s3, and the tests look members up by them. A failed ASSERT leaves only
    // this function: the test's body goes on, already marked as failed.
    void classroom()
    {
        ASSERT_TRUE(db->put_class("c1", person("t1", "Teacher", true), "hash-t1"));
        for (const char* id : {"s1", "s2", "s3"})
            ASSERT_TRUE(db->put_member(person(id, std::string("Student ") + id), std::string("hash-") + id));
        assignment a;
        a.id = "a1";
        a.class_code = "c1";
        a.title = "Circles";
        ASSERT_TRUE(db->put_assignment(a));
    }

    // A second store on the same database stands for a second server. It uses EXPECT because
    // ASSERT needs a function returning void, so callers assert the pointer before they use it.
    std::unique_ptr<store> another()
    {
        std::string why;
        std::unique_ptr<store> s = back->open(std::nullopt, why);
        EXPECT_TRUE(s) << why;
        return s;
    }

    // The number waiting, without the age. Running jobs are not in it, and it is -1 when the
    // database does not answer.
    long long queued()
    {
        long long oldest = 0;
        return db->queued_jobs(oldest);
    }

    // Declared before db so that, should the fixture be destroyed without TearDown's order, the
    // store still goes first.
    std::unique_ptr<backend> back;
    std::unique_ptr<store> db;
};

// ---- Shares ----

TEST_P(Store, Share_KeptOnceUnderItsId)
{
    EXPECT_TRUE(db->put_share("abc", "int main() { return 1; }"));
    // A taken id is refused, even for other text, and the first text stays. put_page differs here:
    // it answers true for a key it already has.
    EXPECT_FALSE(db->put_share("abc", "int main() { return 2; }"));
    EXPECT_EQ(db->share("abc"), "int main() { return 1; }");
    EXPECT_EQ(db->share("abd"), std::nullopt);
}

// Text is kept byte for byte, or refused; never cut short or changed.
TEST_P(Store, Text_KeptWholeOrRefused)
{
    // must_keep marks text that both back ends have to accept. For the others a refusal is
    // allowed, and so is keeping them, but then whole.
    struct text_case {
        const char* label;
        std::string text;
        bool must_keep;
    };
    // The NUL case gives its length, 6 + 1 + 5 = 12, because a string built from the bare literal
    // would end at "before" and the test would never send a NUL.
    const text_case cases[] = {
        {"accents and an emoji", "// árvíztűrő tükörfúrógép 🙂\n", true},
        {"a megabyte", std::string(1 << 20, 'x'), true},
        {"quotes and a backslash", "\"'\\\\\"; DROP TABLE shares; --", true},
        {"a NUL byte", std::string("before\0after", 12), false},
        {"bytes that are not UTF-8", "bad \xff\xfe bytes", false},
    };
    classroom();
    int n = 0;
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string id = "t" + std::to_string(++n);
        const bool shared = db->put_share(id, c.text);
        EXPECT_TRUE(shared || !c.must_keep);
        // Ties what is read to what was answered: true means the very same bytes, false means
        // nothing under that id. A store that said true and kept only "before" would fail here.
        EXPECT_EQ(db->share(id), shared ? std::optional<std::string>(c.text) : std::nullopt);

        const bool submitted = db->submit(work("sub-" + id, "s1", n, c.text));
        EXPECT_TRUE(submitted || !c.must_keep);
        const std::optional<submission> s = db->get_submission("sub-" + id);
        // Checks the refusal as well: a submission turned down must not be found afterwards, not
        // even without its files.
        ASSERT_EQ(s.has_value(), submitted);
        if (s) {
            EXPECT_EQ(s->files.at("main.cpp"), c.text);
        }
    }
}

// ---- Classes and members ----

TEST_P(Store, Class_MadeWithItsTeacher)
{
    ASSERT_TRUE(db->put_class("c1", person("t1", "Teacher", true), "hash-t1"));
    const std::optional<member> t = db->member_by_key("hash-t1");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, "t1");
    EXPECT_EQ(t->class_code, "c1");
    EXPECT_TRUE(t->teacher);
    EXPECT_EQ(db->member_by_key("hash-t2"), std::nullopt);
}

// A refused class leaves nothing behind: neither its teacher nor its code.
TEST_P(Store, Class_RefusedWholeWhenCodeOrKeyTaken)
{
    ASSERT_TRUE(db->put_class("c1", person("t1", "Teacher", true), "hash-t1"));
    // The code is taken but the key is free, so t2 must not be kept as a member without a class.
    EXPECT_FALSE(db->put_class("c1", member{"t2", "c1", "Other", true}, "hash-t2"));
    EXPECT_EQ(db->member_by_key("hash-t2"), std::nullopt);
    // The other way round: the code is free and the key is t1's. By the time the key is refused
    // the class may already be written, and then it has to be undone.
    EXPECT_FALSE(db->put_class("c2", member{"t3", "c2", "Third", true}, "hash-t1"));
    EXPECT_EQ(db->member_by_key("hash-t1")->id, "t1");
    EXPECT_TRUE(db->members("c2").empty());
    // Succeeds only if the refusal above left neither c2 nor t3 behind; the one change is a free
    // key.
    EXPECT_TRUE(db->put_class("c2", member{"t3", "c2", "Third", true}, "hash-t3"));
}

TEST_P(Store, Member_KeyHashAndIdTakenOnce)
{
    classroom();
    // First a free id with a taken key, then a taken id with a free key, so each rule is met
    // alone. Neither attempt may change s1, and hash-s9 must stay unknown.
    EXPECT_FALSE(db->put_member(person("s9", "Copy"), "hash-s1"));
    EXPECT_FALSE(db->put_member(person("s1", "Copy"), "hash-s9"));
    const std::optional<member> s1 = db->member_by_key("hash-s1");
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->id, "s1");
    EXPECT_EQ(s1->name, "Student s1");
    EXPECT_FALSE(s1->teacher);
    EXPECT_EQ(db->member_by_key("hash-s9"), std::nullopt);
}

// By name as bytes, whatever the database's language: one list on every back end.
TEST_P(Store, Members_OfOneClassByName)
{
    ASSERT_TRUE(db->put_class("c1", person("t1", "teacher", true), "k0"));
    ASSERT_TRUE(db->put_class("c2", member{"u1", "c2", "Aaron", true}, "k9"));
    // The members get k1 to k5; the two teachers have k0 and k9, so no key clashes.
    int k = 0;
    for (const char* name : {"bob", "Émile", "Alice", "carol", "alice"})
        ASSERT_TRUE(db->put_member(person(std::string("m-") + name, name), "k" + std::to_string(++k)));
    std::vector<std::string> names;
    for (const member& m : db->members("c1")) names.push_back(m.name);
    // In bytes the capital A (0x41) comes before all the small letters (0x61 and up), and the É
    // starts with 0xC3 in UTF-8, so it comes last. A collation by language would put it near the
    // e's and pair the two Alices differently. The teacher is listed among the students.
    EXPECT_EQ(names, (std::vector<std::string>{"Alice", "alice", "bob", "carol", "teacher", "Émile"}));
    EXPECT_EQ(db->members("c2").size(), 1u);
}

// ---- Assignments ----

assignment full_assignment()
{
    // Each field gets a value of its own, with two solution files and both a public and a hidden
    // script, so a field dropped or swapped on the way to the database shows up in expect_same.
    assignment a;
    a.id = "a1";
    a.class_code = "c1";
    a.title = "Circles";
    a.statement = "Draw *three* circles.";
    a.starter = "#include <graphics.hpp>\n";
    a.solution = {{"main.cpp", "int main() {}"}, {"circle.hpp", "#pragma once"}};
    a.scripts = {{"first.txt", "key a", true}, {"hidden.txt", "mouse 1 2", false}};
    a.time_limit = 7;
    a.due = 1767225600;
    return a;
}

void expect_same(const assignment& got, const assignment& want)
{
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.class_code, want.class_code);
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.statement, want.statement);
    EXPECT_EQ(got.starter, want.starter);
    EXPECT_EQ(got.solution, want.solution);
    // ASSERT, because the loop below indexes both lists by i. Scripts are compared by position, so
    // their order has to survive as well.
    ASSERT_EQ(got.scripts.size(), want.scripts.size());
    for (std::size_t i = 0; i < got.scripts.size(); ++i) {
        EXPECT_EQ(got.scripts[i].name, want.scripts[i].name);
        EXPECT_EQ(got.scripts[i].text, want.scripts[i].text);
        EXPECT_EQ(got.scripts[i].is_public, want.scripts[i].is_public);
    }
    EXPECT_EQ(got.time_limit, want.time_limit);
    EXPECT_EQ(got.due, want.due);
}

TEST_P(Store, Assignment_KeptWhole)
{
    ASSERT_TRUE(db->put_class("c1", person("t1", "Teacher", true), "hash-t1"));
    const assignment a = full_assignment();
    ASSERT_TRUE(db->put_assignment(a));
    const std::optional<assignment> got = db->get_assignment("a1");
    ASSERT_TRUE(got);
    expect_same(*got, a);
    EXPECT_EQ(db->get_assignment("a2"), std::nullopt);
}

// Replaced by its own class; another class cannot take it over by its id.
TEST_P(Store, Assignment_ReplacedOnlyWithinItsClass)
{
    ASSERT_TRUE(db->put_class("c1", person("t1", "Teacher", true), "hash-t1"));
    ASSERT_TRUE(db->put_class("c2", member{"u1", "c2", "Other", true}, "hash-u1"));
    assignment a = full_assignment();
    ASSERT_TRUE(db->put_assignment(a));
    assignment b = a;
    b.id = "b1";
    ASSERT_TRUE(db->put_assignment(b));

    // Same id and content as a1 and a different class and title. The put is refused, a1 must be
    // unchanged in every field, and nothing may appear under c2.
    assignment thief = a;
    thief.class_code = "c2";
    thief.title = "Taken";
    EXPECT_FALSE(db->put_assignment(thief));
    expect_same(*db->get_assignment("a1"), a);
    EXPECT_TRUE(db->assignments("c2").empty());

    // The new content is smaller than the old: a script and a solution file go, and the due time
    // returns to 0. A store that only added or updated parts would still return hidden.txt or
    // circle.hpp.
    a.title = "Squares";
    a.scripts.pop_back();
    a.solution.erase("circle.hpp");
    a.due = 0;
    ASSERT_TRUE(db->put_assignment(a));
    expect_same(*db->get_assignment("a1"), a);
    // The replaced assignment is still listed once, and before b1.
    const std::vector<assignment> list = db->assignments("c1");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "a1");
    EXPECT_EQ(list[0].title, "Squares");
    EXPECT_EQ(list[1].id, "b1");
}

// ---- Submissions ----

TEST_P(Store, Submission_QueuedWithItsGrading)
{
    classroom();
    submission s = work("x1", "s1", 1000);
    s.files["circle.hpp"] = "#pragma once";
    s.late = true;
    ASSERT_TRUE(db->submit(s));
    ASSERT_TRUE(db->submit(work("x2", "s2", 1001)));
    ASSERT_TRUE(db->submit(work("x3", "s3", 1002)));
    // Submitting is what queues the grading; nothing here calls enqueue.
    EXPECT_EQ(queued(), 3);

    std::optional<submission> got = db->get_submission("x1");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->assignment_id, "a1");
    EXPECT_EQ(got->member_id, "s1");
    EXPECT_EQ(got->files, s.files);
    EXPECT_EQ(got->created, 1000);
    EXPECT_TRUE(got->late);
    EXPECT_EQ(got->state, job_state::queued);
    EXPECT_EQ(got->result, "");
    // ahead counts the jobs that wait before this one: none for x1, and x1 and x2 for x3. Once x1
    // is running it no longer counts, so below x2 drops to 0 and x3 to 1.
    EXPECT_EQ(got->ahead, 0);
    EXPECT_EQ(db->get_submission("x3")->ahead, 2);
    EXPECT_EQ(db->get_submission("x9"), std::nullopt);

    // Its grading job: about it, for its member.
    const std::optional<job> j = db->take("w1", 60);
    // The job was taken by w1 with a lease of 60 seconds. ref leads back to the submission and
    // owner is its member, which is what holds s1 to one running grading at a time.
    ASSERT_TRUE(j);
    EXPECT_EQ(j->kind, "grade");
    EXPECT_EQ(j->ref, "x1");
    EXPECT_EQ(j->owner, "s1");
    EXPECT_EQ(j->attempts, 1);
    got = db->get_submission("x1");
    EXPECT_EQ(got->state, job_state::running);
    EXPECT_EQ(got->result, "");
    EXPECT_EQ(db->get_submission("x2")->ahead, 0);
    EXPECT_EQ(db->get_submission("x3")->ahead, 1);

    // finish takes the worker's name with the id, as only the worker holding the job may end it.
    // The submission then shows the job's result as its own.
    ASSERT_TRUE(db->finish(j->id, "w1", R"({"verdict": "pass"})"));
    got = db->get_submission("x1");
    EXPECT_EQ(got->state, job_state::done);
    EXPECT_EQ(got->result, R"({"verdict": "pass"})");
}

// A refused submission queues nothing and leaves the one kept under its id as it was.
TEST_P(Store, Submission_RefusedWholeWhenItsIdIsTaken)
{
    classroom();
    ASSERT_TRUE(db->submit(work("x1", "s1", 1000, "first")));
    // Even another member cannot use the id. The count of 1 shows that no grading was queued for
    // the refused one.
    EXPECT_FALSE(db->submit(work("x1", "s2", 1001, "second")));
    EXPECT_EQ(queued(), 1);
    const std::optional<submission> got = db->get_submission("x1");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->member_id, "s1");
    EXPECT_EQ(got->files.at("main.cpp"), "first");
    EXPECT_EQ(got->created, 1000);
}

// The newest of each member by time; of two in the same second, the one submitted last.
TEST_P(Store, LatestSubmissions_NewestOfEachMember)
{
    classroom();
    assignment other;
    other.id = "a2";
    other.class_code = "c1";
    ASSERT_TRUE(db->put_assignment(other));
    // The times arrive as 100, 300, 200, so for s1 the newest is neither the first nor the last
    // submitted, and picking by insertion order would fail. s2 has two at 500, where insertion
    // order does decide.
    ASSERT_TRUE(db->submit(work("s1-old", "s1", 100)));
    ASSERT_TRUE(db->submit(work("s1-new", "s1", 300)));
    ASSERT_TRUE(db->submit(work("s1-late-arrival", "s1", 200)));
    ASSERT_TRUE(db->submit(work("s2-first", "s2", 500)));
    ASSERT_TRUE(db->submit(work("s2-second", "s2", 500)));
    // s3 submitted to a2 alone, so s3 must be missing from the list of a1 altogether.
    submission elsewhere = work("s3-other", "s3", 900);
    elsewhere.assignment_id = "a2";
    ASSERT_TRUE(db->submit(elsewhere));

    std::vector<std::string> ids;
    for (const submission& s : db->latest_submissions("a1")) ids.push_back(s.id);
    // Sorted because the test asks which submissions are returned and not in what order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"s1-new", "s2-second"}));
    EXPECT_TRUE(db->latest_submissions("a3").empty());
}

// Every latest submission graded again, older ones not; one already waiting is not queued twice.
TEST_P(Store, Regrade_QueuesEveryLatestOnce)
{
    classroom();
    ASSERT_TRUE(db->submit(work("s1-old", "s1", 100)));
    ASSERT_TRUE(db->submit(work("s1-new", "s1", 200)));
    ASSERT_TRUE(db->submit(work("s2-only", "s2", 150)));
    while (const std::optional<job> j = db->take("w1", 60)) ASSERT_TRUE(db->finish(j->id, "w1", "graded"));
    // The loop above graded all three. It finishes each job before taking the next, so s1's second
    // job is never held back by the first.
    ASSERT_EQ(queued(), 0);

    // Two of the three submissions are the latest of their member. The return value is the number
    // queued now, not the number of submissions looked at.
    EXPECT_EQ(db->regrade("a1"), 2);
    EXPECT_EQ(queued(), 2);
    for (const char* id : {"s1-new", "s2-only"}) {
        const std::optional<submission> s = db->get_submission(id);
        EXPECT_EQ(s->state, job_state::queued) << id;
        // The earlier "graded" must not show while the new grading waits.
        EXPECT_EQ(s->result, "") << id;
    }
    EXPECT_EQ(db->get_submission("s1-old")->state, job_state::done);
    // Both still wait from the call before, so nothing is added and the queue stays at 2.
    EXPECT_EQ(db->regrade("a1"), 0);
    EXPECT_EQ(queued(), 2);

    std::set<std::string> refs;
    while (const std::optional<job> j = db->take("w1", 60)) {
        refs.insert(j->ref);
        ASSERT_TRUE(db->finish(j->id, "w1", "again"));
    }
    EXPECT_EQ(refs, (std::set<std::string>{"s1-new", "s2-only"}));
    EXPECT_EQ(db->get_submission("s2-only")->result, "again");
    // No submissions for that assignment, so nothing to queue: 0 and not an error.
    EXPECT_EQ(db->regrade("a2"), 0);
}

// ---- Files ----

TEST_P(Store, File_BytesKeptAndReplaced)
{
    std::string all_bytes;
    // All 256 byte values, the NUL and bytes that are not UTF-8 among them. Text may be refused
    // for these; a file has to take them.
    for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
    ASSERT_TRUE(db->put_file("picture.bmp", all_bytes));
    EXPECT_EQ(db->file("picture.bmp"), all_bytes);
    ASSERT_TRUE(db->put_file("picture.bmp", "BM"));
    EXPECT_EQ(db->file("picture.bmp"), "BM");
    // An empty file is one that exists: it reads as an empty string, while a name never stored
    // reads as nullopt.
    ASSERT_TRUE(db->put_file("empty", ""));
    EXPECT_EQ(db->file("empty"), "");
    EXPECT_EQ(db->file("other.bmp"), std::nullopt);
}

// ---- Built pages ----

// A page of a build's three files, its wasm `wasm_bytes` long, every byte value in it.
built_page page_of(const std::string& tag, std::size_t wasm_bytes)
{
    std::string wasm;
    // The bytes count up from 0 and start again after 255. 1000 bytes are three full rounds and
    // 232 more; a page of 10 bytes holds just 0 to 9.
    for (std::size_t i = 0; i < wasm_bytes; ++i) wasm += static_cast<char>(i % 256);
    return {R"({"state": "built", "tag": ")" + tag + "\"}",
            {{"index.html", "<p>" + tag + "</p>"}, {"index.js", "// " + tag}, {"index.wasm", wasm}}};
}

TEST_P(Store, Page_KeptWholeAndReadByFile)
{
    const built_page p = page_of("one", 1000);
    // The last argument bounds the bytes of all pages together. At 1 << 20 it is far above what
    // this test keeps, so nothing is dropped here.
    ASSERT_TRUE(db->put_page("k1", p, 1 << 20));
    EXPECT_EQ(db->page_result("k1"), p.result);
    for (const auto& [name, bytes] : p.files) EXPECT_EQ(db->page_file("k1", name), bytes) << name;
    EXPECT_EQ(db->page_file("k1", "page.zip"), std::nullopt);
    EXPECT_EQ(db->page_file("k2", "index.html"), std::nullopt);
    EXPECT_EQ(db->page_result("k2"), std::nullopt);
    // A key's first page stays: a second build of it is the same page anyway.
    EXPECT_TRUE(db->put_page("k1", page_of("two", 10), 1 << 20));
    // The second put answered true, since a page is there, yet kept none of its own content: both
    // the result and index.js are still the first page's.
    EXPECT_EQ(db->page_result("k1"), p.result);
    EXPECT_EQ(db->page_file("k1", "index.js"), "// one");
    // A build that failed: its result, no files.
    ASSERT_TRUE(db->put_page("k3", {R"({"state": "failed"})", {}}, 1 << 20));
    // A failed build is a page with a result and no files. That is told from a key never built by
    // page_result, which is nullopt for k2 above.
    EXPECT_EQ(db->page_result("k3"), R"({"state": "failed"})");
    EXPECT_EQ(db->page_file("k3", "index.html"), std::nullopt);
    // Another server on the same database reads it.
    const std::unique_ptr<store> second = another();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->page_file("k1", "index.wasm"), p.files.at("index.wasm"));
}

// Over the bound, the pages used longest ago go, their files with them; the one just kept
// stays even when it alone is over.
TEST_P(Store, Page_LeastRecentlyUsedMakeRoom)
{
    const long long most = 3500;  // three pages of about 1030 bytes, not four
    // The pauses give the three pages different times of use, so that which is oldest is not left
    // to chance.
    for (const char* key : {"a", "b", "c"}) {
        ASSERT_TRUE(db->put_page(key, page_of(key, 1000), most)) << key;
        std::this_thread::sleep_for(20ms);
    }
    // A use is written at most once a second.
    std::this_thread::sleep_for(1100ms);
    // Reading a file counts as a use of its page. From the oldest use on the order is now b, c, a,
    // which is why b is the one to go next.
    ASSERT_TRUE(db->page_file("a", "index.html"));
    // The fourth page brings the total to about 4120 bytes, over 3500. Dropping b brings it back
    // to about 3090, so c can stay.
    ASSERT_TRUE(db->put_page("d", page_of("d", 1000), most));
    const auto kept = [this](const std::string& key) { return db->page_result(key).has_value(); };
    EXPECT_TRUE(kept("a")) << "used again, yet dropped";
    EXPECT_FALSE(kept("b")) << "used longest ago, yet kept";
    EXPECT_EQ(db->page_file("b", "index.wasm"), std::nullopt);
    EXPECT_TRUE(kept("c"));
    EXPECT_TRUE(kept("d"));
    // Over the bound by itself, so all the others go and it still stays. As none of them is
    // spared, it does not matter whether the checks above changed the order of use.
    ASSERT_TRUE(db->put_page("huge", page_of("huge", 5000), most));
    EXPECT_TRUE(kept("huge"));
    EXPECT_EQ(db->page_file("huge", "index.wasm"), page_of("huge", 5000).files.at("index.wasm"));
    for (const char* key : {"a", "c", "d"}) EXPECT_FALSE(kept(key)) << key;
}

// A file made later (the zip) joins a page still kept, once, and counts towards the bound.
TEST_P(Store, Page_FileAddedOnlyToAKeptPage)
{
    const long long most = 3000;
    ASSERT_TRUE(db->put_page("k1", page_of("k1", 1000), most));
    // Makes k1 the page used longer ago, so that by age alone it would be the one dropped below.
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(db->put_page("k2", page_of("k2", 1000), most));
    const std::string zip(1500, 'z');
    // The two pages take about 2080 bytes, under 3000. The zip brings them to about 3580, and
    // without k2 about 2540 remain.
    EXPECT_TRUE(db->add_page_file("k1", "page.zip", zip, most));
    EXPECT_EQ(db->page_file("k1", "page.zip"), zip);
    // A name already there answers true and keeps its first bytes, as put_page does for a key.
    EXPECT_TRUE(db->add_page_file("k1", "page.zip", "another", most));
    EXPECT_EQ(db->page_file("k1", "page.zip"), zip);
    // k1 has grown past the bound with k2: k2 made room, k1 stayed.
    EXPECT_TRUE(db->page_result("k1"));
    EXPECT_EQ(db->page_result("k2"), std::nullopt);
    // k2 has been dropped, so the file is refused and not left behind without a page.
    EXPECT_FALSE(db->add_page_file("k2", "page.zip", zip, most));
    EXPECT_EQ(db->page_file("k2", "page.zip"), std::nullopt);
}

// ---- The queue ----

// Many workers on two stores over one database (two servers), taking at once: each job is
// taken by one of them, once.
TEST_P(Store, Queue_EachJobTakenOnceByConcurrentWorkers)
{
    const int jobs = 300, workers = 6;
    // Every third job has no owner and each of the others has one of its own, so the rule of one
    // running job per owner never holds a job back here.
    for (int i = 0; i < jobs; ++i)
        ASSERT_TRUE(
            db->enqueue({0, "thumbnail", "share-" + std::to_string(i), i % 3 ? "m" + std::to_string(i) : "", 0}));
    const std::unique_ptr<store> second = another();
    ASSERT_TRUE(second);

    std::mutex lock;
    std::vector<long long> taken;
    std::set<std::string> refs;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Odd workers use the second store and even ones the first, so jobs are contended for between
    // servers as well as within one. A worker stops at its first empty take, which is enough
    // because no job here waits for another to finish.
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            store& s = w % 2 ? *second : *db;
            const std::string name = "worker-" + std::to_string(w);
            while (const std::optional<job> j = s.take(name, 60)) {
                // attempts above 1 would mean the job had been handed out before. The lock is
                // taken only after finish, so that it guards the two containers and does not put
                // the workers' calls in line.
                if (j->attempts != 1 || !s.finish(j->id, name, "made")) ++failures;
                const std::lock_guard<std::mutex> hold(lock);
                taken.push_back(j->id);
                refs.insert(j->ref);
            }
        });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(jobs));
    // taken holds each take and the set each job once, so a difference in size is a job handed out
    // twice. The refs then show that none was left out.
    EXPECT_EQ(std::set<long long>(taken.begin(), taken.end()).size(), taken.size()) << "a job was taken twice";
    EXPECT_EQ(refs.size(), static_cast<std::size_t>(jobs));
    EXPECT_EQ(queued(), 0);
}

// Workers taking at once never hold two jobs of one owner: each job is held a moment, and its
// owner counts as busy here from the take until just before the job is finished.
TEST_P(Store, Queue_NoOwnerRunsTwoJobsUnderConcurrentWorkers)
{
    // With three owners at most three of the six workers can have a job, so the others keep
    // finding nothing while jobs still wait.
    const int owners = 3, per_owner = 15, workers = 6;
    for (int i = 0; i < per_owner; ++i)
        for (int o = 0; o < owners; ++o)
            ASSERT_TRUE(db->enqueue({0, "grade", std::to_string(i), "owner-" + std::to_string(o), 0}));
    const std::unique_ptr<store> second = another();
    ASSERT_TRUE(second);

    std::mutex lock;
    std::set<std::string> busy;
    std::atomic<int> done{0}, twice{0}, failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            store& s = w % 2 ? *second : *db;
            const std::string name = "worker-" + std::to_string(w);
            // A bound on the whole loop: if a job were lost, done would never reach 45 and the
            // workers would otherwise spin for ever.
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (done < owners * per_owner && std::chrono::steady_clock::now() < end) {
                const std::optional<job> j = s.take(name, 60);
                if (!j) {
                    // An empty take does not mean an empty queue here, only that every waiting
                    // owner is busy, so the worker tries again instead of stopping.
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    // insert reports false when the owner is in the set already, which means
                    // another worker holds a job of theirs at this moment.
                    if (!busy.insert(j->owner).second) ++twice;
                }
                // Holds the job long enough for an overlap with another worker to be seen.
                std::this_thread::sleep_for(2ms);
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    // Before finish and not after it: once the job is finished another worker may
                    // take the owner's next one at once, and a mark still standing would be
                    // counted as two jobs running.
                    busy.erase(j->owner);
                }
                if (!s.finish(j->id, name, "graded")) ++failures;
                // Counted even when finish was refused, so that the loops end and the failure is
                // reported by its own count.
                ++done;
            }
        });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(twice, 0) << "an owner had two jobs running";
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(done, owners * per_owner);
}

// An owner's first job, then everyone else's first, before the owner's second; none of theirs
// while one of theirs runs.
TEST_P(Store, Queue_EveryOwnersFirstBeforeAnyonesSecond)
{
    for (const char* ref : {"a1", "a2", "a3"}) ASSERT_TRUE(db->enqueue({0, "grade", ref, "A", 0}));
    ASSERT_TRUE(db->enqueue({0, "grade", "b1", "B", 0}));

    // The initializers run in order, so w1 takes before w2. b1 was queued last of the four and is
    // still second, ahead of a2 and a3.
    const std::optional<job> first = db->take("w1", 60), second = db->take("w2", 60);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->ref, "a1");
    EXPECT_EQ(second->ref, "b1");
    // a2 and a3 wait, but both are A's and a1 is running, so the take comes back empty with two
    // jobs queued.
    EXPECT_EQ(db->take("w3", 60), std::nullopt) << "A has a job running";
    EXPECT_EQ(queued(), 2);

    ASSERT_TRUE(db->finish(second->id, "w2", "done"));
    // B's job ending frees nothing for A; only A's own does, and then a2 comes, in the order
    // queued.
    EXPECT_EQ(db->take("w3", 60), std::nullopt) << "A still has a job running";
    ASSERT_TRUE(db->finish(first->id, "w1", "done"));
    const std::optional<job> third = db->take("w3", 60);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->ref, "a2");
    EXPECT_EQ(db->take("w4", 60), std::nullopt);
}

job build_job(const std::string& key, const std::string& source = "int main() {}")
{
    // No owner, so several builds can run at once. The id and the attempts are given as 0; take
    // returns the real ones.
    return {0, "build", key, "", 0, source};
}

// A page's build is queued once while it is open, whoever asks; once done, it may be
// queued again (its page dropped since).
TEST_P(Store, QueueOnce_OneOpenJobPerRef)
{
    bool made = false;
    // Returns the id of the open job for this kind and ref, new or found, and says in made which
    // it was; 0 means the kind has reached its limit, here 10.
    const long long first = db->enqueue_once(build_job("k1", "first"), 10, made);
    ASSERT_GT(first, 0);
    EXPECT_TRUE(made);
    // The second ask gets the first job's id and its own source is not used: the job taken below
    // still carries "first".
    EXPECT_EQ(db->enqueue_once(build_job("k1", "second"), 10, made), first);
    EXPECT_FALSE(made);
    EXPECT_EQ(db->job_status(first)->state, job_state::queued);

    const std::optional<job> j = db->take("w1", 60);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->id, first);
    EXPECT_EQ(j->kind, "build");
    EXPECT_EQ(j->ref, "k1");
    EXPECT_EQ(j->input, "first");
    EXPECT_EQ(db->job_status(first)->state, job_state::running);
    // Running counts as open as much as waiting does, so asking again during the build adds
    // nothing.
    EXPECT_EQ(db->enqueue_once(build_job("k1"), 10, made), first);
    EXPECT_FALSE(made);

    ASSERT_TRUE(db->finish(first, "w1", "built"));
    const std::optional<job_progress> done = db->job_status(first);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->state, job_state::done);
    EXPECT_EQ(done->result, "built");
    // A finished job no longer stands in the way: the same key gets a new job with a higher id.
    const long long again = db->enqueue_once(build_job("k1"), 10, made);
    EXPECT_GT(again, first);
    EXPECT_TRUE(made);
    EXPECT_EQ(db->job_status(again + 1000), std::nullopt);
}

// Many asking at once through two servers: one job, queued by one of them.
TEST_P(Store, QueueOnce_OnceUnderConcurrentAsks)
{
    const std::unique_ptr<store> second = another();
    ASSERT_TRUE(second);
    std::mutex lock;
    std::set<long long> ids;
    std::atomic<int> made_count{0};
    std::vector<std::thread> threads;
    // Eight threads ask for the same 20 keys, four through each server: 160 asks for 20 jobs. The
    // limit of 100 is above 20, so an ask is never refused for being over it.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 20; ++k) {
                bool made = false;
                const long long id =
                    (t % 2 ? *second : *db).enqueue_once(build_job("k" + std::to_string(k)), 100, made);
                if (made) ++made_count;
                const std::lock_guard<std::mutex> hold(lock);
                ids.insert(id);
            }
        });
    for (std::thread& t : threads) t.join();
    // Exactly one ask per key may be told it made the job. The ids then show that the other seven
    // were given that same job and not 0 or -1.
    EXPECT_EQ(made_count, 20);
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(ids.count(-1), 0u);
    EXPECT_EQ(queued(), 20);
}

// At most so many of a kind open: the next is refused until one is done, but one already
// open is still found; other kinds do not count.
TEST_P(Store, QueueOnce_OpenJobsOfAKindBounded)
{
    bool made = false;
    const long long k1 = db->enqueue_once(build_job("k1"), 2, made);
    ASSERT_GT(k1, 0);
    ASSERT_GT(db->enqueue_once(build_job("k2"), 2, made), 0);
    ASSERT_TRUE(db->enqueue({0, "thumbnail", "p1", "", 0}));
    // k1 and k2 are open, which is the limit, so k3 gets 0. The thumbnail queued before it is not
    // what fills the count.
    EXPECT_EQ(db->enqueue_once(build_job("k3"), 2, made), 0);
    EXPECT_FALSE(made);
    // An open job is looked for before the limit is applied, so k1 is still found while its kind
    // is full.
    EXPECT_EQ(db->enqueue_once(build_job("k1"), 2, made), k1);
    // One thumbnail is open, so a limit of 2 lets p2 in. Were the two builds counted as well there
    // would be three, and it would be refused.
    EXPECT_GT(db->enqueue_once({0, "thumbnail", "p2", "", 0}, 2, made), 0) << "builds counted for thumbnails";
    // Builds are taken first, so this is k1 and not a thumbnail: of the two open builds one now
    // runs, and the limit is still met.
    const std::optional<job> j = db->take("w1", 60);
    ASSERT_TRUE(j);
    EXPECT_EQ(db->enqueue_once(build_job("k3"), 2, made), 0) << "a running build is open";
    ASSERT_TRUE(db->finish(j->id, "w1", "built"));
    EXPECT_GT(db->enqueue_once(build_job("k3"), 2, made), 0);
    EXPECT_TRUE(made);
}

// Someone waits on a build: it goes before the jobs queued earlier.
TEST_P(Store, Queue_BuildsTakenFirst)
{
    ASSERT_TRUE(db->enqueue({0, "grade", "a1", "A", 0}));
    ASSERT_TRUE(db->enqueue({0, "thumbnail", "p1", "", 0}));
    bool made = false;
    ASSERT_GT(db->enqueue_once(build_job("k1"), 10, made), 0);
    ASSERT_GT(db->enqueue_once(build_job("k2"), 10, made), 0);
    // The jobs taken are never finished, so k1 is still running when k2 is taken: jobs without an
    // owner do not hold each other back.
    std::vector<std::string> order;
    while (const std::optional<job> j = db->take("w1", 60)) order.push_back(j->ref);
    // Builds go first and keep their own order, then the rest as they were queued.
    EXPECT_EQ(order, (std::vector<std::string>{"k1", "k2", "a1", "p1"}));
}

// Builds done are forgotten after a while; jobs still open and other kinds are kept.
TEST_P(Store, Queue_DoneJobsOfAKindDropped)
{
    bool made = false;
    const long long done = db->enqueue_once(build_job("k1"), 10, made);
    ASSERT_TRUE(db->enqueue({0, "thumbnail", "p1", "", 0}));
    // Takes and finishes both jobs, which leaves one build and one thumbnail done. k2 is queued
    // only afterwards, so that it stays open.
    for (int i = 0; i < 2; ++i) {
        const std::optional<job> j = db->take("w1", 60);
        ASSERT_TRUE(j);
        ASSERT_TRUE(db->finish(j->id, "w1", "done"));
    }
    const long long open = db->enqueue_once(build_job("k2"), 10, made);
    // The second argument is the age in seconds a done job must have reached. At 3600 the build
    // just finished stays; at 0 it goes, and it alone, since k2 is open and the thumbnail is of
    // another kind.
    EXPECT_EQ(db->drop_done_jobs("build", 3600), 0) << "dropped before its time";
    EXPECT_EQ(db->drop_done_jobs("build", 0), 1);
    EXPECT_EQ(db->job_status(done), std::nullopt);
    EXPECT_EQ(db->job_status(open)->state, job_state::queued);
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(db->drop_done_jobs("thumbnail", 3600), 0);
}

TEST_P(Store, Queue_CountedByKind)
{
    const auto none = db->queue_by_kind();
    ASSERT_TRUE(none);
    // An empty map is an answer, no jobs, and so differs from the empty optional ruled out before
    // it.
    EXPECT_TRUE(none->empty());
    bool made = false;
    ASSERT_GT(db->enqueue_once(build_job("k1"), 10, made), 0);
    ASSERT_TRUE(db->enqueue({0, "thumbnail", "p1", "", 0}));
    ASSERT_TRUE(db->enqueue({0, "thumbnail", "p2", "", 0}));
    // This takes the build, as builds go first, so that kind has nothing waiting and still
    // appears, with one running.
    ASSERT_TRUE(db->take("w1", 60));
    const auto kinds = db->queue_by_kind();
    ASSERT_TRUE(kinds);
    ASSERT_EQ(kinds->size(), 2u);
    EXPECT_EQ(kinds->at("build").waiting, 0);
    EXPECT_EQ(kinds->at("build").running, 1);
    EXPECT_EQ(kinds->at("thumbnail").waiting, 2);
    EXPECT_EQ(kinds->at("thumbnail").running, 0);
    EXPECT_LE(kinds->at("thumbnail").oldest_seconds, 1);
}

// Waits up to `limit` for the job to be taken by `worker`; leases count in whole seconds.
std::optional<job> take_within(store& db, const std::string& worker, int lease, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The take comes before the look at the clock, so there is at least one try whatever the
        // limit. lease is for the job being taken, not the one expected to run out.
        if (std::optional<job> j = db.take(worker, lease)) return j;
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(100ms);
    }
}

// A lease run out: the job is another worker's, its attempts counted, and the first worker's
// result and renewal are refused; the job is done once.
TEST_P(Store, Queue_ExpiredLeaseTakenAgain)
{
    classroom();
    ASSERT_TRUE(db->submit(work("x1", "s1", 1000)));
    const std::optional<job> first = db->take("w1", 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->attempts, 1);
    // Right after a take of one second nothing is free yet, so the take that succeeds below can
    // only come from the lease ending.
    EXPECT_EQ(db->take("w2", 60), std::nullopt) << "the lease still holds";

    const std::optional<job> again = take_within(*db, "w2", 60, 10s);
    ASSERT_TRUE(again) << "the lease never ran out";
    EXPECT_EQ(again->id, first->id);
    EXPECT_EQ(again->attempts, 2);
    // The id is right and the job is running, but w2 holds it now. If finish went by the id alone,
    // the late w1 would overwrite the work in progress.
    EXPECT_FALSE(db->finish(first->id, "w1", "from w1"));
    EXPECT_FALSE(db->renew(first->id, "w1", 60));
    EXPECT_EQ(db->get_submission("x1")->state, job_state::running);
    EXPECT_TRUE(db->finish(again->id, "w2", "from w2"));
    // Even the holder cannot finish twice, so the first result stands.
    EXPECT_FALSE(db->finish(again->id, "w2", "twice"));
    EXPECT_EQ(db->get_submission("x1")->result, "from w2");
    EXPECT_EQ(db->take("w3", 1), std::nullopt);
}

// Expired, the owner's running job is free again, and it comes before the owner's next.
TEST_P(Store, Queue_ExpiredJobBeforeItsOwnersNext)
{
    ASSERT_TRUE(db->enqueue({0, "grade", "a1", "A", 0}));
    ASSERT_TRUE(db->enqueue({0, "grade", "a2", "A", 0}));
    ASSERT_TRUE(db->take("w1", 1));
    const std::optional<job> again = take_within(*db, "w2", 60, 10s);
    ASSERT_TRUE(again);
    // a1 went back in front of a2 even though it was tried once. Taken again it makes A busy, so
    // w3 gets nothing.
    EXPECT_EQ(again->ref, "a1");
    EXPECT_EQ(again->attempts, 2);
    EXPECT_EQ(db->take("w3", 60), std::nullopt) << "A has a job running";
}

// A worker that keeps renewing keeps its job past the first lease.
TEST_P(Store, Queue_RenewKeepsTheJob)
{
    ASSERT_TRUE(db->enqueue({0, "grade", "a1", "A", 0}));
    const std::optional<job> j = db->take("w1", 1);
    ASSERT_TRUE(j);
    // Ten renewals 300 ms apart make 3 seconds on a lease of one, so without them w2 would get the
    // job partway through. Each renewal comes well before its lease ends, which leaves room for a
    // slow machine.
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(db->renew(j->id, "w1", 1));
        ASSERT_EQ(db->take("w2", 60), std::nullopt) << "taken while renewed, after " << (i + 1) * 300 << " ms";
    }
    // Renewing needs the same match of job and worker as finish does, and a job still running.
    EXPECT_FALSE(db->renew(j->id, "w2", 60)) << "not w2's job";
    EXPECT_TRUE(db->finish(j->id, "w1", "kept"));
    EXPECT_FALSE(db->renew(j->id, "w1", 60)) << "a job done";
}

TEST_P(Store, Queue_CountsWaitingJobsAndTheOldestsAge)
{
    // Starts at -1 to show that the call writes 0 for an empty queue and does not leave the
    // variable alone.
    long long oldest = -1;
    EXPECT_EQ(db->queued_jobs(oldest), 0);
    EXPECT_EQ(oldest, 0);
    ASSERT_TRUE(db->enqueue({0, "thumbnail", "p1", "", 0}));
    // A little over two seconds, so p1's age is at least 2 in whole seconds. The upper bound of 4
    // allows for rounding and a slow machine.
    std::this_thread::sleep_for(2100ms);
    ASSERT_TRUE(db->enqueue({0, "thumbnail", "p2", "", 0}));
    ASSERT_TRUE(db->enqueue({0, "thumbnail", "p3", "", 0}));
    EXPECT_EQ(db->queued_jobs(oldest), 3);
    EXPECT_GE(oldest, 2);
    EXPECT_LE(oldest, 4);
    // Takes p1, the oldest, so the age must fall to that of p2, queued after the pause.
    ASSERT_TRUE(db->take("w1", 60));
    EXPECT_EQ(db->queued_jobs(oldest), 2);
    EXPECT_LE(oldest, 1) << "the oldest was taken";
}

// ---- The schema ----

TEST_P(Store, Schema_EmptyDatabaseBroughtUpToDate)
{
    EXPECT_EQ(back->version(), back->steps());
    // The next test opens a database with one step less, and that must still be a schema with
    // tables in it.
    EXPECT_GE(back->steps(), 2);
}

// A database as the previous version left it, with its rows: opened, it is brought up to
// date, and its rows are kept.
TEST_P(Store, Schema_PreviousVersionBroughtUpToDateWithItsRows)
{
    db.reset();
    // A second back end, because SetUp has already brought the first one fully up to date.
    const std::unique_ptr<backend> older = GetParam() == "postgres"
                                               ? std::unique_ptr<backend>(std::make_unique<postgres_backend>())
                                               : std::unique_ptr<backend>(std::make_unique<sqlite_backend>());
    std::string why;
    {
        // The block closes the older store before the row is written and the database opened again
        // with all its steps.
        const std::unique_ptr<store> old = older->open(older->steps() - 1, why);
        ASSERT_TRUE(old) << why;
        ASSERT_EQ(older->version(), older->steps() - 1);
        ASSERT_TRUE(old->put_share("kept", "int main() {}"));
    }
    // A job queued by the previous version, as it wrote them.
    ASSERT_TRUE(
        older->run_sql(GetParam() == "postgres"
                           ? "INSERT INTO jobs (kind, ref, owner, state) VALUES ('thumbnail', 'kept', '', 'queued')"
                           : "INSERT INTO jobs (kind, ref, owner, state, created)"
                             " VALUES ('thumbnail', 'kept', '', 'queued', 0)"));
    // Put in the fixture's db so that classroom() works on the older database too.
    db = older->open(std::nullopt, why);
    ASSERT_TRUE(db) << why;
    EXPECT_EQ(older->version(), older->steps());
    EXPECT_EQ(db->share("kept"), "int main() {}");
    classroom();
    EXPECT_TRUE(db->submit(work("x1", "s1", 1)));
    // What the step brings works on the rows from before it.
    bool made = false;
    EXPECT_GT(db->enqueue_once(build_job("k1"), 10, made), 0);
    EXPECT_TRUE(db->put_page("k1", page_of("k1", 10), 1 << 20));
    EXPECT_EQ(db->page_file("k1", "index.js"), "// k1");
    std::vector<std::string> taken;
    while (const std::optional<job> j = db->take("w1", 60)) taken.push_back(j->kind + " " + j->ref + " " + j->input);
    // The old job has no input, hence the space at the end of "thumbnail kept ", and it keeps its
    // place: after the build, which goes first, and before the grading queued later.
    EXPECT_EQ(taken, (std::vector<std::string>{"build k1 int main() {}", "thumbnail kept ", "grade x1 "}));
    // older is a local and deletes its database at the end of this scope, before TearDown would
    // close the store.
    db.reset();
}

TEST_P(Store, Schema_NewerDatabaseRefused)
{
    ASSERT_TRUE(db->put_share("kept", "int main() {}"));
    // The store is closed first, so that the open below is a fresh start that has to read the
    // recorded version.
    db.reset();
    ASSERT_TRUE(back->record_version(back->steps() + 1));
    std::string why;
    EXPECT_EQ(back->open(std::nullopt, why), nullptr);
    EXPECT_NE(why.find("newer"), std::string::npos) << why;
    // The refused open must not have changed the version, or a newer playground would find its
    // database marked as older.
    EXPECT_EQ(back->version(), back->steps() + 1);
}

// Servers starting together on one new database: each waits for the other's steps.
TEST_P(Store, Schema_StartUpsAtOnce)
{
    db.reset();
    // SetUp has already run the steps on its own database, so the race needs one that no store has
    // opened.
    const std::unique_ptr<backend> fresh = GetParam() == "postgres"
                                               ? std::unique_ptr<backend>(std::make_unique<postgres_backend>())
                                               : std::unique_ptr<backend>(std::make_unique<sqlite_backend>());
    // Both vectors have their full size before the threads start, and each thread writes only its
    // own slot, so no lock is needed. The stores are declared after fresh and so close before its
    // database is removed.
    std::vector<std::string> whys(4);
    std::vector<std::unique_ptr<store>> stores(whys.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < whys.size(); ++i)
        threads.emplace_back([&, i] { stores[i] = fresh->open(std::nullopt, whys[i]); });
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < whys.size(); ++i) EXPECT_TRUE(stores[i]) << whys[i];
    EXPECT_EQ(fresh->version(), fresh->steps());
}

// The parameter itself becomes the end of each test's name in place of a number, so it may hold
// only letters, digits and underscores. SetUp takes any value but "postgres" as SQLite.
INSTANTIATE_TEST_SUITE_P(Backends, Store, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// ---- PostgreSQL alone: its connections ----

class Postgres : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("GENV_TEST_POSTGRES").empty()) {
            if (postgres_required()) FAIL() << no_postgres << ", and GENV_TEST_CONFINE=required";
            GTEST_SKIP() << no_postgres;
        }
        back = std::make_unique<postgres_backend>();
        std::string why;
        db = back->open(std::nullopt, why);
        ASSERT_TRUE(db) << why;
        // Written before the connection is broken, so that a later read can tell a store that
        // works again from one that answers with nothing.
        ASSERT_TRUE(db->put_share("kept", "int main() {}"));
    }
    void TearDown() override
    {
        db.reset();
        back.reset();
    }

    // A call fails while the connection is gone, at most once after it is back, then works.
    void expect_back_within_one_call()
    {
        // Both outcomes are allowed for the first call: it may meet the dead connection and fail,
        // or find it gone and connect again. The second call has no such excuse.
        const std::optional<std::string> first = db->share("kept");
        if (first) {
            EXPECT_EQ(first, "int main() {}");
        } else {
            EXPECT_EQ(db->share("kept"), "int main() {}") << "the second call after did not connect again";
        }
        EXPECT_TRUE(db->put_share("after", "int main() { return 0; }"));
    }

    std::unique_ptr<postgres_backend> back;
    std::unique_ptr<store> db;
};

TEST_F(Postgres, ConnectionsEndedByTheServer_MadeAgain)
{
    // In "host=/tmp dbname=genv_store_test_12_1" the last equals sign is the one before the name,
    // so this gives genv_store_test_12_1.
    const std::string name = back->conninfo.substr(back->conninfo.rfind('=') + 1);
    // Run from the admin connection, so it does not end itself. The second argument waits up to
    // 5000 ms for each session to be gone, so the store's next call meets a closed connection, not
    // one about to close. The count makes it one row; its value is not checked.
    ASSERT_TRUE(postgres_query(
        env("GENV_TEST_POSTGRES"),
        "SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE datname = '" + name + "'"));
    expect_back_within_one_call();
}

TEST_F(Postgres, ServerRestarted_CallsFailThenWorkAgain)
{
    // Both variables hold shell commands, and a zero exit status is taken to mean that the cluster
    // has stopped or started.
    const std::string stop = env("GENV_TEST_POSTGRES_STOP"), start = env("GENV_TEST_POSTGRES_START");
    if (stop.empty() || start.empty()) {
        if (postgres_required()) FAIL() << "GENV_TEST_POSTGRES_STOP and _START are not set";
        GTEST_SKIP() << "GENV_TEST_POSTGRES_STOP and _START are not set: no restart";
    }
    ASSERT_EQ(std::system((stop + " >/dev/null").c_str()), 0);
    // The same store object lives through the restart. While the server is away its calls return
    // their failure values and do not throw.
    EXPECT_EQ(db->share("kept"), std::nullopt);
    EXPECT_FALSE(db->put_share("while-down", "x"));
    // Starts at 5 to show that the age is set to 0 even when the count fails.
    long long oldest = 5;
    EXPECT_EQ(db->queued_jobs(oldest), -1) << "not answering, not an empty queue";
    EXPECT_EQ(oldest, 0);
    ASSERT_EQ(std::system((start + " >/dev/null").c_str()), 0);
    expect_back_within_one_call();
    // A write refused while the server was down stays refused: it is not kept back and sent once
    // the connection returns.
    EXPECT_EQ(db->share("while-down"), std::nullopt);
}

// However the connection string is wrong, the reason given never shows its password.
TEST_F(Postgres, Refusal_NeverShowsThePassword)
{
    const std::string secret = "Pa55-word-of-the-test";
    const std::string admin = env("GENV_TEST_POSTGRES");
    // Cuts from after "host=" to the first space, so the host has to be the first setting. In
    // "host=/tmp/pg port=5433" the space is at 12, which gives 12 - 0 - 5 = 7 characters,
    // "/tmp/pg".
    const std::string host = admin.substr(admin.find("host=") + 5, admin.find(' ') - admin.find("host=") - 5);
    // The first and the fourth are well formed and name a database that does not exist. The others
    // break the syntax: a key without a value, a quote and a bracket never closed, and an unknown
    // parameter whose value is the password. There libpq's own message can quote the string it was
    // given.
    const std::string cases[] = {
        admin + " password=" + secret + " dbname=no_such_database",
        admin + " password=" + secret + " dbname",
        "host=" + host + " password='" + secret + " user=nobody_here",
        "postgresql://genv:" + secret + "@/no_such_database?host=" + host,
        "postgresql://genv:" + secret + "@[::1/x",
        "postgresql://genv:" + secret + "@/db?nonsense=" + secret,
    };
    for (const std::string& c : cases) {
        std::string why;
        EXPECT_EQ(open_postgres(c, why), nullptr) << why;
        // An empty reason would pass the search for the password without showing anything, so
        // there has to be one.
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(why.find(secret), std::string::npos) << why;
    }
}

}  // namespace
