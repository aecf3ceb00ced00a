// Shares: POST /api/share keeps a program for good under a new id; /p/ID is the page with it,
// /p/ID/source.cpp its text. A shared program never changes: a fork is a new draft.
#include "front.hpp"

#include <sys/random.h>

namespace genv_playground {

namespace {

const char id_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::size_t id_length = 12;

// A new id from the system's random source (62^12: not to be guessed); empty if there is none.
std::string new_id()
{
    unsigned char bytes[id_length];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return "";
        got += static_cast<std::size_t>(n);
    }
    std::string id;
    // 248 = 4 * 62: bytes above it would favour some letters, so they are drawn again.
    for (unsigned char b : bytes) {
        while (b >= 248)
            if (getrandom(&b, 1, 0) != 1) return "";
        id += id_chars[b % 62];
    }
    return id;
}

}  // namespace

void add_share_routes(httplib::Server& s, context& c)
{
    s.Post("/api/share", [&c](const httplib::Request& req, httplib::Response& res) {
        std::string source;
        if (!source_of(req, res, source)) return;
        if (const int wait = c.shares.wait_seconds(client_of(c, req)))
            return refuse(res, 429, "too many shares at once: wait " + std::to_string(wait) + " seconds", wait);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string id = new_id();
            if (!id.empty() && c.store.put_share(id, source))
                return reply_json(res, 200, {{"id", id}, {"url", "/p/" + id}});
        }
        refuse(res, 503, "the program could not be kept just now: try again in a few seconds", 5);
    });
    s.Get(R"(/p/([A-Za-z0-9]{12}))", [&c](const httplib::Request& req, httplib::Response& res) {
        if (!c.store.share(req.matches[1])) return refuse(res, 404, "no program is shared under this link");
        send_page(c, res);
    });
    s.Get(R"(/p/([A-Za-z0-9]{12})/source\.cpp)", [&c](const httplib::Request& req, httplib::Response& res) {
        const auto source = c.store.share(req.matches[1]);
        if (!source) return refuse(res, 404, "no program is shared under this link");
        res.set_header("Cache-Control", "public, max-age=31536000, immutable");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(*source, "text/plain; charset=utf-8");
    });
}

}  // namespace genv_playground
