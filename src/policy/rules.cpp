#include "policy/rules.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "policy/multiset.h"
#include "timestamp/timestamp.h"

namespace zorvane::policy {

namespace {

using json::Value;

// A newer list usually keeps the old one's elements in their order, or lists
// them backwards; matching `a` as a subsequence of `b` read in that direction
// proves inclusion in one linear pass. A subsequence skips at most the
// elements `b` has beyond `a`'s count, so a list in another order is given up
// on after that many skips.
bool in_order(const Value& a, const Value& b, std::size_t skips) {
  const std::size_t na = a.size(), nb = b.size();
  std::size_t j = 0;
  for (std::size_t i = 0; i < na;) {
    // Where both lists kept their texts, one compare of the texts settles a
    // whole run of elements.
    if (const std::size_t run = same_run(a, i, b, j); run != 0) {
      i += run;
      j += run;
      continue;
    }
    while (j < nb && !same(b[j], a[i])) {
      if (skips-- == 0) return false;
      ++j;
    }
    if (j == nb) return false;
    ++i;
    ++j;
  }
  return true;
}

bool in_reverse(const Value& a, const Value& b, std::size_t skips) {
  const Value* it = b.end();
  for (const Value& x : a) {
    while (it != b.begin() && !same(it[-1], x)) {
      if (skips-- == 0) return false;
      --it;
    }
    if (it == b.begin()) return false;
    --it;
  }
  return true;
}

bool in_order(const Value& a, const Value& b) {
  const std::size_t skips = b.size() - a.size();
  return in_order(a, b, skips) || in_reverse(a, b, skips);
}

// A lock may be kept or extended, but neither dropped nor added.
bool lock_kept(const Value& old_policy, const Value& new_policy) {
  std::optional<std::string_view> old_lock = old_policy.string_member("locked_until");
  std::optional<std::string_view> new_lock = new_policy.string_member("locked_until");
  if (!old_lock && !new_lock) return true;
  if (!old_lock || !new_lock) return false;
  std::optional<timestamp::Timestamp> o = timestamp::parse(*old_lock);
  std::optional<timestamp::Timestamp> n = timestamp::parse(*new_lock);
  return o && n && timestamp::compare(*n, *o) >= 0;
}

Rank rank_of(int64_t i) { return Rank{i < 0 ? -1 : 0, static_cast<uint64_t>(i)}; }

// A whole double below 2^127 in magnitude. Its bits below 2^64 fit the 53 of
// a double, so both halves of the magnitude are exact; a negative value is
// then negated in two's complement across both words.
Rank rank_of_whole(double whole) {
  const double magnitude = std::fabs(whole);
  const auto high = static_cast<uint64_t>(magnitude * 0x1p-64);
  const auto low = static_cast<uint64_t>(magnitude - static_cast<double>(high) * 0x1p64);
  if (!std::signbit(whole) || magnitude == 0) return Rank{static_cast<int64_t>(high), low};
  const uint64_t negated_low = ~low + 1;
  const uint64_t negated_high = ~high + (negated_low == 0 ? 1 : 0);
  return Rank{static_cast<int64_t>(negated_high), negated_low};
}

bool rank_kept(const Value& old_policy, const Value& new_policy, std::string_view name) {
  return ordinal(new_policy.find(name)) >= ordinal(old_policy.find(name));
}

}  // namespace

bool committed(const json::Value& policy) {
  return policy.string_member("kind") == "commitment" && policy.string_member("commitment_id").has_value();
}

bool subset(const json::Value* a, const json::Value* b) {
  // Lists in the old order or its reverse pass in one linear walk; any other
  // order is matched by hash, each element of `a` consuming one equal element
  // of `b`, in time linear in the lists' lengths.
  if (a == nullptr || !a->is_array() || a->size() == 0) return true;
  if (b == nullptr || !b->is_array() || b->size() < a->size()) return false;
  if (in_order(*a, *b)) return true;
  return includes(a->begin(), a->size(), b->begin(), b->size());
}

Rank ordinal(const json::Value* v) {
  if (v == nullptr) return Rank{};
  switch (v->kind()) {
    case json::Kind::null: return Rank{};
    case json::Kind::signed_int: return rank_of(v->as_signed());
    case json::Kind::unsigned_int: {
      const uint64_t u = v->as_unsigned();
      if (u <= static_cast<uint64_t>(INT64_MAX)) return Rank{0, u};
      // Above the signed range a literal ranks as the double it rounds to.
      return rank_of_whole(static_cast<double>(u));
    }
    case json::Kind::real: {
      const double d = v->as_real();
      if (d >= 0x1p127) return kRankMax;
      if (d < -0x1p127) return kRankMin;
      return rank_of_whole(std::trunc(d));
    }
    default: return kRankMax;
  }
}

bool not_weaker(const json::Value& old_policy, const json::Value& new_policy) {
  if (new_policy.string_member("kind") != "commitment") return false;
  const Value* old_id = old_policy.find("commitment_id");
  const Value* new_id = new_policy.find("commitment_id");
  if (!json::equal(old_id ? *old_id : Value::null(), new_id ? *new_id : Value::null())) return false;
  if (!lock_kept(old_policy, new_policy)) return false;
  if (!subset(old_policy.find("categories"), new_policy.find("categories"))) return false;
  if (!subset(old_policy.find("custom_rules"), new_policy.find("custom_rules"))) return false;
  if (!rank_kept(old_policy, new_policy, "blocklist_version")) return false;
  return rank_kept(old_policy, new_policy, "offline_release_runtime_seconds");
}

bool release_allows(const json::Value& release, const json::Value& old_policy) {
  std::optional<std::string_view> reason = release.string_member("reason");
  if (reason == "terminated_exceptionally" || reason == "service_shutdown") return true;
  if (reason != "expired") return false;
  // An expiry is only as good as the service's clock against the lock's end.
  std::optional<timestamp::Timestamp> server_time = release.string_member_as("server_time", timestamp::parse);
  std::optional<timestamp::Timestamp> lock_end = old_policy.string_member_as("locked_until", timestamp::parse);
  return server_time && lock_end && timestamp::compare(*server_time, *lock_end) >= 0;
}

}  // namespace zorvane::policy
