#include "platform/cpu.h"

#if defined(__arm__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace zorvane::platform {
namespace {

uint32_t ask_features() {
  uint32_t features = 0;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) features |= kSse2;
  if (__builtin_cpu_supports("ssse3")) features |= kSsse3;
  if (__builtin_cpu_supports("avx2")) features |= kAvx2;
#elif defined(__aarch64__)
  // Every 64-bit ARM processor has it.
  features |= kNeon;
#elif defined(__arm__) && defined(__linux__)
  // 32-bit ARM may lack it; the kernel reports it in the hardware caps.
  constexpr unsigned long kHwcapNeon = 1ul << 12;
  if ((getauxval(AT_HWCAP) & kHwcapNeon) != 0) features |= kNeon;
#endif
  return features;
}

}  // namespace

uint32_t cpu_features() {
  static const uint32_t features = ask_features();
  return features;
}

}  // namespace zorvane::platform
