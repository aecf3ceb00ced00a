// Health for whoever runs the playground: /healthz (the process answers), /readyz (it can
// serve: the store answers), /metrics (Prometheus' text format: queue, builds, jobs,
// requests). None of them tells anything of a program, a class or a key.
#include "front.hpp"

#include <sstream>

namespace genv_playground {

namespace {

// Writes the two lines that the text format puts before a metric's samples. Call it once for a
// name, however many labelled samples follow, and write those right after it.
void metric(std::ostringstream& out, const char* name, const char* type, const char* help)
{
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

}  // namespace

void add_health_routes(httplib::Server& s, context& c)
{
    // Asks nothing of the store, so a lost database does not make a live process look dead.
    s.Get("/healthz", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", "text/plain"); });
    s.Get("/readyz", [&c](const httplib::Request&, httplib::Response& res) {
        long long oldest = 0;
        // The same probe as in store_down: a negative count means that the store did not answer.
        if (c.store.queued_jobs(oldest) < 0) return refuse(res, 503, "the database does not answer", 5);
        res.set_content("ready\n", "text/plain");
    });
    s.Get("/metrics", [&c](const httplib::Request&, httplib::Response& res) {
        std::ostringstream out;
        long long oldest = 0;
        // When the store does not answer, the negative count is written as it stands and the
        // request goes on, so that this process's own counters can still be read.
        const long long queued = c.store.queued_jobs(oldest);
        metric(out, "genv_playground_queue_jobs", "gauge", "Jobs waiting for a worker.");
        out << "genv_playground_queue_jobs " << queued << '\n';
        metric(out, "genv_playground_queue_oldest_seconds", "gauge", "Age of the oldest waiting job.");
        out << "genv_playground_queue_oldest_seconds " << oldest << '\n';
        // Read once, so that all the figures by kind below, the builds' included, come from the
        // same look at the queue.
        const std::optional<std::map<std::string, queue_length>> kinds = c.store.queue_by_kind();
        // Gives a default length both when the store did not answer and when no job of the kind is
        // there. Every kind in the table thus has its line in each answer, and a series does not
        // vanish when its queue runs empty.
        const auto of_kind = [&kinds](const std::string& kind) {
            if (!kinds) return queue_length{};
            const auto it = kinds->find(kind);
            return it == kinds->end() ? queue_length{} : it->second;
        };
        // The format wants all samples of one metric together, hence one loop over the kinds for
        // each metric and not one loop writing all three.
        metric(out, "genv_playground_queue_jobs_by_kind", "gauge", "Jobs waiting for a worker, by kind.");
        for (const char* kind : job_kind_tbl)
            out << "genv_playground_queue_jobs_by_kind{kind=\"" << kind << "\"} " << of_kind(kind).waiting << '\n';
        metric(out, "genv_playground_queue_running_by_kind", "gauge", "Jobs a worker holds, by kind.");
        for (const char* kind : job_kind_tbl)
            out << "genv_playground_queue_running_by_kind{kind=\"" << kind << "\"} " << of_kind(kind).running << '\n';
        metric(out, "genv_playground_queue_oldest_seconds_by_kind", "gauge", "Age of the oldest waiting job, by kind.");
        for (const char* kind : job_kind_tbl)
            out << "genv_playground_queue_oldest_seconds_by_kind{kind=\"" << kind << "\"} "
                << of_kind(kind).oldest_seconds << '\n';
        const build_counters& b = c.build_counts;
        metric(out, "genv_playground_builds_total", "counter", "Builds asked for here, by how they ended.");
        // The pairs hold plain numbers: each atomic is read once, as the list is made. Builds may
        // end between two reads, so the four need not belong to one instant.
        for (const auto& [result, n] : {std::pair<const char*, long long>{"cached", b.hits},
                                        {"built", b.built},
                                        {"failed", b.failed},
                                        {"busy", b.busy}})
            out << "genv_playground_builds_total{result=\"" << result << "\"} " << n << '\n';
        metric(out, "genv_playground_build_seconds_total", "counter", "Time spent building the pages queued here.");
        // Counted in whole milliseconds and written in seconds, the unit the metric's name
        // promises: 2500 becomes 2.5.
        out << "genv_playground_build_seconds_total " << static_cast<double>(b.build_ms) / 1000 << '\n';
        metric(out, "genv_playground_builds_running", "gauge", "Builds a worker holds now, all front ends'.");
        // Taken from the shared queue and not from this process's counters, which is why it covers
        // the builds of all front ends.
        out << "genv_playground_builds_running " << of_kind("build").running << '\n';
        metric(out, "genv_playground_builds_waiting", "gauge", "Builds waiting for a worker, all front ends'.");
        out << "genv_playground_builds_waiting " << of_kind("build").waiting << '\n';
        // A process started with `serve` has no workers and leaves these metrics out, where zeros
        // would look like idle workers.
        if (c.jobs) {
            // One copy serves both loops, so the jobs done and the seconds spent on them match.
            const auto counts = c.jobs->counts();
            metric(out, "genv_playground_jobs_total", "counter", "Jobs done by this process, by kind.");
            for (const auto& [kind, k] : counts)
                out << "genv_playground_jobs_total{kind=\"" << kind << "\"} " << k.done << '\n';
            metric(out, "genv_playground_job_seconds_total", "counter", "Time spent on jobs, by kind.");
            for (const auto& [kind, k] : counts)
                out << "genv_playground_job_seconds_total{kind=\"" << kind << "\"} " << k.seconds << '\n';
            metric(out, "genv_playground_gradings_cached_total", "counter",
                   "Gradings answered with the result of an identical one.");
            out << "genv_playground_gradings_cached_total " << c.jobs->cached_gradings() << '\n';
        }
        metric(out, "genv_playground_requests_total", "counter", "Requests answered, by status class.");
        // Place 0 stays unused: the logger counts a status under its hundreds, 404 under 4, and
        // takes only 100 to 599.
        for (int i = 1; i < 6; ++i)
            out << "genv_playground_requests_total{code=\"" << i << "xx\"} " << c.answered[i] << '\n';
        // The figures hold for this moment, so no cache may answer the next scrape with them.
        res.set_header("Cache-Control", "no-store");
        res.set_content(out.str(), "text/plain; version=0.0.4; charset=utf-8");
    });
}

}  // namespace genv_playground
