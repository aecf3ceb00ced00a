// Runs a command line through the system's shell and collects what it prints.
#ifndef GENV_RUN_HPP
#define GENV_RUN_HPP

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

struct run_result {
    int status;          // exit status, -1 when the command did not exit normally
    std::string output;  // its standard output; add " 2>&1" to the line for errors too
};

// Variables set for the command alone, name and value.
using run_env = std::vector<std::pair<std::string, std::string>>;

inline std::string read_all(FILE* p)
{
    std::string out;
    std::array<char, 256> buf;
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    return out;
}

// Runs `line` (a program and its arguments, maybe " 2>&1" or " 2>/dev/null") with `env`
// added to its environment, in the folder `dir` when one is given. The line goes to sh, or
// to cmd.exe on Windows: pass variables and the folder here, not as shell syntax.
#ifdef _WIN32
inline run_result run(const std::string& line, const run_env& env = {}, const std::string& dir = "")
{
    // cmd.exe takes no VAR=value prefix: the child inherits the variables from here, set
    // for the run and put back after it.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const auto& [name, value] : env) {
        const char* const old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        _putenv_s(name.c_str(), value.c_str());
    }
    std::string full = dir.empty() ? line : "cd /d \"" + dir + "\" && " + line;
    // cmd.exe knows the null device as nul.
    for (std::size_t at; (at = full.find("/dev/null")) != std::string::npos;) full.replace(at, 9, "nul");
    // cmd.exe strips the outer quotes of a line that starts with one: give it a pair to
    // strip. Text mode: \r\n arrives as \n.
    run_result r{-1, ""};
    if (FILE* p = _popen(("\"" + full + "\"").c_str(), "rt")) {
        r.output = read_all(p);
        r.status = _pclose(p);
    }
    for (const auto& [name, old] : saved) _putenv_s(name.c_str(), old ? old->c_str() : "");
    return r;
}
#else
inline run_result run(const std::string& line, const run_env& env = {}, const std::string& dir = "")
{
    std::string full = dir.empty() ? "" : "cd '" + dir + "' && ";
    for (const auto& [name, value] : env) full += name + "='" + value + "' ";
    run_result r{-1, ""};
    if (FILE* p = popen((full + line).c_str(), "r")) {
        r.output = read_all(p);
        const int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return r;
}
#endif

#endif
