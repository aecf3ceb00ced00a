// The store in SQLite, through its C API with bound parameters only. The schema is brought up
// to date at start-up by numbered steps, each run once and recorded in user_version.
#include "store.hpp"

#include <mutex>
#include <sqlite3.h>

namespace genv_playground {

namespace {

// The schema's steps, in order; step N makes user_version N + 1. Never edited once shipped.
const char* const migration_tbl[] = {
    "CREATE TABLE shares (id TEXT PRIMARY KEY, source TEXT NOT NULL, created INTEGER NOT NULL)",
};

struct statement {
    sqlite3_stmt* s = nullptr;
    statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~statement() { sqlite3_finalize(s); }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;
};

class sqlite_store : public store {
public:
    explicit sqlite_store(sqlite3* d) : db(d) {}
    ~sqlite_store() override { sqlite3_close(db); }

    bool put_share(const std::string& id, const std::string& source) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db, "INSERT INTO shares (id, source, created) VALUES (?, ?, strftime('%s', 'now'))");
        sqlite3_bind_text(st.s, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st.s, 2, source.data(), static_cast<int>(source.size()), SQLITE_TRANSIENT);
        return st.s && sqlite3_step(st.s) == SQLITE_DONE;
    }

    std::optional<std::string> share(const std::string& id) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        statement st(db, "SELECT source FROM shares WHERE id = ?");
        sqlite3_bind_text(st.s, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        if (!st.s || sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st.s, 0)));
    }

private:
    sqlite3* db;
    std::mutex lock;
};

bool exec(sqlite3* db, const char* sql, std::string& why)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
    why = error ? error : "unknown error";
    sqlite3_free(error);
    return false;
}

// Runs the steps the database has not had yet, each with its version in one transaction.
bool migrate(sqlite3* db, std::string& why)
{
    statement st(db, "PRAGMA user_version");
    if (!st.s || sqlite3_step(st.s) != SQLITE_ROW) {
        why = sqlite3_errmsg(db);
        return false;
    }
    const int have = sqlite3_column_int(st.s, 0);
    const int steps = static_cast<int>(std::size(migration_tbl));
    if (have > steps) {
        why = "the database is of a newer playground (schema " + std::to_string(have) + ")";
        return false;
    }
    for (int v = have; v < steps; ++v) {
        const std::string step = std::string("BEGIN; ") + migration_tbl[v] +
                                 "; PRAGMA user_version = " + std::to_string(v + 1) + "; COMMIT;";
        if (!exec(db, step.c_str(), why)) {
            std::string ignored;
            exec(db, "ROLLBACK", ignored);
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<store> open_sqlite(const std::string& file, std::string& why)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    // Written to disk before a share is answered: what was acknowledged survives a crash.
    if (!exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", why) || !migrate(db, why)) {
        sqlite3_close(db);
        return nullptr;
    }
    return std::make_unique<sqlite_store>(db);
}

}  // namespace genv_playground
