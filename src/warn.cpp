// Warnings for learners: with GENV_WARN=1, one line on stderr the first time each kind of
// mistake happens. Only the refusal paths call here; drawing that works never does.
#include "internal.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace genv {

namespace {

// Zero before any code runs: warnings can come during start-up and at exit, when the
// order of other files' globals is unknown.
std::atomic<bool> warned[static_cast<int>(mistake::kinds)];

}  // namespace

bool warnings_on()
{
    static const bool on = [] {
        const char* const value = std::getenv("GENV_WARN");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return on;
}

void warn(mistake kind, const char* format, ...)
{
    if (!warnings_on() || warned[static_cast<int>(kind)].exchange(true)) return;
    // One write for the whole line: it cannot be split by another thread's output.
    char line[512] = "genv: ";
    const std::size_t start = std::strlen(line);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + start, sizeof line - start - 1, format, args);
    va_end(args);
    std::strcat(line, "\n");
    std::fputs(line, stderr);
    std::fflush(stderr);  // Windows buffers stderr when it is not a console
}

}  // namespace genv
