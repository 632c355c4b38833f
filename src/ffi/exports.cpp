// The three small exports; each verifying export has a file of its own.
#include "json/buffer.h"
#include "zorvane.h"

extern "C" {

ZORVANE_API const char* zorvane_version(void) noexcept { return ZORVANE_VERSION_STRING; }

// The length of the text says which allocator made its block.
ZORVANE_API void zorvane_string_free(char* text) noexcept { zorvane::json::free_c_text(text); }

ZORVANE_API int64_t zorvane_clamp_offline_runtime(int64_t seconds) noexcept {
  constexpr int64_t kDay = 86400;
  constexpr int64_t kThirtyDays = 2592000;
  if (seconds < kDay) return kDay;
  if (seconds > kThirtyDays) return kThirtyDays;
  return seconds;
}

}  // extern "C"
