#pragma once
// One registry for every family of kernels. A family is a table of rows, each
// with a name and the processor features it needs, the portable row first and
// wider ones after it. Calls use one row, chosen once at first use: the last
// the processor runs, or the one the build forces by name (ZORVANE_KERNELS, a
// comma-separated list naming at most one row per family), so that a whole
// suite runs on a row that is not this processor's widest.

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/cpu.h"

namespace zorvane::platform {

#if defined(ZORVANE_KERNELS)
inline constexpr std::string_view kForcedKernels = ZORVANE_KERNELS;
#else
inline constexpr std::string_view kForcedKernels;
#endif

// Whether the build forces rows at all; then nothing may bypass the choice.
inline constexpr bool kKernelsForced = !kForcedKernels.empty();

// Whether `list` (names separated by commas) names `name`.
constexpr bool names(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

template <class Row>
bool runs(const Row& row) {
  return cpu_runs(row.needs);
}

// The row calls use: the forced one where the processor runs it, else the
// last it runs. Callers keep the answer (it does not change).
template <class Row>
const Row& choose_kernel(std::span<const Row> rows, std::string_view forced = kForcedKernels) {
  const Row* chosen = &rows[0];
  for (const Row& row : rows) {
    if (!runs(row)) continue;
    if (names(forced, row.name)) return row;
    chosen = &row;
  }
  return *chosen;
}

}  // namespace zorvane::platform
