#include "policy/multiset.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <type_traits>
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

bool same_text(std::string_view x, std::string_view y) {
  return x.size() == y.size() && bytes_equal(x.data(), y.data(), x.size());
}

}  // namespace

bool same(const json::Value& x, const json::Value& y) {
  if (x.kind() != y.kind()) return false;
  switch (x.kind()) {
    case Kind::string: return same_text(x.as_string(), y.as_string());
    case Kind::array: {
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::object: {
      // Member by member in name order, one value per name as json::equal
      // sees it.
      const Value::Members xs = x.members(), ys = y.members();
      auto i = xs.begin(), j = ys.begin();
      for (; i != xs.end() && j != ys.end(); ++i, ++j) {
        if (!same_text(i->name, j->name) || !same(i->value, j->value)) return false;
      }
      return i == xs.end() && j == ys.end();
    }
    default: return json::equal(x, y);
  }
}

namespace {

void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// A slot of the table of the first list's distinct elements, 32 bytes, two
// to a cache line. Its key holds a string of up to 15 bytes whole, or else a
// copy of the value, whose text or items stay where its list holds them. The
// hash's lowest bit tells which; its next bit is always set, so a slot of
// zero bytes is empty and a table fresh from the system needs no clearing.
struct Slot {
  uint64_t hash;
  Key key;
  uint64_t count;  // elements of the first list equal to the key still unmatched
};
static_assert(sizeof(Slot) == 32);

constexpr uint64_t kWhole = 1;
constexpr uint64_t kTaken = 2;

Value value_of(const Key& key) {
  Value v;
  static_assert(sizeof v == sizeof key && std::is_trivially_copyable_v<Value>);
  std::memcpy(static_cast<void*>(&v), &key, sizeof v);
  return v;
}

// An element of a list on its way to the table: its hash and key, and the
// slot its search starts from.
struct Item {
  uint64_t hash;
  Key key;
  const Value* value;
  Slot* from;
};

void make_item(const Value& v, Item& item) {
  Key key;
  uint64_t hash = v.is_string() ? hash_string(v.as_string(), seed(Kind::string), key) : raw_hash(v);
  hash = (finish(hash) & ~(kWhole | kTaken)) | kTaken;
  if (key.whole()) {
    hash |= kWhole;
  } else {
    std::memcpy(&key, static_cast<const void*>(&v), sizeof key);
  }
  item.hash = hash;
  item.key = key;
  item.value = &v;
}

// Exact equality of a slot's key and an element, their hashes being equal.
bool same_key(const Slot& slot, const Item& x) {
  if ((x.hash & kWhole) != 0) return slot.key == x.key;
  return same(value_of(slot.key), *x.value);
}

// The first list's slots at most half full: a fuller table makes every new
// element probe several slots before it finds an empty one. Tables of more
// than a few pages come straight from the system, whose pages are zero.
class Table {
 public:
  explicit Table(std::size_t elements) : size_(2 * elements + 1) {
    bytes_ = size_ * sizeof(Slot);
    if (bytes_ >= json::kHeapBlocks) bytes_ = std::max(bytes_, json::kLargeBlock);
    slots_ = reinterpret_cast<Slot*>(json::zeroed_storage(bytes_));
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() { json::release_storage(reinterpret_cast<char*>(slots_), bytes_); }

  Slot* home(uint64_t hash) const { return &slots_[index(hash)]; }

  // The slot holding an element equal to `x`, or the empty slot where it
  // goes, searched from x.from (no earlier slot holds it).
  Slot& find(const Item& x) const {
    Slot* s = x.from;
    while (s->hash != 0 && !(s->hash == x.hash && same_key(*s, x))) s = step(s);
    return *s;
  }

  Slot* step(Slot* s) const { return s + 1 == slots_ + size_ ? slots_ : s + 1; }

 private:
  // The hash's top 32 bits scaled onto the table, without a division for
  // any table of fewer than 2^32 slots.
  std::size_t index(uint64_t hash) const {
    if (static_cast<uint64_t>(size_) >> 32 != 0) return static_cast<std::size_t>(hash % size_);
    return static_cast<std::size_t>(((hash >> 32) * size_) >> 32);
  }
  std::size_t size_;
  std::size_t bytes_;
  Slot* slots_;
};

// How far ahead the matching works, in elements: an element is hashed and its
// home slot asked for `kAhead` elements before it is matched, and `kLook`
// before, that slot is read and the text of the first element there with the
// same hash asked for. The table and the first list are far larger than the
// caches; asking early lets the reads of many elements overlap.
constexpr std::size_t kAhead = 32;
constexpr std::size_t kLook = 16;

// Walks a list's elements with that work done ahead of each.
class Ahead {
 public:
  Ahead(const Value* list, std::size_t n, const Table& table) : list_(list), n_(n), table_(table) {
    for (std::size_t i = 0; i < kAhead && i < n; ++i) make(i);
    for (std::size_t i = 0; i < kLook && i < n; ++i) look(i);
  }
  // The item of element i; call with i = 0, 1, 2, ...
  Item at(std::size_t i) {
    if (i + kLook < n_) look(i + kLook);
    const Item item = ring_[i % kAhead];
    if (i + kAhead < n_) make(i + kAhead);
    return item;
  }

 private:
  void make(std::size_t i) {
    Item& item = ring_[i % kAhead];
    make_item(list_[i], item);
    item.from = table_.home(item.hash);
    prefetch(item.from);
  }
  // Slots only ever go from empty to taken, so no slot before the one found
  // here can come to hold the element later.
  void look(std::size_t i) {
    Item& item = ring_[i % kAhead];
    Slot* s = item.from;
    while (s->hash != 0 && s->hash != item.hash) s = table_.step(s);
    item.from = s;
    if (s->hash != 0 && (s->hash & kWhole) == 0) {
      const Value v = value_of(s->key);
      if (v.is_string()) prefetch(v.as_string().data());
    }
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
  Table table(na);
  // Equal elements of the first list share one slot and count up; each equal
  // element of the second list counts one down.
  Ahead as(a, na, table);
  for (std::size_t i = 0; i < na; ++i) {
    const Item x = as.at(i);
    Slot& slot = table.find(x);
    if (slot.hash == 0) {
      slot.key = x.key;
      slot.hash = x.hash;
    }
    ++slot.count;
  }
  std::size_t unmatched = na;
  Ahead bs(b, nb, table);
  for (std::size_t i = 0; i < nb; ++i) {
    Slot& slot = table.find(bs.at(i));
    if (slot.count != 0) {
      --slot.count;
      if (--unmatched == 0) return true;
    }
  }
  return false;
}

}  // namespace zorvane::policy
