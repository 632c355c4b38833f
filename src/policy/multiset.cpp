#include "policy/multiset.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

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

// A string of up to 15 bytes held whole in two words: its bytes, zero-padded,
// then its length in the last byte. Two such keys are equal exactly when the
// strings are, so most list elements compare without reading their text.
// Every other value has 0xFF in that last byte.
constexpr uint64_t kNotInline = uint64_t{0xFF} << 56;
constexpr std::size_t kInlineBytes = 15;

struct Key {
  uint64_t lo = 0;
  uint64_t hi = kNotInline;
  bool operator==(const Key&) const = default;
  bool whole() const { return hi >> 56 != 0xFF; }
};

Key key_of_short(const char* p, std::size_t n) {
  Key k{0, 0};
  if constexpr (std::endian::native == std::endian::little) {
    const auto byte = [p](std::size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
    if (n > 8) {
      k.lo = load64(p);
      k.hi = load64(p + n - 8) >> (8 * (16 - n));
    } else if (n == 8) {
      k.lo = load64(p);
    } else if (n >= 4) {
      k.lo = load32(p) | (load32(p + n - 4) << (8 * (n - 4)));
    } else if (n > 0) {
      k.lo = byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
    }
    k.hi |= static_cast<uint64_t>(n) << 56;
  } else {
    unsigned char bytes[16] = {};
    if (n > 0) std::memcpy(bytes, p, n);
    bytes[15] = static_cast<unsigned char>(n);
    std::memcpy(&k.lo, bytes, 8);
    std::memcpy(&k.hi, bytes + 8, 8);
  }
  return k;
}

// Also gives the string's key.
uint64_t hash_string(std::string_view s, uint64_t seed, Key& key) {
  const char* p = s.data();
  std::size_t n = s.size();
  if (n <= kInlineBytes) {
    key = key_of_short(p, n);
    return step(step(seed, key.lo), key.hi);
  }
  key = Key{};
  // The length is in the seed, so the overlapping last load stays unambiguous.
  uint64_t h = step(seed, n);
  for (; n > 8; p += 8, n -= 8) h = step(h, load64(p));
  return step(h, load64(p + n - 8));
}

uint64_t hash_bytes(std::string_view s, uint64_t seed) {
  Key unused;
  return hash_string(s, seed, unused);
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

// Byte equality of two texts of length n, with word loads that overlap at the
// ends instead of a call for every short string.
bool bytes_equal(const char* p, const char* q, std::size_t n) {
  if (n >= 8) {
    for (; n > 8; p += 8, q += 8, n -= 8) {
      if (load64(p) != load64(q)) return false;
    }
    return load64(p + n - 8) == load64(q + n - 8);
  }
  if (n >= 4) return load32(p) == load32(q) && load32(p + n - 4) == load32(q + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

// Exact equality of two elements whose hashes are equal.
bool same(const Value& x, const Value& y) {
  if (x.is_string() && y.is_string())
    return x.size() == y.size() && bytes_equal(x.as_string().data(), y.as_string().data(), x.size());
  return json::equal(x, y);
}

void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// An element, its hash and its key, 24 bytes. A value its key does not hold
// whole stays where its list holds it, and its key keeps its address instead.
struct Item {
  uint64_t hash;
  Key key;
  const Value* value() const { return reinterpret_cast<const Value*>(static_cast<uintptr_t>(key.lo)); }
};

Item item_of(const Value& v) {
  Item item{0, Key{}};
  item.hash = finish(v.is_string() ? hash_string(v.as_string(), seed(Kind::string), item.key) : raw_hash(v));
  if (!item.key.whole()) item.key.lo = reinterpret_cast<uintptr_t>(&v);
  return item;
}

// Exact equality of two elements whose hashes are equal.
bool same(const Item& x, const Item& y) {
  if (x.key.whole() || y.key.whole()) return x.key == y.key;
  return same(*x.value(), *y.value());
}

struct Slot {
  Item item;
  uint32_t count;  // elements of the first list equal to `item` still unmatched
  bool used;
};

// Lists are split by the top bits of their hashes into buckets of about this
// many elements of the first list, so each bucket's table stays in the
// nearest caches.
constexpr std::size_t kBucketItems = 256;
// Beyond this many buckets, dealing elements out would write to more places
// at once than the caches and the address translation hold; longer lists get
// larger buckets instead.
constexpr int kMaxBits = 8;

// How many elements ahead the matching loop asks for a value it will read.
constexpr std::size_t kAhead = 16;

std::size_t pow2_at_least(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// The elements of one list with their hashes, grouped by bucket: the elements
// of bucket k are items[start[k] .. start[k + 1]). Sorted in place by bucket,
// so a list costs one array of 24 bytes an element.
struct Buckets {
  Item* items;
  std::size_t start[(std::size_t{1} << kMaxBits) + 1];
};

void bucket(const Value* list, std::size_t n, int bits, json::Arena& arena, Buckets& out) {
  const std::size_t count = std::size_t{1} << bits;
  const auto bucket_of = [bits](uint64_t h) { return bits == 0 ? 0 : static_cast<std::size_t>(h >> (64 - bits)); };
  out.items = arena.allocate<Item>(n);
  std::size_t sizes[std::size_t{1} << kMaxBits] = {};
  for (std::size_t i = 0; i < n; ++i) {
    out.items[i] = item_of(list[i]);
    ++sizes[bucket_of(out.items[i].hash)];
  }
  out.start[0] = 0;
  for (std::size_t k = 0; k < count; ++k) out.start[k + 1] = out.start[k] + sizes[k];
  if (bits == 0) return;
  // Each element swapped straight into the next free place of its bucket.
  std::size_t next[std::size_t{1} << kMaxBits];
  for (std::size_t k = 0; k < count; ++k) next[k] = out.start[k];
  for (std::size_t k = 0; k < count; ++k) {
    while (next[k] < out.start[k + 1]) {
      Item x = out.items[next[k]];
      for (std::size_t t = bucket_of(x.hash); t != k; t = bucket_of(x.hash)) std::swap(x, out.items[next[t]++]);
      out.items[next[k]++] = x;
    }
  }
}

// Matches one bucket: every element of `as` must find an equal one of its own
// among `bs`. `slots` has room for a table twice the size of `as`.
bool bucket_included(const Item* as, std::size_t na, const Item* bs, std::size_t nb, Slot* slots) {
  // Equal elements of the first list share one slot and count up; each
  // equal element of the second list counts one down.
  const std::size_t mask = pow2_at_least(2 * na) - 1;
  for (std::size_t i = 0; i <= mask; ++i) slots[i].used = false;
  for (std::size_t k = 0; k < na; ++k) {
    const Item& x = as[k];
    std::size_t i = x.hash & mask;
    while (slots[i].used && !(slots[i].item.hash == x.hash && same(slots[i].item, x))) i = (i + 1) & mask;
    if (slots[i].used) {
      ++slots[i].count;
    } else {
      slots[i] = Slot{x, 1, true};
    }
  }
  std::size_t unmatched = na;
  for (std::size_t k = 0; k < nb && unmatched != 0; ++k) {
    // An element held outside its key is read from its list; asking for it
    // early lets those far reads overlap.
    if (k + kAhead < nb && !bs[k + kAhead].key.whole()) prefetch(bs[k + kAhead].value());
    const Item& y = bs[k];
    std::size_t i = y.hash & mask;
    while (slots[i].used && !(slots[i].item.hash == y.hash && same(slots[i].item, y))) i = (i + 1) & mask;
    if (slots[i].used && slots[i].count != 0) {
      --slots[i].count;
      --unmatched;
    }
  }
  return unmatched == 0;
}

}  // namespace

uint64_t hash_value(const json::Value& v) { return finish(raw_hash(v)); }

bool includes(const json::Value* a, std::size_t na, const json::Value* b, std::size_t nb) {
  if (na == 0) return true;
  if (nb < na) return false;
  int bits = 0;
  while (bits < kMaxBits && (na >> bits) > kBucketItems) ++bits;
  // The working arrays come from an arena of their own, whose large blocks are
  // whole pages: fresh small pages would cost more than the matching.
  json::Arena arena;
  Buckets as;
  Buckets bs;
  bucket(a, na, bits, arena, as);
  bucket(b, nb, bits, arena, bs);
  const std::size_t count = std::size_t{1} << bits;
  std::size_t widest = 0;
  for (std::size_t k = 0; k < count; ++k) widest = std::max(widest, as.start[k + 1] - as.start[k]);
  const std::size_t capacity = pow2_at_least(2 * widest);
  Slot* slots = arena.allocate<Slot>(capacity);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t na_k = as.start[k + 1] - as.start[k];
    const std::size_t nb_k = bs.start[k + 1] - bs.start[k];
    if (na_k == 0) continue;
    if (nb_k < na_k) return false;
    if (!bucket_included(as.items + as.start[k], na_k, bs.items + bs.start[k], nb_k, slots)) return false;
  }
  return true;
}

}  // namespace zorvane::policy
