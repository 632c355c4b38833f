// Timestamps: a parsed instant, formatted and parsed again, is the same
// instant to the whole second, and formatting is a fixed point.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "invariants.h"
#include "timestamp/timestamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<timestamp::Timestamp> t = timestamp::parse(text);
  if (!t) return 0;
  if (t->year < 0 || t->year > 9999 || t->month < 1 || t->month > 12 || t->day < 1 || t->day > 31 || t->hour > 23 ||
      t->minute > 59 || t->second > 59 || t->nanosecond > 999999999 || t->offset_seconds % 60 != 0 ||
      t->offset_seconds < -86340 || t->offset_seconds > 86340) {
    fuzz::violated("parsed field out of range", text);
  }
  if (timestamp::compare(*t, *t) != std::strong_ordering::equal) fuzz::violated("instant differs from itself", text);

  std::string formatted = timestamp::format(*t);
  if (formatted.empty()) {
    // Only an offset can carry the instant out of the four-digit years.
    bool edge = (t->year == 0 && t->offset_seconds > 0) || (t->year == 9999 && t->offset_seconds < 0);
    if (!edge) fuzz::violated("format gave up on an instant inside years 0 to 9999", text);
    return 0;
  }
  if (formatted.size() != 20 || formatted.back() != 'Z') fuzz::violated("formatted text", formatted);
  std::optional<timestamp::Timestamp> again = timestamp::parse(formatted);
  if (!again) fuzz::violated("formatted text does not parse", formatted);
  if (again->offset_seconds != 0 || again->nanosecond != 0)
    fuzz::violated("formatted text is not whole-second UTC", formatted);

  // The format drops the fraction, so compare against the instant truncated
  // to its second.
  timestamp::Timestamp whole = *t;
  whole.nanosecond = 0;
  if (timestamp::compare(*again, whole) != std::strong_ordering::equal ||
      timestamp::compare(whole, *again) != std::strong_ordering::equal) {
    fuzz::violated("formatted text is another instant", formatted);
  }
  auto order = timestamp::compare(*again, *t);
  if ((t->nanosecond == 0) != (order == std::strong_ordering::equal) || order == std::strong_ordering::greater) {
    fuzz::violated("formatted instant is not the parsed one less its fraction", formatted);
  }
  if (timestamp::format(*again) != formatted) fuzz::violated("formatting is not a fixed point", formatted);
  return 0;
}
