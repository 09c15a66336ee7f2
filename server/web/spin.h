// Short, bounded spins for the web service's waiters: the pause hint, a cap on how many spin
// at once, and a spin until a condition or a deadline. Callers sleep after a spin that ends
// without the condition.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace twang::web {

// The hint a spinning thread gives the CPU on each turn, so the core it shares (or the host's)
// runs other work meanwhile.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Takes one of `most` places among the spinners counted in `spinners`; false when all are
// taken. A caller that took one gives it back with spinners.fetch_sub(1).
inline bool TakeSpinPlace(std::atomic<uint32_t>& spinners, uint32_t most) {
  uint32_t now = spinners.load();
  do {
    if (now >= most) return false;
  } while (!spinners.compare_exchange_weak(now, now + 1));
  return true;
}

// Spins until done() holds or the deadline passes; whether done() held.
template <typename Done>
bool SpinUntil(std::chrono::steady_clock::time_point deadline, Done done) {
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    CpuRelax();
  }
  return true;
}

}  // namespace twang::web
