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

// The final mix, so that the top bits, which pick an element's slot, depend
// on every input bit.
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

// A value's address, kept as bits in a key's first word.
constexpr std::size_t kPointerBytes = sizeof(const void*);
static_assert(kPointerBytes <= sizeof(uint64_t));

// An element, its hash and its key, 24 bytes. A value its key does not hold
// whole stays where its list holds it, and its key keeps its address instead.
struct Item {
  uint64_t hash;
  Key key;
  const Value* value() const {
    const Value* v;
    std::memcpy(&v, &key.lo, kPointerBytes);
    return v;
  }
};

// Fills `item` field by field in place: building it elsewhere and copying it
// in whole would read back parts still on their way to memory, which stalls.
void make_item(const Value& v, Item& item) {
  Key key;
  const uint64_t hash = v.is_string() ? hash_string(v.as_string(), seed(Kind::string), key) : raw_hash(v);
  if (!key.whole()) {
    const Value* address = &v;
    std::memcpy(&key.lo, &address, kPointerBytes);
  }
  item.hash = finish(hash);
  item.key.lo = key.lo;
  item.key.hi = key.hi;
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

// How many elements ahead the matching reads an element and asks for its slot:
// the table is far larger than the caches, and asking early lets the reads of
// many slots overlap.
constexpr std::size_t kAhead = 16;

// An open-addressing table of the first list's distinct elements with their
// counts, at most half full: a fuller table makes every new element probe
// several slots before it finds an empty one.
class Table {
 public:
  Table(std::size_t elements, json::Arena& arena) : size_(2 * elements + 1), slots_(arena.allocate<Slot>(size_)) {
    for (std::size_t i = 0; i < size_; ++i) slots_[i].used = false;
  }

  const Slot* home(uint64_t hash) const { return &slots_[index(hash)]; }

  // The slot holding an element equal to `x`, or the empty slot where it goes.
  Slot& find(const Item& x) {
    std::size_t i = index(x.hash);
    while (slots_[i].used && !(slots_[i].item.hash == x.hash && same(slots_[i].item, x))) {
      if (++i == size_) i = 0;
    }
    return slots_[i];
  }

 private:
  // The hash's top 32 bits scaled onto the table, without a division for
  // any table of fewer than 2^32 slots.
  std::size_t index(uint64_t hash) const {
    if (static_cast<uint64_t>(size_) >> 32 != 0) return static_cast<std::size_t>(hash % size_);
    return static_cast<std::size_t>(((hash >> 32) * size_) >> 32);
  }
  std::size_t size_;
  Slot* slots_;
};

// Walks a list's elements with their hashes made `kAhead` elements early, so
// the slot each will visit has been asked for by the time it is reached.
class Ahead {
 public:
  Ahead(const Value* list, std::size_t n, const Table& table) : list_(list), n_(n), table_(table) {
    for (std::size_t i = 0; i < kAhead && i < n; ++i) make(i);
  }
  // The item of element i; call with i = 0, 1, 2, ...
  Item at(std::size_t i) {
    const Item item = ring_[i % kAhead];
    if (i + kAhead < n_) make(i + kAhead);
    return item;
  }

 private:
  void make(std::size_t i) {
    Item& item = ring_[i % kAhead];
    make_item(list_[i], item);
    prefetch(table_.home(item.hash));
  }
  const Value* list_;
  std::size_t n_;
  const Table& table_;
  Item ring_[kAhead];
};

}  // namespace

uint64_t hash_value(const json::Value& v) { return finish(raw_hash(v)); }

bool includes(const json::Value* a, std::size_t na, const json::Value* b, std::size_t nb) {
  if (na == 0) return true;
  if (nb < na) return false;
  // The table comes from an arena of its own, whose large blocks are whole
  // pages: fresh small pages would cost more than the matching.
  json::Arena arena;
  Table table(na, arena);
  // Equal elements of the first list share one slot and count up; each equal
  // element of the second list counts one down.
  Ahead as(a, na, table);
  for (std::size_t i = 0; i < na; ++i) {
    const Item x = as.at(i);
    Slot& slot = table.find(x);
    if (slot.used) {
      ++slot.count;
    } else {
      slot.item = x;
      slot.count = 1;
      slot.used = true;
    }
  }
  std::size_t unmatched = na;
  Ahead bs(b, nb, table);
  for (std::size_t i = 0; i < nb; ++i) {
    Slot& slot = table.find(bs.at(i));
    if (slot.used && slot.count != 0) {
      --slot.count;
      if (--unmatched == 0) return true;
    }
  }
  return false;
}

}  // namespace zorvane::policy
