#pragma once
// The double nearest to a decimal number, read by the library itself: for C++
// libraries without a floating-point std::from_chars, and never through the
// C library's locale.

#include <cstdint>
#include <string_view>

namespace zorvane::json::decimal {

// The pieces of a number the reader has already checked: the digits before
// and after the point (either may be empty) and the exponent, which may be
// saturated far beyond any double. Answers the nearest double, ties to even,
// with the sign: infinity where the value rounds past the largest double, zero
// where it rounds below the smallest.
double nearest(bool negative, std::string_view integer, std::string_view fraction, int64_t exponent) noexcept;

}  // namespace zorvane::json::decimal
