// Runs a shell command and collects what it prints.
#ifndef GENV_RUN_HPP
#define GENV_RUN_HPP

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

struct run_result {
    int status;          // exit status, -1 when the command did not exit normally
    std::string output;  // its standard output; add " 2>&1" to the command for errors too
};

inline run_result run(const std::string& command)
{
    run_result r{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    std::array<char, 256> buf;
    while (std::fgets(buf.data(), buf.size(), p)) r.output += buf.data();
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

#endif
