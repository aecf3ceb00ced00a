// Shuts out the script's own time limit, then never reads: the grader's limit must end it.
#include <graphics.hpp>

#include <csignal>

using namespace genv;

int main()
{
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm_only, nullptr);
    gout.open(200, 150);
    for (volatile long n = 0;; n = n + 1) {}
}
