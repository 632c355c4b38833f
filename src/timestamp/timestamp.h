#pragma once
// Timestamps of the form YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM),
// read strictly and compared by the instant they denote.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::timestamp {

// One instant as written, with its own UTC offset.
struct Timestamp {
  int32_t year;                  // -9999..9999 (parse yields 0..9999)
  uint8_t month;                 // 1..12
  uint8_t day;                   // valid day of that month (proleptic Gregorian)
  uint8_t hour, minute, second;  // 0-23, 0-59, 0-59
  uint32_t nanosecond;           // 0..999999999
  int32_t offset_seconds;        // east of UTC; parse yields -86340..86340, whole minutes
};

// Reads exactly one timestamp filling the whole of `text`; nullopt on any
// deviation. A leap second (:60) is kept as :59.999999999.
std::optional<Timestamp> parse(std::string_view text) noexcept;

// Orders by instant (wall time minus offset, nanoseconds included), so equal
// instants written with different offsets compare equal.
std::strong_ordering compare(const Timestamp& a, const Timestamp& b) noexcept;

// 20-char UTC "YYYY-MM-DDTHH:MM:SSZ", nanoseconds dropped; "" when the UTC
// year falls outside 0..9999.
std::string format(const Timestamp& t);

}  // namespace zorvane::timestamp
