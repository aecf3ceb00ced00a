// The playground's queue: what one job costs, enqueued, taken and finished by a worker, on
// SQLite and on PostgreSQL, with no other job waiting and with a class's worth waiting.
// PostgreSQL's cluster is GENV_TEST_POSTGRES; `tests/playground/postgres.sh --durable` makes one
// that writes every commit to disk before answering, as the SQLite store does.
#include "store.hpp"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace genv_playground;

namespace {

int serial = 0;
const fs::path dir = fs::temp_directory_path() / ("genv-store-bench-" + std::to_string(getpid()));

// A fresh database of each kind, for one run of a benchmark.
std::unique_ptr<store> fresh_sqlite(std::string& why)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path file = dir / ("queue-" + std::to_string(++serial) + ".db");
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(file.string() + end, ec);
    return open_sqlite(file.string(), why);
}

std::unique_ptr<store> fresh_postgres(std::string& why)
{
    const char* admin = std::getenv("GENV_TEST_POSTGRES");
    if (!admin) {
        why = "GENV_TEST_POSTGRES is not set: run under tests/playground/postgres.sh --durable";
        return nullptr;
    }
    const std::string name = "genv_store_bench_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    PGconn* c = PQconnectdb(admin);
    PQclear(PQexec(c, ("CREATE DATABASE " + name).c_str()));
    PQfinish(c);
    return open_postgres(std::string(admin) + " dbname=" + name, why);
}

// One job after another, each of one of 30 owners (a class), behind `range(0)` waiting.
void one_job(benchmark::State& state, std::unique_ptr<store> (*fresh)(std::string&))
{
    std::string why;
    const std::unique_ptr<store> db = fresh(why);
    if (!db) {
        state.SkipWithError(why.c_str());
        return;
    }
    long long n = 0;
    const auto next = [&] { return job{0, "grade", std::to_string(n), "member-" + std::to_string(n++ % 30), 0}; };
    for (long long i = 0; i < state.range(0); ++i) db->enqueue(next());
    for (auto _ : state) {
        const std::optional<job> j = db->enqueue(next()) ? db->take("bench", 60) : std::nullopt;
        if (!j || !db->finish(j->id, "bench", "{}")) {
            state.SkipWithError("a job was lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void sqlite_job(benchmark::State& state) { one_job(state, fresh_sqlite); }
void postgres_job(benchmark::State& state) { one_job(state, fresh_postgres); }

}  // namespace

// Real time: the cost is mostly waiting, on the disk and on PostgreSQL's own process.
BENCHMARK(sqlite_job)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(postgres_job)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
