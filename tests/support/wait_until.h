// Waiting for something another process does, with a bound so a hang fails instead of stalling.
#pragma once

#include <chrono>
#include <thread>

namespace tess_test {

// What is left of the time until deadline, none once it has passed: the bound of the next wait
// of a start-up made of several.
inline std::chrono::milliseconds timeLeftUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// Calls condition() until it returns true or timeout has passed; the answer of the last call.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
}

}  // namespace tess_test
