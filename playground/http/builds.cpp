// Builds: POST /api/build turns a source into a page (for Run, or for Check with scripted
// input linked), GET /run/KEY/ serves that page. A page is built by a worker through the
// queue, once however many ask for it at once, and kept in the store, so that any front end
// answers for it. A page runs a stranger's program: it is served as a sandbox of an origin of
// its own, so it can reach nothing of the playground's, and it may load only its own files.
#include "front.hpp"

#include <thread>

namespace genv_playground {

namespace {

const char run_policy[] =
    "sandbox allow-scripts; default-src 'none'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; "
    "connect-src 'self'; style-src 'unsafe-inline'; img-src 'self' data: blob:; frame-ancestors 'self'";

// The longest a build waits in the queue before its client is told to come back, and the
// longest a client waits in all: besides, a build's own limit (90 s) and a lease run out.
const std::chrono::seconds max_queue_wait(60), max_wait(180);
// How often a waiting client's job is looked at, when no worker of this process tells.
const std::chrono::milliseconds look_every(100);

void serve_run_file(context& c, const std::string& key, const std::string& name, const httplib::Request& req,
                    httplib::Response& res)
{
    // index.wasm goes compressed to whoever takes it, read as the HTTP library reads it for
    // the text files, which it compresses as it sends them.
    std::optional<std::string> bytes;
    if (name == "index.wasm" && req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos)
        bytes = page_wasm_gzip(c.store, key, c.most_page_bytes);
    const bool gzipped = bytes.has_value();
    if (!gzipped) bytes = c.store.page_file(key, name);
    if (!bytes && store_down(c, res)) return;
    if (!bytes) return refuse(res, 404, "no such program: build it again");
    res.set_header("Content-Security-Policy", run_policy);
    // The page's origin is opaque: its own files are fetched across origins.
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    if (name == "index.wasm") res.set_header("Vary", "Accept-Encoding");
    if (gzipped) res.set_header("Content-Encoding", "gzip");
    res.set_content(std::move(*bytes), content_type(name));
}

// A build's request, checked: {"source": "..."}, with "check": true for a page that Check
// runs, scripted input linked; left out or false, the page is a Run's.
struct build_request {
    std::string source;
    build_for kind = build_for::run;
};

bool build_request_of(const nlohmann::json& body, httplib::Response& res, build_request& b)
{
    if (!source_of(body, res, b.source)) return false;
    const nlohmann::json check = body.value("check", nlohmann::json(false));
    if (!check.is_boolean()) {
        refuse(res, 400, "\"check\" must be true or false: whether the page is for Check");
        return false;
    }
    b.kind = check.get<bool>() ? build_for::check : build_for::run;
    return true;
}

void reply_build(httplib::Response& res, const build_result& r)
{
    if (r.state == build_result::built) return reply_json(res, 200, {{"ok", true}, {"run", "/run/" + r.key + "/"}});
    if (r.state == build_result::failed)
        return reply_json(res, 200, {{"ok", false}, {"messages", messages_json(r.messages)}, {"log", r.log}});
    refuse(res, 503, "the playground could not build just now: try again in a few seconds", 5);
}

void refuse_busy(context& c, httplib::Response& res)
{
    ++c.build_counts.busy;
    refuse(res, 503, "the playground is busy building other programs: try again in a few seconds", 5);
}

// Looks at build job `id` until it is done.
build_wait await_build(context& c, long long id)
{
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        const unsigned long long seen = c.jobs ? c.jobs->finished() : 0;
        const std::optional<job_progress> p = c.store.job_status(id);
        if (!p) return {};
        if (p->state == job_state::done) return {p->result, false};
        // The job stays queued for another to wait on: a client asking again finds it, or
        // its page.
        const auto waited = std::chrono::steady_clock::now() - started;
        if ((p->state == job_state::queued && waited > max_queue_wait) || waited > max_wait)
            return {std::nullopt, true};
        if (c.jobs)
            c.jobs->await_finished(seen, look_every);
        else
            std::this_thread::sleep_for(look_every);
    }
}

void build(context& c, const build_request& b, httplib::Response& res)
{
    const std::string key = page_key(c.recipe, b.source, b.kind);
    if (const auto kept = c.store.page_result(key)) {
        ++c.build_counts.hits;
        return reply_build(res, build_result_of(*kept));
    }
    if (store_down(c, res)) return;
    bool made = false;
    const long long id =
        c.store.enqueue_once(job{0, "build", key, "", 0, build_input(b.source, b.kind)}, c.most_open_builds, made);
    if (id == 0) return refuse_busy(c, res);
    if (id < 0)
        return refuse(res, 503, "the playground cannot reach its database just now: try again in a few seconds", 5);
    if (made && c.jobs) c.jobs->wake();
    // The clients of this front end waiting on one job share one look at the store; whatever
    // happens in it, they are answered.
    const build_wait w = c.build_looks.get(id, [&c, id] {
        try {
            return await_build(c, id);
        } catch (const std::exception&) {
            return build_wait{};
        }
    });
    if (w.busy) return refuse_busy(c, res);
    if (!w.result) return refuse(res, 503, "the playground could not build just now: try again in a few seconds", 5);
    const build_result r = build_result_of(*w.result);
    // Counted by the front end that queued it; another that waited on it only answers.
    if (made) {
        ++(r.state == build_result::built ? c.build_counts.built : c.build_counts.failed);
        c.build_counts.build_ms += static_cast<long long>(r.seconds * 1000);
    }
    reply_build(res, r);
}

}  // namespace

void add_build_routes(httplib::Server& s, context& c)
{
    s.Post("/api/build", [&c](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json body;
        build_request b;
        if (!json_of(req, res, body) || !build_request_of(body, res, b)) return;
        if (const int wait = c.builds.wait_seconds(client_of(c, req)))
            return refuse(res, 429, "too many builds at once: wait " + std::to_string(wait) + " seconds", wait);
        build(c, b, res);
    });
    s.Get(R"(/run/([0-9a-f]{64})/)", [&c](const httplib::Request& req, httplib::Response& res) {
        serve_run_file(c, req.matches[1], "index.html", req, res);
    });
    s.Get(R"(/run/([0-9a-f]{64})/page\.zip)", [&c](const httplib::Request& req, httplib::Response& res) {
        const std::string zip = page_zip(c.store, req.matches[1], c.most_page_bytes);
        if (zip.empty() && store_down(c, res)) return;
        if (zip.empty()) return refuse(res, 404, "no such program: build it again");
        res.set_header("Content-Disposition", "attachment; filename=\"page.zip\"");
        res.set_content(zip, "application/zip");
    });
    s.Get(R"(/run/([0-9a-f]{64})/(index\.html|index\.js|index\.wasm))",
          [&c](const httplib::Request& req, httplib::Response& res) {
              serve_run_file(c, req.matches[1], req.matches[2], req, res);
          });
}

}  // namespace genv_playground
