// Shares: POST /api/share keeps a program for good under a new id; /p/ID is the page with it,
// /p/ID/source.cpp its text, /p/ID/thumbnail.png its window as the desktop shows it. A shared
// program never changes: a fork is a new draft.
#include "front.hpp"
#include "grading_jobs.hpp"

namespace genv_playground {

namespace {

const std::size_t id_length = 12;

}  // namespace

void add_share_routes(httplib::Server& s, context& c)
{
    s.Post("/api/share", [&c](const httplib::Request& req, httplib::Response& res) {
        std::string source;
        if (!source_of(req, res, source)) return;
        if (const int wait = c.shares.wait_seconds(client_of(c, req)))
            return refuse(res, 429, "too many shares at once: wait " + std::to_string(wait) + " seconds", wait);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string id = random_token(id_length);
            if (!id.empty() && c.store.put_share(id, source)) {
                // Its thumbnail is made by a worker, in the sandbox, as it finds time.
                c.store.enqueue(job{0, "thumbnail", id, "", 0});
                return reply_json(res, 200, {{"id", id}, {"url", "/p/" + id}});
            }
        }
        refuse(res, 503, "the program could not be kept just now: try again in a few seconds", 5);
    });
    s.Get(R"(/p/([A-Za-z0-9]{12}))", [&c](const httplib::Request& req, httplib::Response& res) {
        if (!c.store.share(req.matches[1])) {
            if (store_down(c, res)) return;
            return refuse(res, 404, "no program is shared under this link");
        }
        send_page(c, res);
    });
    s.Get(R"(/p/([A-Za-z0-9]{12})/source\.cpp)", [&c](const httplib::Request& req, httplib::Response& res) {
        const auto source = c.store.share(req.matches[1]);
        if (!source && store_down(c, res)) return;
        if (!source) return refuse(res, 404, "no program is shared under this link");
        res.set_header("Cache-Control", "public, max-age=31536000, immutable");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(*source, "text/plain; charset=utf-8");
    });
    s.Get(R"(/p/([A-Za-z0-9]{12})/thumbnail\.png)", [&c](const httplib::Request& req, httplib::Response& res) {
        const auto png = c.store.file(thumbnail_file(req.matches[1]));
        if (!png) {
            if (store_down(c, res)) return;
            if (!c.store.share(req.matches[1])) return refuse(res, 404, "no program is shared under this link");
            return refuse(res, 404,
                          "this program has no thumbnail (yet): it is made a few seconds after sharing, "
                          "when the program shows a window");
        }
        res.set_header("Cache-Control", "public, max-age=31536000, immutable");
        res.set_content(*png, "image/png");
    });
}

}  // namespace genv_playground
