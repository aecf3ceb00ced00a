// The scripted run's steps on Windows, which has no SIGALRM: the time limit is a timer of
// the system's timer queue, run on a thread of its own.
#include "script_internal.hpp"
#include "script_protocol.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <io.h>

namespace genv_script {
namespace {

HANDLE timer = nullptr;

void CALLBACK on_timeout(void*, BOOLEAN)
{
    const char msg[] = "genv script: the program neither read input nor ended in time (GENV_SCRIPT_TIMEOUT)\n";
    _write(2, msg, sizeof msg - 1);
    std::_Exit(5);
}

}  // namespace

void arm_time_limit(unsigned seconds)
{
    const DWORD ms = seconds * 1000;
    // A one-shot timer moved on at each read; made at the first.
    if (timer == nullptr || !ChangeTimerQueueTimer(nullptr, timer, ms, 0))
        CreateTimerQueueTimer(&timer, nullptr, on_timeout, nullptr, ms, 0, WT_EXECUTEONLYONCE);
}

void reached_line(std::size_t) {}

void picture_written(const std::string&) {}

}  // namespace genv_script
