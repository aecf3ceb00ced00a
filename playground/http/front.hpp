// The playground's HTTP front: one file per resource, each handler turning its request into
// a checked value before anything else sees it, and answering in plain words what it refuses.
#ifndef GENV_PLAYGROUND_FRONT_HPP
#define GENV_PLAYGROUND_FRONT_HPP

#include "builder.hpp"
#include "store.hpp"

#include <chrono>
#include <deque>
#include <httplib.h>
#include <map>
#include <nlohmann/json.hpp>
#include <mutex>
#include <string>
#include <vector>

namespace genv_playground {

// At most `most` events per client in any minute.
class rate_limit {
public:
    explicit rate_limit(unsigned most) : most(most) {}
    // 0 when the client may go on, or the seconds it should wait.
    int wait_seconds(const std::string& client);

private:
    const unsigned most;
    std::mutex lock;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> seen;
};

struct example {
    std::string name, title, source;
};

struct context {
    genv_playground::store& store;
    genv_playground::builder& builder;
    std::string page;  // the page's built files
    std::vector<example> examples;
    bool behind_proxy = false;  // the client is the one the proxy names, not the proxy
    rate_limit builds{30};
    rate_limit shares{10};
};

// The largest source taken, in bytes.
const std::size_t max_source_bytes = 64 * 1024;

// Routes of each resource.
void add_page_routes(httplib::Server& s, context& c);
void add_build_routes(httplib::Server& s, context& c);
void add_share_routes(httplib::Server& s, context& c);

// ---- Shared by the handlers ----

// An answer of JSON; every refusal carries {"error": "..."} in plain words.
void reply_json(httplib::Response& res, int status, const nlohmann::json& body);
void refuse(httplib::Response& res, int status, const std::string& why, int retry_after = 0);

// The source of a request {"source": "..."}; false when refused (the answer is set).
bool source_of(const httplib::Request& req, httplib::Response& res, std::string& source);

// Who sent the request: its address, or behind a proxy the address the proxy put last in
// X-Forwarded-For (any earlier ones the client may have written itself).
std::string client_of(const context& c, const httplib::Request& req);

// The page itself (index.html), with the page's own security headers.
void send_page(const context& c, httplib::Response& res);

// The Content-Type of a file served, by its name's ending.
const char* content_type(const std::string& name);

// Reads a file of the server's own; false when it cannot.
bool read_file(const std::string& file, std::string& bytes);

}  // namespace genv_playground

#endif
