// Builds: POST /api/build turns a source into a page (for Run, or for Check with scripted
// input linked), GET /run/KEY/ serves that page. A page runs a stranger's program: it is
// served as a sandbox of an origin of its own, so it can reach nothing of the playground's,
// and it may load only its own files.
#include "front.hpp"

namespace genv_playground {

namespace {

const char run_policy[] =
    "sandbox allow-scripts; default-src 'none'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; "
    "connect-src 'self'; style-src 'unsafe-inline'; img-src 'self' data: blob:; frame-ancestors 'self'";

void serve_run_file(const context& c, const std::string& key, const std::string& name, httplib::Response& res)
{
    const std::string dir = c.builder.page_folder(key);
    std::string bytes;
    if (dir.empty() || !read_file(dir + "/" + name, bytes)) return refuse(res, 404, "no such program: build it again");
    res.set_header("Content-Security-Policy", run_policy);
    // The page's origin is opaque: its own files are fetched across origins.
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    res.set_content(bytes, content_type(name));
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

}  // namespace

void add_build_routes(httplib::Server& s, context& c)
{
    s.Post("/api/build", [&c](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json body;
        build_request b;
        if (!json_of(req, res, body) || !build_request_of(body, res, b)) return;
        if (const int wait = c.builds.wait_seconds(client_of(c, req)))
            return refuse(res, 429, "too many builds at once: wait " + std::to_string(wait) + " seconds", wait);
        const build_result r = c.builder.build(b.source, b.kind);
        switch (r.state) {
            case build_result::built:
                return reply_json(res, 200, {{"ok", true}, {"run", "/run/" + r.key + "/"}});
            case build_result::failed:
                return reply_json(res, 200, {{"ok", false}, {"messages", messages_json(r.messages)}, {"log", r.log}});
            case build_result::busy:
                return refuse(res, 503, "the playground is busy building other programs: try again in a few seconds",
                              5);
            case build_result::fault:
                return refuse(res, 503, "the playground could not build just now: try again in a few seconds", 5);
        }
    });
    s.Get(R"(/run/([0-9a-f]{64})/)", [&c](const httplib::Request& req, httplib::Response& res) {
        serve_run_file(c, req.matches[1], "index.html", res);
    });
    s.Get(R"(/run/([0-9a-f]{64})/page\.zip)", [&c](const httplib::Request& req, httplib::Response& res) {
        const std::string zip = c.builder.page_zip(req.matches[1]);
        if (zip.empty()) return refuse(res, 404, "no such program: build it again");
        res.set_header("Content-Disposition", "attachment; filename=\"page.zip\"");
        res.set_content(zip, "application/zip");
    });
    s.Get(R"(/run/([0-9a-f]{64})/(index\.html|index\.js|index\.wasm))",
          [&c](const httplib::Request& req, httplib::Response& res) {
              serve_run_file(c, req.matches[1], req.matches[2], res);
          });
}

}  // namespace genv_playground
