// The hint a spinning thread gives the CPU on each turn of its loop, so the core it shares
// (or the host's) runs other work meanwhile. For the short spins of the web service's waiters.
#pragma once

namespace twang::web {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace twang::web
