// The playground's HTTP front: one file per resource, each handler turning its request into
// a checked value before anything else sees it, and answering in plain words what it refuses.
#ifndef GENV_PLAYGROUND_FRONT_HPP
#define GENV_PLAYGROUND_FRONT_HPP

#include "builder.hpp"
#include "grading_jobs.hpp"
#include "shared_once.hpp"
#include "store.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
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

// Builds asked for at this front end, by how they ended, and the time of those it queued.
struct build_counters {
    std::atomic<long long> hits{0}, built{0}, failed{0}, busy{0}, build_ms{0};
};

// What waiting on a build job came to: its result, or none (the store did not answer, or
// with `busy` it waited too long).
struct build_wait {
    std::optional<std::string> result;
    bool busy = false;
};

struct context {
    genv_playground::store& store;
    const genv_playground::recipe& recipe;  // what decides a page besides its source
    std::string page;                       // the page's built files
    std::vector<example> examples;
    bool behind_proxy = false;  // the client is the one the proxy names, not the proxy
    rate_limit builds{30};
    rate_limit shares{10};
    rate_limit joins{20};                   // classes made and joined, per client
    rate_limit submissions{6};              // per student
    long long most_open_builds = 1;         // builds queued or running at once; more are busy
    long long most_page_bytes = 1LL << 30;  // what the kept pages may take together
    job_runner* jobs = nullptr;             // this process's workers, if it has any
    build_counters build_counts{};
    shared_once<long long, build_wait> build_looks{};  // each build job's waiting clients, one look
    std::atomic<long long> answered[6] = {};           // requests answered, by status class (2 for 2xx...)
};

// The largest source taken, in bytes.
const std::size_t max_source_bytes = 64 * 1024;

// Routes of each resource.
void add_page_routes(httplib::Server& s, context& c);
void add_build_routes(httplib::Server& s, context& c);
void add_share_routes(httplib::Server& s, context& c);
void add_class_routes(httplib::Server& s, context& c);
void add_assignment_routes(httplib::Server& s, context& c);
void add_submission_routes(httplib::Server& s, context& c);
// /healthz, /readyz and /metrics, for whoever runs the playground.
void add_health_routes(httplib::Server& s, context& c);

// ---- Shared by the handlers ----

// An answer of JSON; every refusal carries {"error": "..."} in plain words.
void reply_json(httplib::Response& res, int status, const nlohmann::json& body);
void refuse(httplib::Response& res, int status, const std::string& why, int retry_after = 0);

// The source of a request {"source": "..."}; false when refused (the answer is set).
bool source_of(const httplib::Request& req, httplib::Response& res, std::string& source);
// The same from a request's JSON, read already: `body` may hold more than the source.
bool source_of(const nlohmann::json& body, httplib::Response& res, std::string& source);

// A JSON object from the request's body; false when refused (the answer is set).
bool json_of(const httplib::Request& req, httplib::Response& res, nlohmann::json& body);

// `length` of `letters` drawn evenly from the system's random source; empty if there is none.
std::string random_text(const std::string& letters, std::size_t length);
// `length` letters and digits (62 to the power of `length`: not to be guessed).
std::string random_token(std::size_t length);

// The hash under which a key is kept.
std::string key_hash(const std::string& key);

// Answers 503 with Retry-After when the store does not answer: true then. What looks
// missing while the database is away is not missing.
bool store_down(context& c, httplib::Response& res);

// The member whose key the request carries (Authorization: Bearer KEY). When there is none,
// the answer is set (401) and nothing is returned.
std::optional<member> caller(context& c, const httplib::Request& req, httplib::Response& res);

// Whether `s` is UTF-8 text.
bool valid_utf8(const std::string& s);

// Unix time as ISO 8601 in UTC ("2026-12-18T09:00:00Z"); empty for 0 (none).
std::string iso_time(long long t);
// ISO 8601 with a zone (Z or +HH:MM) as Unix time; false when it is not one.
bool parse_iso_time(const std::string& s, long long& t);

// Source files from a request ({"main.cpp": "...", ...}), checked and bounded; false when
// refused (the answer is set). `what` names them in the answer ("the solution").
bool sources_of(const nlohmann::json& v, std::map<std::string, std::string>& files, const char* what,
                httplib::Response& res);

// An assignment from a request's body, every field checked and bounded; false when refused
// (the answer is set). The id and class are left for the caller.
bool assignment_of(const nlohmann::json& body, assignment& a, httplib::Response& res);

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
