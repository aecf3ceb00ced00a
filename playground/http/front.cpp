// What every resource shares: answers in JSON, the page and its files, examples, and the
// limit on how often one client may ask.
#include "front.hpp"

#include <ctime>
#include <fstream>
#include <sys/random.h>
#include <regex>
#include <sstream>

namespace genv_playground {

namespace {

// The page may load only its own files, and frame only programs it runs.
const char page_policy[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "frame-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace

// The ending is compared as written, case included, and the first match wins. A name with none of
// these endings goes out as plain text.
const char* content_type(const std::string& name)
{
    const auto ends = [&](const char* e) {
        const std::string s(e);
        // The size is compared first because the subtraction would wrap for a name shorter than
        // the ending: "a.js" against ".html" would be 4 - 5.
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".wasm")) return "application/wasm";
    if (ends(".png")) return "image/png";
    return "text/plain; charset=utf-8";
}

// Keeps, per client, the times of the calls let through in the last minute, oldest first. A
// refused call is not recorded, so a client that keeps asking does not push its own wait further
// out.
int rate_limit::wait_seconds(const std::string& client)
{
    const auto now = std::chrono::steady_clock::now();
    // Handlers run on several threads and share the table, so the lock is held over the sweep, the
    // lookup and the new entry together.
    const std::lock_guard<std::mutex> hold(lock);
    // Clients long quiet are forgotten, so the table stays small.
    if (seen.size() > 10000)
        for (auto it = seen.begin(); it != seen.end();)
            it = it->second.empty() || now - it->second.back() > std::chrono::minutes(1) ? seen.erase(it) : ++it;
    // Makes an empty list for a new client. Taken after the sweep, which may erase entries and
    // would leave a reference to one dangling.
    auto& times = seen[client];
    while (!times.empty() && now - times.front() >= std::chrono::minutes(1)) times.pop_front();
    // A place comes free when the oldest call turns a minute old. If that call was 42.5 seconds
    // ago, 17.5 are left, the cast cuts them to 17 and the answer is 18. The added 1 also keeps
    // the answer from being 0, which callers read as leave to go on.
    if (times.size() >= most)
        return 1 + static_cast<int>(
                       std::chrono::duration_cast<std::chrono::seconds>(times.front() + std::chrono::minutes(1) - now)
                           .count());
    times.push_back(now);
    return 0;
}

// The result is the key under which a client is counted in the rate limits.
std::string client_of(const context& c, const httplib::Request& req)
{
    if (!c.behind_proxy || !req.has_header("X-Forwarded-For")) return req.remote_addr;
    // The part after the last comma is taken: "a, b" gives " b", and the leading blank is dropped
    // below. A value without a comma is taken whole.
    const std::string all = req.get_header_value("X-Forwarded-For");
    const std::size_t comma = all.rfind(',');
    std::string last = comma == std::string::npos ? all : all.substr(comma + 1);
    last.erase(0, last.find_first_not_of(' '));
    // The cut bounds the memory one key of the rate limits' table can take, whatever the header
    // held.
    return last.substr(0, 64);
}

void reply_json(httplib::Response& res, int status, const nlohmann::json& body)
{
    res.status = status;
    // Text cut short or a student's bytes may not be UTF-8: replaced, never thrown on.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

// With retry_after at 0 the header is left out. The body set here is not empty, so the server's
// error handler leaves the answer as it is.
void refuse(httplib::Response& res, int status, const std::string& why, int retry_after)
{
    if (retry_after > 0) res.set_header("Retry-After", std::to_string(retry_after));
    reply_json(res, status, {{"error", why}});
}

bool source_of(const httplib::Request& req, httplib::Response& res, std::string& source)
{
    // The last argument turns exceptions off: bad JSON comes back as a discarded value and is
    // answered 400, where an exception would end as a 500.
    const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        refuse(res, 400, "the request is not JSON");
        return false;
    }
    return source_of(body, res, source);
}

bool source_of(const nlohmann::json& body, httplib::Response& res, std::string& source)
{
    // The order matters: `[]` on a const object needs the key to exist, so contains() has to come
    // before it.
    if (!body.is_object() || !body.contains("source") || !body["source"].is_string()) {
        refuse(res, 400, "the request needs {\"source\": \"...\"}, the program's text");
        return false;
    }
    // Filled before the length is checked, so on a 413 it holds the overlong text: callers go by
    // the return value. The limit counts bytes, and exactly 65536 still pass.
    source = body["source"].get<std::string>();
    if (source.size() > max_source_bytes) {
        refuse(res, 413, "the program is too long: at most " + std::to_string(max_source_bytes / 1024) + " KiB");
        return false;
    }
    return true;
}

// `body` is overwritten even when the request is refused. Valid JSON of another shape, such as
// [1], gets the second wording.
bool json_of(const httplib::Request& req, httplib::Response& res, nlohmann::json& body)
{
    body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_object()) return true;
    refuse(res, 400, body.is_discarded() ? "the request is not JSON" : "the request needs a JSON object");
    return false;
}

// `letters` must hold 1 to 256 characters: none would divide by zero, and more would make `fair`
// 0, so that no byte is ever taken.
std::string random_text(const std::string& letters, std::size_t length)
{
    // Bytes at or above the last whole multiple of the alphabet's size would favour its
    // first letters: they are drawn again.
    const unsigned fair = 256 / letters.size() * letters.size();
    std::string out;
    while (out.size() < length) {
        unsigned char bytes[64];
        // Fewer bytes than asked for may come back, so only the first n are read. On failure what
        // was drawn so far is dropped: callers test for an empty string, not for a short one.
        const ssize_t n = getrandom(bytes, sizeof bytes, 0);
        if (n <= 0) return "";
        for (ssize_t i = 0; i < n && out.size() < length; ++i)
            if (bytes[i] < fair) out += letters[bytes[i] % letters.size()];
    }
    return out;
}

std::string random_token(std::size_t length)
{
    // With 62 letters, 256 / 62 * 62 is 248: bytes 248 to 255 are drawn again, and each letter
    // answers to exactly 4 byte values.
    return random_text("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", length);
}

// The fixed text in front is part of every stored hash: change it and no key already given out
// would be found again.
std::string key_hash(const std::string& key) { return sha256("genv-playground key\n" + key); }

// Uses the queue's count as a probe: a negative count means no answer, and `oldest` is dropped.
// Handlers call it after a lookup came back empty, so a successful one costs no second query.
bool store_down(context& c, httplib::Response& res)
{
    long long oldest = 0;
    if (c.store.queued_jobs(oldest) >= 0) return false;
    refuse(res, 503, "the playground cannot reach its database just now: try again in a few seconds", 5);
    return true;
}

std::optional<member> caller(context& c, const httplib::Request& req, httplib::Response& res)
{
    // A missing header reads as an empty string and fails the comparison below. A match means at
    // least 7 characters are there, so taking the prefix's length off cannot wrap.
    const std::string auth = req.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    // A key is looked up by its hash: the stored hashes give nothing away, and the time a
    // lookup takes tells nothing of a key that is 43 random letters long.
    if (auth.compare(0, bearer.size(), bearer) == 0 && auth.size() - bearer.size() <= 100)
        if (auto m = c.store.member_by_key(key_hash(auth.substr(bearer.size())))) return m;
    // An empty lookup may also mean that the database is away. Asked before the 401, so that a
    // good key is not called a bad one.
    if (store_down(c, res)) return std::nullopt;
    res.set_header("WWW-Authenticate", "Bearer");
    refuse(res, 401, "this needs the key you were given (Authorization: Bearer KEY)");
    return std::nullopt;
}

bool valid_utf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) < 0x80) continue;
        const std::size_t len = genv_grade::utf8_length(s, i);
        if (len == 0) return false;
        // The loop adds the last step itself: a sequence of 3 bytes at index 4 moves i to 6, and
        // the next round starts at 7.
        i += len - 1;
    }
    return true;
}

std::string iso_time(long long t)
{
    if (t == 0) return "";
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // gmtime_r fills the caller's own tm. Plain gmtime shares one between threads, and handlers
    // run on several.
    gmtime_r(&tt, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return out;
}

bool parse_iso_time(const std::string& s, long long& t)
{
    static const std::regex iso_re(
        R"((\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(Z|[+-]\d{2}:\d{2}))");
    std::smatch m;
    if (!std::regex_match(s, m, iso_re)) return false;
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = m[6].matched ? std::stoi(m[6]) : 0;
    // The pattern proves only that these are digits, so the ranges are checked here. Second 60, a
    // leap second, is let through, and timegm carries it into the next minute.
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return false;
    long long offset = 0;
    const std::string zone = m[7];
    if (zone != "Z") {
        // "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds. A zone east of UTC is ahead of it, so
        // the offset is taken off below: 09:00+01:00 is 08:00 UTC.
        offset = (std::stoi(zone.substr(1, 2)) * 60 + std::stoi(zone.substr(4, 2))) * 60;
        if (zone[0] == '-') offset = -offset;
    }
    t = static_cast<long long>(timegm(&tm)) - offset;
    // 0 stands for no time at all, as in iso_time, so 1970's first second and anything earlier is
    // refused.
    return t > 0;
}

// `bytes` is left untouched when the file cannot be opened. An empty file is a success with empty
// bytes.
bool read_file(const std::string& file, std::string& bytes)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

void send_page(const context& c, httplib::Response& res)
{
    std::string html;
    if (!read_file(c.page + "/index.html", html)) {
        refuse(res, 404, "the page is not built");
        return;
    }
    res.set_header("Content-Security-Policy", page_policy);
    // no-cache lets a browser keep a copy but makes it ask before using it, so a newly built page
    // is not hidden by an old one.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(html, content_type("index.html"));
}

void add_page_routes(httplib::Server& s, context& c)
{
    // One page for all: it reads what to show from its address.
    for (const char* path : {"/", "/teach", R"(/c/[A-Z0-9]{8})", R"(/a/[A-Za-z0-9]{12})"})
        s.Get(path, [&c](const httplib::Request&, httplib::Response& res) { send_page(c, res); });
    // The page's own files: plain names only, from its folder.
    s.Get(R"(/assets/([A-Za-z0-9_-]{1,40}\.(js|css|png|svg)))",
          [&c](const httplib::Request& req, httplib::Response& res) {
              std::string bytes;
              // The route's pattern allows one dot and no slash, so the name cannot lead out of
              // the page's folder.
              const std::string name = req.matches[1];
              if (!read_file(c.page + "/" + name, bytes)) return refuse(res, 404, "no such file");
              res.set_header("Cache-Control", "no-cache");
              res.set_content(bytes, content_type(name));
          });
    // The examples were read once at the start, so a change to their files shows after a restart.
    // Without examples the answer is an empty list.
    s.Get("/api/examples", [&c](const httplib::Request&, httplib::Response& res) {
        nlohmann::json list = nlohmann::json::array();
        for (const example& e : c.examples)
            list.push_back({{"name", e.name}, {"title", e.title}, {"source", e.source}});
        reply_json(res, 200, list);
    });
}

}  // namespace genv_playground
