// Web builds in the sandbox: the toolchain's build.sh compiles and links with genv for the
// web, which the build sees read-only at /toolchain, and the page's three files are taken
// out and kept in the store with genv's licence and notices.
#include "builder.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <cstring>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace genv_playground {

namespace {

// What a page is made of, as the build leaves it; then what is kept with it from the
// toolchain, for its zip: {name in the toolchain, name kept}.
const char* const page_file_tbl[] = {"index.html", "index.js", "index.wasm"};
const char* const notice_tbl[][2] = {{"share/doc/genv/LICENSE", "LICENSE.txt"},
                                     {"share/doc/genv/third-party-notices.txt", "NOTICES.txt"}};
const long long page_file_bytes = 64LL << 20;
const std::size_t log_bytes = 64 * 1024;
// A build's job is read by those waiting on it within a few minutes; then it is forgotten.
const int build_job_seconds = 600;

std::string read_all(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* const state_tbl[] = {"built", "failed", "fault"};

build_result fault(const std::string& why)
{
    build_result r;
    r.log = why;
    return r;
}
}  // namespace

nlohmann::json messages_json(const std::vector<message>& messages)
{
    nlohmann::json out = nlohmann::json::array();
    for (const message& m : messages)
        out.push_back({{"line", m.line}, {"column", m.column}, {"severity", m.severity}, {"text", m.text}});
    return out;
}

std::string sha256(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::vector<message> compiler_messages(const std::string& output)
{
    // "main.cpp:LINE:COLUMN: SEVERITY: TEXT", read by hand: a regular expression over a
    // line as long as a student's may recurse past the stack.
    std::vector<message> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const char* p = line.c_str();
        if (line.rfind("main.cpp:", 0) != 0) continue;
        p += 9;
        const auto number = [&p](int& n) {
            if (*p < '0' || *p > '9') return false;
            n = 0;
            for (; *p >= '0' && *p <= '9'; ++p) n = n < 100000000 ? n * 10 + (*p - '0') : n;
            return *p++ == ':';
        };
        message m;
        if (!number(m.line) || !number(m.column) || *p++ != ' ') continue;
        for (const char* severity : {"fatal error", "error", "warning", "note"}) {
            const std::size_t n = std::strlen(severity);
            if (std::strncmp(p, severity, n) == 0 && std::strncmp(p + n, ": ", 2) == 0) {
                m.severity = severity == std::string("fatal error") ? "error" : severity;
                m.text = p + n + 2;
                break;
            }
        }
        if (!m.severity.empty()) out.push_back(std::move(m));
    }
    return out;
}

bool read_recipe(const std::string& toolchain, recipe& r, std::string& why)
{
    r.toolchain = toolchain;
    r.script = read_all(toolchain + "/build.sh");
    if (r.script.empty()) {
        why = "no build commands in " + toolchain + " (made by playground/toolchain.sh)";
        return false;
    }
    // Everything that decides a page besides its source: the toolchain's files and em++'s version.
    std::string all = r.script + read_all("/usr/share/emscripten/emscripten-version.txt");
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(toolchain, ec))
        if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) all += f.substr(toolchain.size()) + "\n" + sha256(read_all(f)) + "\n";
    r.key = sha256(all);
    return true;
}

std::string page_key(const recipe& r, const std::string& source, const build_for kind)
{
    // The kind on a line of its own before the source: a Run's source never hashes as a
    // Check's.
    return sha256(r.key + "\n" + (kind == build_for::check ? "check" : "run") + "\n" + source);
}

std::string build_input(const std::string& source, const build_for kind)
{
    return nlohmann::json{{"source", source}, {"check", kind == build_for::check}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool build_input_of(const std::string& input, std::string& source, build_for& kind)
{
    const nlohmann::json j = nlohmann::json::parse(input, nullptr, false);
    if (!j.is_object() || !j.contains("source") || !j["source"].is_string() || !j.contains("check") ||
        !j["check"].is_boolean())
        return false;
    source = j["source"].get<std::string>();
    kind = j["check"].get<bool>() ? build_for::check : build_for::run;
    return true;
}

std::string result_text(const build_result& r)
{
    return nlohmann::json{{"state", state_tbl[r.state]},
                          {"key", r.key},
                          {"messages", messages_json(r.messages)},
                          {"log", r.log},
                          {"seconds", r.seconds}}
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

build_result build_result_of(const std::string& text)
{
    build_result r;
    try {
        const nlohmann::json j = nlohmann::json::parse(text);
        const std::string state = j.at("state").get<std::string>();
        const auto found = std::find(std::begin(state_tbl), std::end(state_tbl), state);
        if (found == std::end(state_tbl)) return fault("a build's result of no known state");
        r.state = static_cast<build_result::state_t>(found - std::begin(state_tbl));
        r.key = j.at("key").get<std::string>();
        r.log = j.at("log").get<std::string>();
        r.seconds = j.at("seconds").get<double>();
        for (const auto& m : j.at("messages"))
            r.messages.push_back({m.at("line").get<int>(), m.at("column").get<int>(),
                                  m.at("severity").get<std::string>(), m.at("text").get<std::string>()});
        return r;
    } catch (const nlohmann::json::exception&) {
        return fault("a build's result that cannot be read");
    }
}

builder::builder(genv_sandbox::sandbox b, recipe r, const long long most)
    : box(std::move(b)), made_with(std::move(r)), most_page_bytes(most)
{
}

std::string builder::run_job(store& db, const job& j)
{
    db.drop_done_jobs("build", build_job_seconds);
    std::string source;
    build_for kind = build_for::run;
    if (!build_input_of(j.input, source, kind)) return result_text(fault("a build job without its source"));
    // The key of this worker's toolchain: where it differs from the front end's (during an
    // upgrade), the page is this worker's, and the answer names it.
    const std::string key = page_key(made_with, source, kind);
    if (key != j.ref) std::clog << "job " << j.id << ": this worker's genv for the web is not the front end's\n";
    if (const auto kept = db.page_result(key)) {
        // Kept meanwhile, by another job or by this one before its lease was lost.
        build_result r = build_result_of(*kept);
        r.seconds = 0;
        return result_text(r);
    }
    built_page page;
    const auto started = std::chrono::steady_clock::now();
    build_result r;
    bool keep = false;
    try {
        r = build(source, kind, page, keep);
    } catch (const std::exception&) {
        r = fault("the build failed on the server");
        keep = false;
    }
    r.key = key;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    page.result = result_text(r);
    if (!keep) return page.result;
    if (!db.put_page(key, page, most_page_bytes) && r.state == build_result::built)
        return result_text(fault("the page could not be kept"));
    return page.result;
}

build_result builder::build(const std::string& source, const build_for kind, built_page& page, bool& keep)
{
    keep = false;
    genv_sandbox::job j;
    j.argv = {"/bin/sh", "./build.sh"};
    if (kind == build_for::check) j.argv.push_back("check");
    j.env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "NODE_PATH=/usr/share/nodejs", "EM_FROZEN_CACHE=1",
             "EMCC_SKIP_SANITY_CHECK=1"};
    j.files = {{"main.cpp", source, false}, {"build.sh", made_with.script, false}};
    j.mounts = {{made_with.toolchain, "/toolchain"}};
    j.take.assign(std::begin(page_file_tbl), std::end(page_file_tbl));
    j.take_bytes = page_file_bytes;
    j.lim.cpu_seconds = 60;
    j.lim.wall_seconds = 90;
    // Node reserves much address space that it never uses.
    j.lim.memory_bytes = 16LL << 30;
    j.lim.file_bytes = 256LL << 20;
    j.lim.folder_bytes = 512LL << 20;
    j.lim.open_files = 256;
    j.lim.processes = 64;
    const genv_sandbox::outcome o = genv_sandbox::run_job(box, j);
    build_result r;
    r.log = o.output.substr(0, log_bytes);
    r.messages = compiler_messages(o.output);
    if (!o.fault.empty()) return r;
    const bool whole = o.started && o.exit_code == 0 &&
                       std::all_of(o.taken.begin(), o.taken.end(), [](const genv_sandbox::file_out& f) {
                           return f.state == genv_sandbox::file_out::taken;
                       });
    r.state = whole ? build_result::built : build_result::failed;
    if (o.killed_late) r.log += "\n[the build took too long]\n";
    if (whole) {
        for (std::size_t i = 0; i < o.taken.size(); ++i) page.files[page_file_tbl[i]] = o.taken[i].bytes;
        for (const auto& [from, name] : notice_tbl) page.files[name] = read_all(made_with.toolchain + "/" + from);
    }
    // A build that ended for want of time or memory may do better later: not kept.
    keep = whole || (o.started && !o.killed_late && o.signal == 0);
    return r;
}

std::string zip_of(const std::map<std::string, std::string>& files)
{
    char dir_name[] = "/tmp/genv-playground-zip-XXXXXX";
    if (!mkdtemp(dir_name)) return "";
    const std::string dir = dir_name;
    std::error_code ec;
    std::string out;
    std::vector<std::string> argv = {"zip", "-q", "-X", dir + "/all.zip"};
    bool written = true;
    for (const auto& [path, bytes] : files) {
        const fs::path file = fs::path(dir) / "files" / path;
        fs::create_directories(file.parent_path(), ec);
        std::ofstream f(file, std::ios::binary);
        written = written && f.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && f.flush();
        argv.push_back(path);
    }
    // Names made by the server, listed after the options: zip runs on them without a shell,
    // in the folder that holds them. -X: no times of this machine's users or ids in the file.
    const std::vector<char*> args = genv_sandbox::c_strings(argv);
    const pid_t pid = written ? fork() : -1;
    if (pid == 0) {
        if (chdir((dir + "/files").c_str()) == 0) execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        out = read_all(dir + "/all.zip");
    fs::remove_all(dir, ec);
    return out;
}

namespace {

// zlib's default level: within 0.1 % of the best's size in three quarters of its time, as
// the first Run of a page waits on it.
std::string gzip(const std::string& bytes)
{
    z_stream z{};
    // 16 added to the window's bits: a gzip header and trailer, as Content-Encoding wants.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());  // a page file is at most 64 MiB
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(z.total_out);
    deflateEnd(&z);
    return done ? out : "";
}

}  // namespace

std::string page_zip(store& db, const std::string& key, const long long most_page_bytes)
{
    if (const auto zip = db.page_file(key, "page.zip")) return *zip;
    std::map<std::string, std::string> files;
    for (const char* name : page_file_tbl) {
        const auto bytes = db.page_file(key, name);
        if (!bytes) return "";
        files[name] = *bytes;
    }
    for (const auto& [from, name] : notice_tbl) files[name] = db.page_file(key, name).value_or("");
    const std::string zip = zip_of(files);
    // Kept with the page for the next one asking, by whichever front end is asked.
    if (!zip.empty()) db.add_page_file(key, "page.zip", zip, most_page_bytes);
    return zip;
}

std::optional<std::string> page_wasm_gzip(store& db, const std::string& key, const long long most_page_bytes)
{
    if (auto gz = db.page_file(key, "index.wasm.gz")) return gz;
    const auto wasm = db.page_file(key, "index.wasm");
    if (!wasm) return std::nullopt;
    std::string gz = gzip(*wasm);
    if (gz.empty()) return std::nullopt;
    db.add_page_file(key, "index.wasm.gz", gz, most_page_bytes);
    return gz;
}

}  // namespace genv_playground
