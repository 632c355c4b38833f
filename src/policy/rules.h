#pragma once
// When a policy is a commitment, and whether a newer policy keeps its terms
// or carries a release that ends it. Pure functions over JSON values.

#include <compare>
#include <cstdint>

#include "json/json.h"

namespace zorvane::policy {

// A signed 128-bit integer as two words, wide enough for every 64-bit integer
// of either kind and every rounded double up to the clamp, so one comparison
// ranks all of them. The sign lives in `high`; comparing `high` as signed and
// then `low` as unsigned orders the pair as the integer it spells.
struct Rank {
  int64_t high = 0;
  uint64_t low = 0;
  friend constexpr std::strong_ordering operator<=>(const Rank&, const Rank&) = default;
};
inline constexpr Rank kRankMax{INT64_MAX, UINT64_MAX};
inline constexpr Rank kRankMin{INT64_MIN, 0};

// "kind" is the string "commitment" and "commitment_id" is a string.
bool committed(const json::Value& policy);

// Multiset inclusion of list `a` in list `b` (nullptr: the member is absent).
// A non-array `a` is empty; a non-array `b` is empty too.
bool subset(const json::Value* a, const json::Value* b);

// Ranks a member for "must not decrease" checks (nullptr: absent, rank 0).
// Every non-number outranks every number.
Rank ordinal(const json::Value* v);

// True when `new_policy` keeps every term of the commitment `old_policy`.
bool not_weaker(const json::Value& old_policy, const json::Value& new_policy);

// True when `release` (the new policy's "release" member, any JSON value)
// ends the commitment `old_policy` now.
bool release_allows(const json::Value& release, const json::Value& old_policy);

}  // namespace zorvane::policy
