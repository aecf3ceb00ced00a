// Waiting for a program or a window: a pause, and a deadline for loops that look again
// until something shows.
#ifndef GENV_E2E_WAITING_HPP
#define GENV_E2E_WAITING_HPP

#include <chrono>
#include <thread>

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The moment timeout_ms from when it is made.
class deadline {
public:
    explicit deadline(int timeout_ms) : end(clock::now() + std::chrono::milliseconds(timeout_ms)) {}
    bool passed() const { return clock::now() >= end; }
    // Milliseconds still to go; 0 or less once passed.
    int left_ms() const
    {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count());
    }

private:
    using clock = std::chrono::steady_clock;
    clock::time_point end;
};

#endif
