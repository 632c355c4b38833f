#include "policy/multiset.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace zorvane::policy {

namespace {

using json::Kind;
using json::Value;

constexpr uint64_t kMul = 0x9E3779B97F4A7C15;

uint64_t step(uint64_t h, uint64_t w) {
  h = (h ^ w) * kMul;
  return h ^ (h >> 29);
}

// The final mix, so that both the top bits (which pick a bucket) and the low
// bits (which pick a slot) depend on every input bit.
uint64_t finish(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCD;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53;
  return h ^ (h >> 33);
}

uint64_t load64(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

uint64_t load32(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

uint64_t hash_bytes(std::string_view s, uint64_t seed) {
  const char* p = s.data();
  std::size_t n = s.size();
  uint64_t h = step(seed, n);
  // The length is in the seed, so the overlapping last loads stay unambiguous.
  if (n >= 8) {
    for (; n > 8; p += 8, n -= 8) h = step(h, load64(p));
    return step(h, load64(p + n - 8));
  }
  if (n >= 4) return step(h, load32(p) | (load32(p + n - 4) << 32));
  if (n > 0) {
    const auto byte = [p](std::size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
    return step(h, byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16));
  }
  return h;
}

// One seed per kind keeps the kinds apart: 1 and 1.0 never meet by value.
uint64_t seed(Kind k) { return (static_cast<uint64_t>(k) + 1) * 0xD6E8FEB86659FD93; }
constexpr uint64_t kNameSeed = 0xA0761D6478BD642F;

uint64_t raw_hash(const Value& v) {
  const uint64_t s = seed(v.kind());
  switch (v.kind()) {
    case Kind::null: return s;
    case Kind::boolean: return step(s, v.as_bool() ? 1 : 0);
    case Kind::unsigned_int: return step(s, v.as_unsigned());
    case Kind::signed_int: return step(s, static_cast<uint64_t>(v.as_signed()));
    case Kind::real: {
      // -0.0 equals 0.0, so both hash as 0.0.
      const double d = v.as_real() == 0.0 ? 0.0 : v.as_real();
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      return step(s, bits);
    }
    case Kind::string: return hash_bytes(v.as_string(), s);
    case Kind::array: {
      uint64_t h = step(s, v.size());
      for (const Value& item : v) h = step(h, raw_hash(item));
      return h;
    }
    case Kind::object: {
      // Members are stored in name order, one value per name as equality
      // sees it, so the written order plays no part.
      uint64_t h = s;
      for (const json::Member& m : v.members()) {
        h = step(h, hash_bytes(m.name, kNameSeed));
        h = step(h, raw_hash(m.value));
      }
      return h;
    }
  }
  return s;
}

bool same(const Value& x, const Value& y) {
  if (x.is_string() && y.is_string()) return x.as_string() == y.as_string();
  return json::equal(x, y);
}

struct Item {
  uint64_t hash;
  Value value;
};

struct Slot {
  uint64_t hash;
  Value value;
  uint32_t count;  // elements of the first list equal to `value` still unmatched
  bool used;
};

// Lists are split by the top bits of their hashes into buckets of about this
// many elements of the first list, so each bucket's table stays in the
// nearest caches however long the lists are.
constexpr std::size_t kBucketItems = 256;

std::size_t pow2_at_least(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// The elements of one list with their hashes, grouped by bucket: the elements
// of bucket k are items[start[k] .. start[k + 1]).
struct Buckets {
  std::unique_ptr<Item[]> items;
  std::vector<uint32_t> start;
};

Buckets bucketed(const Value* list, std::size_t n, int bits) {
  const std::size_t count = std::size_t{1} << bits;
  const auto bucket_of = [bits](uint64_t h) { return bits == 0 ? 0 : static_cast<std::size_t>(h >> (64 - bits)); };
  std::unique_ptr<uint64_t[]> hashes(new uint64_t[n]);
  Buckets out{std::unique_ptr<Item[]>(new Item[n]), std::vector<uint32_t>(count + 1, 0)};
  for (std::size_t i = 0; i < n; ++i) {
    hashes[i] = hash_value(list[i]);
    ++out.start[bucket_of(hashes[i]) + 1];
  }
  for (std::size_t k = 0; k < count; ++k) out.start[k + 1] += out.start[k];
  std::vector<uint32_t> next(out.start.begin(), out.start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) out.items[next[bucket_of(hashes[i])]++] = Item{hashes[i], list[i]};
  return out;
}

}  // namespace

uint64_t hash_value(const json::Value& v) { return finish(raw_hash(v)); }

bool includes(const json::Value* a, std::size_t na, const json::Value* b, std::size_t nb) {
  if (na == 0) return true;
  if (nb < na) return false;
  int bits = 0;
  while (bits < 16 && (na >> bits) > kBucketItems) ++bits;
  const Buckets as = bucketed(a, na, bits);
  const Buckets bs = bucketed(b, nb, bits);

  std::size_t widest = 0;
  for (std::size_t k = 0; k + 1 < as.start.size(); ++k)
    widest = std::max<std::size_t>(widest, as.start[k + 1] - as.start[k]);
  std::vector<Slot> slots(pow2_at_least(2 * widest));

  for (std::size_t k = 0; k + 1 < as.start.size(); ++k) {
    const Item* a_begin = &as.items[as.start[k]];
    const Item* a_end = &as.items[as.start[k + 1]];
    const Item* b_begin = bs.items.get() + bs.start[k];
    const Item* b_end = bs.items.get() + bs.start[k + 1];
    if (a_begin == a_end) continue;
    if (b_end - b_begin < a_end - a_begin) return false;
    // Equal elements of the first list share one slot and count up; each
    // equal element of the second list counts one down.
    const std::size_t mask = pow2_at_least(2 * static_cast<std::size_t>(a_end - a_begin)) - 1;
    for (std::size_t i = 0; i <= mask; ++i) slots[i].used = false;
    for (const Item* x = a_begin; x != a_end; ++x) {
      std::size_t i = x->hash & mask;
      while (slots[i].used && !(slots[i].hash == x->hash && same(slots[i].value, x->value))) i = (i + 1) & mask;
      if (slots[i].used) {
        ++slots[i].count;
      } else {
        slots[i] = Slot{x->hash, x->value, 1, true};
      }
    }
    std::size_t unmatched = static_cast<std::size_t>(a_end - a_begin);
    for (const Item* y = b_begin; y != b_end && unmatched != 0; ++y) {
      std::size_t i = y->hash & mask;
      while (slots[i].used && !(slots[i].hash == y->hash && same(slots[i].value, y->value))) i = (i + 1) & mask;
      if (slots[i].used && slots[i].count != 0) {
        --slots[i].count;
        --unmatched;
      }
    }
    if (unmatched != 0) return false;
  }
  return true;
}

}  // namespace zorvane::policy
