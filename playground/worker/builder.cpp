// Web builds in the sandbox: the toolchain's build.sh compiles and links with genv for the
// web, which the build sees read-only at /toolchain, and the page's three files are taken
// out and kept.
#include "builder.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <cstring>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace genv_playground {

namespace {

// What a page is made of, as the build leaves it.
const char* const page_file_tbl[] = {"index.html", "index.js", "index.wasm"};
const long long page_file_bytes = 64LL << 20;
const std::size_t log_bytes = 64 * 1024;

std::string read_all(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

nlohmann::json to_json(const build_result& r)
{
    return {{"built", r.state == build_result::built}, {"messages", messages_json(r.messages)}, {"log", r.log}};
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

builder::builder(genv_sandbox::sandbox b, std::string tc, std::string p, unsigned w, unsigned most_waiting)
    : box(std::move(b)),
      toolchain(std::move(tc)),
      pages(std::move(p)),
      workers(std::max(1u, w)),
      max_waiting(most_waiting)
{
}

bool builder::ready(std::string& why)
{
    script = read_all(toolchain + "/build.sh");
    if (script.empty()) {
        why = "no build commands in " + toolchain + " (made by playground/toolchain.sh)";
        return false;
    }
    // Everything that decides a page besides its source: the toolchain's files and em++'s version.
    std::string all = script + read_all("/usr/share/emscripten/emscripten-version.txt");
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(toolchain, ec))
        if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) all += f.substr(toolchain.size()) + "\n" + sha256(read_all(f)) + "\n";
    recipe_key = sha256(all);
    fs::create_directories(pages, ec);
    if (!fs::is_directory(pages)) {
        why = "cannot make " + pages;
        return false;
    }
    return true;
}

void builder::load_now(unsigned& running_now, unsigned& waiting_now)
{
    const std::lock_guard<std::mutex> hold(lock);
    running_now = running;
    waiting_now = waiting;
}

// The longest a build waits for a slot before it is answered busy.
const std::chrono::seconds max_queue_wait(60);

build_result builder::build(const std::string& source, const build_for kind)
{
    // The kind on a line of its own before the source: a Run's source never hashes as a
    // Check's.
    const std::string key = sha256(recipe_key + "\n" + (kind == build_for::check ? "check" : "run") + "\n" + source);
    build_result r;
    if (load(key, r)) {
        ++counted.hits;
        return r;
    }
    std::promise<build_result> mine;
    std::shared_future<build_result> theirs;
    {
        std::unique_lock<std::mutex> hold(lock);
        const auto found = underway.find(key);
        if (found != underway.end()) {
            theirs = found->second;
        } else {
            if (running >= workers && waiting >= max_waiting) {
                ++counted.busy;
                r.state = build_result::busy;
                return r;
            }
            underway[key] = mine.get_future().share();
            ++waiting;
            const bool slot = slot_free.wait_for(hold, max_queue_wait, [&] { return running < workers; });
            --waiting;
            if (!slot) {
                // Waited too long: the client is told to come back rather than kept hanging.
                ++counted.busy;
                underway.erase(key);
                r.state = build_result::busy;
                mine.set_value(r);
                return r;
            }
            ++running;
        }
    }
    if (theirs.valid()) return theirs.get();
    // Whatever happens in the build, its slot is given back and those waiting are answered.
    const auto started = std::chrono::steady_clock::now();
    try {
        r = run(source, kind, key);
    } catch (const std::exception&) {
        r = build_result{};
    }
    ++(r.state == build_result::built ? counted.built : counted.failed);
    counted.build_ms +=
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    {
        const std::lock_guard<std::mutex> hold(lock);
        --running;
        underway.erase(key);
    }
    slot_free.notify_one();
    mine.set_value(r);
    return r;
}

build_result builder::run(const std::string& source, const build_for kind, const std::string& key)
{
    genv_sandbox::job j;
    j.argv = {"/bin/sh", "./build.sh"};
    if (kind == build_for::check) j.argv.push_back("check");
    j.env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "NODE_PATH=/usr/share/nodejs", "EM_FROZEN_CACHE=1",
             "EMCC_SKIP_SANITY_CHECK=1"};
    j.files = {{"main.cpp", source, false}, {"build.sh", script, false}};
    j.mounts = {{toolchain, "/toolchain"}};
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
    r.key = key;
    r.log = o.output.substr(0, log_bytes);
    r.messages = compiler_messages(o.output);
    if (!o.fault.empty()) {
        r.state = build_result::fault;
        return r;
    }
    const bool whole = o.started && o.exit_code == 0 &&
                       std::all_of(o.taken.begin(), o.taken.end(), [](const genv_sandbox::file_out& f) {
                           return f.state == genv_sandbox::file_out::taken;
                       });
    r.state = whole ? build_result::built : build_result::failed;
    if (o.killed_late) r.log += "\n[the build took too long]\n";
    // A build that ended for want of time or memory may do better later: not kept.
    if (whole || (o.started && !o.killed_late && o.signal == 0)) keep(key, r, o.taken);
    return r;
}

bool builder::load(const std::string& key, build_result& r) const
{
    const std::string dir = pages + "/" + key;
    try {
        const nlohmann::json j = nlohmann::json::parse(read_all(dir + "/result.json"));
        r.key = key;
        r.state = j.at("built").get<bool>() ? build_result::built : build_result::failed;
        r.log = j.at("log").get<std::string>();
        for (const auto& m : j.at("messages"))
            r.messages.push_back({m.at("line").get<int>(), m.at("column").get<int>(),
                                  m.at("severity").get<std::string>(), m.at("text").get<std::string>()});
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

void builder::keep(const std::string& key, const build_result& r, const std::vector<genv_sandbox::file_out>& files)
{
    // Written beside, then renamed into place whole: a reader never sees half a page.
    const std::string dir = pages + "/" + key, part = dir + ".part-" + std::to_string(getpid());
    std::error_code ec;
    fs::remove_all(part, ec);
    fs::create_directories(part, ec);
    bool ok = !ec;
    if (r.state == build_result::built)
        for (std::size_t i = 0; i < files.size(); ++i)
            ok = ok && genv_sandbox::write_new(part + "/" + page_file_tbl[i], files[i].bytes, 0644);
    ok = ok && genv_sandbox::write_new(part + "/result.json", to_json(r).dump(), 0644);
    if (ok) fs::rename(part, dir, ec);
    fs::remove_all(part, ec);
}

std::string builder::page_folder(const std::string& key) const
{
    const std::string dir = pages + "/" + key;
    std::error_code ec;
    return fs::is_regular_file(dir + "/index.wasm", ec) ? dir : "";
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

std::string builder::page_zip(const std::string& key)
{
    const std::string dir = page_folder(key);
    if (dir.empty()) return "";
    const std::lock_guard<std::mutex> hold(zip_lock);
    std::error_code ec;
    if (fs::is_regular_file(dir + "/page.zip", ec)) return read_all(dir + "/page.zip");
    std::map<std::string, std::string> files;
    for (const char* f : {"index.html", "index.js", "index.wasm"}) files[f] = read_all(dir + "/" + f);
    files["LICENSE.txt"] = read_all(toolchain + "/share/doc/genv/LICENSE");
    files["NOTICES.txt"] = read_all(toolchain + "/share/doc/genv/third-party-notices.txt");
    const std::string zip = zip_of(files);
    if (zip.empty()) return "";
    // Kept beside the page, written whole before it is renamed into place.
    const std::string part = dir + "/page.zip.part";
    std::ofstream(part, std::ios::binary) << zip;
    fs::rename(part, dir + "/page.zip", ec);
    return zip;
}

}  // namespace genv_playground
