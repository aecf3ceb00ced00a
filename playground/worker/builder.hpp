// Builds a program's source into a web page in the sandbox, as genv's own CMake package
// builds pages, for the queue's build jobs, and keeps each page in the store by a hash of
// everything that decides it.
#ifndef GENV_PLAYGROUND_BUILDER_HPP
#define GENV_PLAYGROUND_BUILDER_HPP

#include "sandbox.hpp"
#include "store.hpp"

#include <nlohmann/json.hpp>
#include <optional>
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
    enum state_t { built, failed, fault } state = fault;
    std::string key;  // the page's
    std::vector<message> messages;
    std::string log;     // the compiler's output, cut to a bound
    double seconds = 0;  // the build's own time; 0 when it was kept already
};

// What decides a page besides its source, read from the toolchain once.
struct recipe {
    std::string toolchain;  // the folder playground/toolchain.sh made
    std::string script;     // its build.sh, for the shell in the sandbox
    std::string key;        // a hash of its files (its build commands among them) and em++'s version
};

// false with `why` when the toolchain cannot be read.
bool read_recipe(const std::string& toolchain, recipe& r, std::string& why);

// The key a page is kept under: the recipe, what it is built for and the source, hashed.
std::string page_key(const recipe& r, const std::string& source, build_for kind);

// A build job's input as the queue keeps it ({"source": "...", "check": false}), and back;
// false when it is not one.
std::string build_input(const std::string& source, build_for kind);
bool build_input_of(const std::string& input, std::string& source, build_for& kind);

// A build's result as a build job's result and a kept page record it: {"state": "built" |
// "failed" | "fault", "key", "messages", "log", "seconds"}; and back, a fault when it is not one.
std::string result_text(const build_result& r);
build_result build_result_of(const std::string& text);

// Runs the queue's build jobs in the sandbox.
class builder {
public:
    // `most_page_bytes`: what the pages kept in the store may take together.
    builder(genv_sandbox::sandbox box, recipe r, long long most_page_bytes);

    // A build job: the page of its source, built unless the store keeps it already, and
    // kept there. Its result, as finish() records it.
    std::string run_job(store& db, const job& j);

private:
    // The page's files go into `page` when it built; `keep`: whether the result is for good.
    build_result build(const std::string& source, build_for kind, built_page& page, bool& keep);

    const genv_sandbox::sandbox box;
    const recipe made_with;
    const long long most_page_bytes;
};

// The page kept under `key` as a zip to host anywhere, as scripts/web makes it (its files
// with genv's licence and notices), made the first time it is asked for and kept with the
// page; empty when there is no such page or it cannot be made.
std::string page_zip(store& db, const std::string& key, long long most_page_bytes);

// The page's index.wasm, the bulk of it, gzip-compressed for a browser that takes it so
// (every one does), made and kept the same way; none when there is no such page or it cannot be made.
std::optional<std::string> page_wasm_gzip(store& db, const std::string& key, long long most_page_bytes);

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
