#pragma once
// What the processor offers beyond the baseline the build targets, asked once.

#include <cstdint>

namespace zorvane::platform {

enum Feature : uint32_t {
  kSse2 = 1u << 0,
  kSsse3 = 1u << 1,
  kAvx2 = 1u << 2,
  kNeon = 1u << 3,
};

// The features this processor runs, one bit each.
uint32_t cpu_features();

inline bool cpu_runs(uint32_t needs) { return (cpu_features() & needs) == needs; }

}  // namespace zorvane::platform
