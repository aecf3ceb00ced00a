// A program under test run as a child process: its output read line by line as it comes,
// its CPU time, and its end awaited or forced.
#ifndef GENV_E2E_CHILD_PROCESS_HPP
#define GENV_E2E_CHILD_PROCESS_HPP

#include "waiting.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// A program under test, with its standard output and error read through one pipe.
class child {
public:
    // `env`: NAME=VALUE to set a variable, NAME alone to unset it.
    explicit child(std::vector<std::string> argv, const std::vector<std::string>& env = {})
    {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            for (const std::string& e : env) {
                const auto eq = e.find('=');
                if (eq == std::string::npos)
                    unsetenv(e.c_str());
                else
                    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            execvp(args[0], args.data());  // a command from the environment may be on PATH
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
    }
    child(const child&) = delete;
    child& operator=(const child&) = delete;
    ~child()
    {
        if (pid > 0 && status < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }

    // Ends the program if it still runs.
    void stop()
    {
        if (pid > 0 && wait(0) == -1) {
            kill(pid, SIGKILL);
            wait();
        }
    }

    // CPU time the program has used so far, user and system, in clock ticks; -1 when unknown.
    long cpu_ticks() const
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return -1;
        // Fields after the command's name, which ends at the last ')': state is field 3,
        // user time 14 and system time 15.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        long utime = -1, stime = -1;
        for (int n = 3; n <= 15 && rest >> field; ++n) {
            if (n == 14) utime = std::stol(field);
            if (n == 15) stime = std::stol(field);
        }
        return utime < 0 || stime < 0 ? -1 : utime + stime;
    }

    // Asks the program to end (SIGTERM) and waits up to timeout_ms; true when it ended.
    bool stop_gently(int timeout_ms = 5000)
    {
        if (pid > 0 && status < 0) kill(pid, SIGTERM);
        return wait(timeout_ms) != -1;
    }

    // The next line of output without its newline; false when none came in time.
    bool read_line(std::string& line, int timeout_ms = 3000)
    {
        const deadline end(timeout_ms);
        for (;;) {
            const auto nl = buf.find('\n');
            if (nl != std::string::npos) {
                line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                // A Windows program's console output ends its lines with \r\n.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return true;
            }
            const int left = end.left_ms();
            if (left <= 0 || !fill(left)) return false;
        }
    }

    // Everything the program wrote until it closed its output, waiting at most timeout_ms.
    std::string rest(int timeout_ms = 3000)
    {
        const deadline end(timeout_ms);
        for (;;) {
            const int left = end.left_ms();
            if (left <= 0 || !fill(left)) break;
        }
        std::string all;
        all.swap(buf);
        return all;
    }

    // The exit status; -1 while it runs after timeout_ms, -2 when killed by a signal.
    // A program under Wine takes a few seconds to end.
    int wait(int timeout_ms = 10000)
    {
        if (pid <= 0) return -1;
        const deadline end(timeout_ms);
        while (status < 0) {
            int st = 0;
            const pid_t r = waitpid(pid, &st, WNOHANG);
            if (r == pid) {
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 256;
                break;
            }
            if (end.passed()) return -1;
            pause_ms(10);
        }
        return status == 256 ? -2 : status;
    }

private:
    // Reads what is there; false at end of output or when nothing came in time.
    bool fill(int timeout_ms)
    {
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char chunk[4096];
        const ssize_t n = read(out, chunk, sizeof chunk);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid = -1;
    int out = -1;
    int status = -1;  // exit status once reaped; 256 for a signal
    std::string buf;
};

#endif
