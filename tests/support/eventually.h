// Waiting in a test for something another thread or process does: polls until it holds.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace twang::test {

// Whether `done` came to hold within `most`, asked every `step`.
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds most,
                       std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + most;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace twang::test
