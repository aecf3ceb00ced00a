// The scripted run's steps on POSIX systems: the time limit is SIGALRM.
#include "script_internal.hpp"
#include "script_protocol.hpp"

#include <csignal>
#include <unistd.h>

namespace genv_script {
namespace {

// Only what is safe in a signal handler: write and _exit.
extern "C" void on_timeout(int)
{
    const char msg[] = "genv script: the program neither read input nor ended in time (GENV_SCRIPT_TIMEOUT)\n";
    const ssize_t ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    _exit(status::timed_out);
}

}  // namespace

void arm_time_limit(unsigned seconds)
{
    static const bool caught = [] {
        struct sigaction sa {};
        sa.sa_handler = on_timeout;
        return sigaction(SIGALRM, &sa, nullptr) == 0;
    }();
    (void)caught;
    alarm(seconds);
}

void reached_line(std::size_t) {}

void picture_written(const std::string&) {}

}  // namespace genv_script
