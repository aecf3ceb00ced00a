// Builds a program's source into a web page in the sandbox, as genv's own CMake package
// builds pages, and keeps each page by a hash of everything that decides it.
#ifndef GENV_PLAYGROUND_BUILDER_HPP
#define GENV_PLAYGROUND_BUILDER_HPP

#include "sandbox.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace genv_playground {

// One compiler message about the source.
struct message {
    int line = 0;
    int column = 0;
    std::string severity;  // error, warning or note
    std::string text;
};

// What a page is built for: Run, or Check, whose page links scripted input as well.
enum class build_for { run, check };

struct build_result {
    enum state_t { built, failed, busy, fault } state = fault;
    std::string key;  // the page's, when built
    std::vector<message> messages;
    std::string log;  // the compiler's output, cut to a bound
};

class builder {
public:
    // What it has done, for the metrics.
    struct counters {
        std::atomic<long long> hits{0}, built{0}, failed{0}, busy{0}, build_ms{0};
    };

    // `toolchain`: what toolchain.sh made; `pages`: the folder the pages are kept in.
    builder(genv_sandbox::sandbox box, std::string toolchain, std::string pages, unsigned workers,
            unsigned max_waiting);

    // false with `why` when the toolchain cannot be read.
    bool ready(std::string& why);

    // The page of `source`, at once when it was built before; a source sent again while it
    // is being built waits for that build. busy: too many builds wait already. A page for
    // Check is a page of its own, kept under a key of its own.
    build_result build(const std::string& source, build_for kind = build_for::run);

    // The folder of the page built under `key`, or empty when there is none.
    std::string page_folder(const std::string& key) const;

    // The page built under `key` as a zip to host anywhere, as scripts/web makes it (the
    // page with genv's licence and notices), made the first time it is asked for; empty
    // when there is no such page or it cannot be made.
    std::string page_zip(const std::string& key);

    const counters& counts() const { return counted; }
    // Builds running now and waiting for a slot.
    void load_now(unsigned& running_now, unsigned& waiting_now);

private:
    build_result run(const std::string& source, build_for kind, const std::string& key);
    bool load(const std::string& key, build_result& r) const;
    void keep(const std::string& key, const build_result& r, const std::vector<genv_sandbox::file_out>& files);

    const genv_sandbox::sandbox box;
    const std::string toolchain, pages;
    const unsigned workers, max_waiting;
    std::string recipe_key;  // a hash of the toolchain, its build commands among it
    std::string script;      // the toolchain's build.sh, for the shell in the sandbox

    std::mutex lock, zip_lock;
    std::condition_variable slot_free;
    unsigned running = 0, waiting = 0;
    std::map<std::string, std::shared_future<build_result>> underway;
    counters counted;
};

// A zip of `files` (path in the zip: bytes; paths of plain names and '/'), made by the zip
// command; empty when it cannot be made.
std::string zip_of(const std::map<std::string, std::string>& files);

// The SHA-256 of `bytes`, in hexadecimal.
std::string sha256(const std::string& bytes);

// Messages as JSON, as the page takes them and as a kept build records them:
// [{"line": L, "column": C, "severity": "error", "text": "..."}, ...].
nlohmann::json messages_json(const std::vector<message>& messages);

// The messages about main.cpp in a compiler's output.
std::vector<message> compiler_messages(const std::string& output);

}  // namespace genv_playground

#endif
