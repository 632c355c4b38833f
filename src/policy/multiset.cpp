#include "policy/multiset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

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

uint64_t byte_at(const char* p, std::size_t i) { return static_cast<unsigned char>(p[i]); }

uint64_t rotate(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

constexpr uint64_t kOdd1 = 0xA0761D6478BD642F;
constexpr uint64_t kOdd2 = 0xE7037ED1A0B428DB;

// Two words into one: each multiply carries its word's low bits up, the
// rotation brings the second one's high bits back down.
uint64_t pair(uint64_t a, uint64_t b) { return (a * kOdd1) ^ rotate(b * kOdd2, 31); }

// A hash of text bytes with two multiplies for up to 16 bytes and two more
// for each 16 beyond, before the final mix: list elements are mostly short
// names, and hashing them is much of the work of matching.
uint64_t hash_text(const char* p, std::size_t n, uint64_t seed) {
  uint64_t h = seed ^ (n * kMul);
  uint64_t a = 0;
  uint64_t b = 0;
  if (n > 16) {
    const char* q = p;
    for (std::size_t left = n; left > 16; q += 16, left -= 16)
      h = rotate(h ^ pair(load64(q), load64(q + 8)), 27) * kMul;
    a = load64(p + n - 16);
    b = load64(p + n - 8);
  } else if (n >= 4) {
    // Four loads that cover every byte, overlapping in the middle.
    const std::size_t half = (n >> 3) << 2;
    a = (load32(p) << 32) | load32(p + half);
    b = (load32(p + n - 4) << 32) | load32(p + n - 4 - half);
  } else if (n > 0) {
    a = (byte_at(p, 0) << 16) | (byte_at(p, n >> 1) << 8) | byte_at(p, n - 1);
  }
  return finish(h ^ pair(a, b));
}

uint64_t hash_bytes(std::string_view s, uint64_t seed) { return hash_text(s.data(), s.size(), seed); }

// One seed per kind keeps the kinds apart: 1 and 1.0 never meet by value.
uint64_t seed(Kind k) { return (static_cast<uint64_t>(k) + 1) * 0xD6E8FEB86659FD93; }
constexpr uint64_t kNameSeed = 0x8EBC6AF09C88C6E3;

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
      if (v.text_only()) {
        json::Arena local;
        return raw_hash(json::expand(v, local));
      }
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

bool container(const Value& v) { return v.is_array() || v.is_object(); }

// How many bytes p and q share from the start, of at most n: a few words
// first, as most texts that differ do so early, then whole blocks through
// memcmp, which runs at the speed of memory.
std::size_t common_prefix(const char* p, const char* q, std::size_t n) {
  constexpr std::size_t kBlock = 1024;
  std::size_t i = 0;
  for (; i < 64 && n - i >= 8; i += 8) {
    if (load64(p + i) != load64(q + i)) break;
  }
  if (i == 64) {
    while (n - i >= kBlock && std::memcmp(p + i, q + i, kBlock) == 0) i += kBlock;
    for (; n - i >= 8; i += 8) {
      if (load64(p + i) != load64(q + i)) break;
    }
  }
  while (i < n && p[i] == q[i]) ++i;
  return i;
}

// Where an element of a kept list starts in the list's text `t`: a string,
// which holds no escape there, points just past its opening quote; a kept
// container knows its text. Numbers, literals and empty containers do not
// say (nullptr), nor does anything that lies outside `t`.
const char* start_in(const Value& v, std::string_view t) {
  std::uintptr_t p = 0;
  if (v.is_string()) {
    p = reinterpret_cast<std::uintptr_t>(v.as_string().data()) - 1;
  } else if (container(v) && v.has_source()) {
    p = reinterpret_cast<std::uintptr_t>(v.source().data());
  } else {
    return nullptr;
  }
  const auto from = reinterpret_cast<std::uintptr_t>(t.data());
  if (p < from || p - from >= t.size()) return nullptr;
  return t.data() + (p - from);
}

// One past the last byte of an element that ends on a byte of its own (a
// string's closing quote, a container's bracket), given where it starts.
const char* end_of(const Value& v, const char* start) {
  return start + (v.is_string() ? v.as_string().size() + 2 : v.source().size());
}

}  // namespace

bool same(const json::Value& x, const json::Value& y) {
  if (x.kind() != y.kind()) return false;
  switch (x.kind()) {
    case Kind::string: return same_text(x.as_string(), y.as_string());
    case Kind::array: {
      if (x.size() != y.size()) return false;
      if (x.has_source() && y.has_source()) return same_text(x.source(), y.source());
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::object: {
      if (x.has_source() && y.has_source()) return same_text(x.source(), y.source());
      if (x.text_only() || y.text_only()) {
        json::Arena local;
        return same(json::expand(x, local), json::expand(y, local));
      }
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

std::size_t same_run(const json::Value& a, std::size_t i, const json::Value& b, std::size_t j) {
  if (!a.is_array() || !b.is_array() || !a.has_source() || !b.has_source()) return 0;
  const std::size_t n = a.size();
  if (i >= n || j >= b.size()) return 0;
  const std::string_view ta = a.source(), tb = b.source();
  const char* pa = start_in(a[i], ta);
  const char* pb = start_in(b[j], tb);
  if (pa == nullptr || pb == nullptr) return 0;
  const auto room = static_cast<std::size_t>(std::min(ta.data() + ta.size() - pa, tb.data() + tb.size() - pb));
  // The first byte from pa on that the two texts do not share.
  const char* limit = pa + common_prefix(pa, pb, room);
  // Elements i .. i+m-1 are settled when the byte after the last of them
  // (the comma before element i+m, or the closing bracket) lies in the shared
  // run: both lists then hold the same texts at the same offsets, each ended
  // the same way, and equal texts read as equal values. Those bytes only
  // grow with m, so a search over m finds the longest such run, treating
  // an element that does not say where it starts as the end of it.
  const auto separator_before = [&](std::size_t k) -> const char* {
    if (k == n) return ta.data() + ta.size() - 1;
    const char* s = start_in(a[k], ta);
    return s == nullptr ? nullptr : s - 1;
  };
  std::size_t lo = 0;          // settled
  std::size_t hi = n - i + 1;  // not shown settled
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const char* sep = separator_before(i + mid);
    if (sep != nullptr && sep < limit) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // The next element counts too when it ends on its own closing byte inside
  // the run: a list that another extends has its last element settled so.
  if (i + lo < n) {
    const Value& next = a[i + lo];
    const char* s = start_in(next, ta);
    if (s != nullptr && end_of(next, s) <= limit) ++lo;
  }
  return lo;
}

namespace {

void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// A slot of the table of the first list's distinct elements, 16 bytes on a
// 64-bit target, four to a cache line: 32 bits of the element's hash, how
// many elements of the first list equal to it are still unmatched, and the
// first of them. A slot of zero bytes is empty.
struct Slot {
  uint32_t tag;
  uint32_t count;
  const Value* value;
};

// An element of a list on its way to the table: its hash, and the slot its
// search starts from.
struct Item {
  uint64_t hash;
  const Value* value;
  Slot* from;
};

uint32_t tag_of(uint64_t hash) { return static_cast<uint32_t>(hash); }

// How the elements of one call hash. Two kept containers are equal exactly
// when their texts are, so they hash by text, without a walk through their
// members; but a container without kept text (written with whitespace or
// escapes, its members in another order) can equal a kept one, and then
// every container hashes by structure.
uint64_t hash_of(const Value& v, bool by_text) {
  switch (v.kind()) {
    case Kind::string: return hash_bytes(v.as_string(), seed(Kind::string));
    case Kind::array:
    case Kind::object:
      if (by_text && v.has_source()) return hash_bytes(v.source(), seed(v.kind()));
      return finish(raw_hash(v));
    default: return finish(raw_hash(v));
  }
}

// Whether every container of both lists, but the empty ones, has its text
// kept. An empty container is never kept, and never equal to a kept one.
bool all_kept(const Value* list, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const Value& v = list[i];
    if (container(v) && v.size() != 0 && !v.has_source()) return false;
  }
  return true;
}

// A block of n items for the length of one call, zeroed or as it comes. A
// zeroed one of more than a few pages comes straight from the system, whose
// pages are zero.
template <class T>
class Scratch {
 public:
  Scratch(std::size_t n, bool zero) : bytes_(n * sizeof(T)) {
    if (zero && bytes_ >= json::kHeapBlocks) bytes_ = std::max(bytes_, json::kLargeBlock);
    char* p = zero ? json::zeroed_storage(bytes_) : json::resize_storage(nullptr, 0, 0, bytes_);
    data_ = reinterpret_cast<T*>(p);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { json::release_storage(reinterpret_cast<char*>(data_), bytes_); }
  T* data() const { return data_; }

 private:
  std::size_t bytes_;
  T* data_;
};

// Slots for the first list at most half full, or two thirds where that keeps
// the table within the C heap's share of a call: a table in mapped pages
// costs the system's zeroing of them on every call.
template <class T>
std::size_t table_size(std::size_t elements) {
  const std::size_t half = 2 * elements + 1;
  const std::size_t tighter = elements + elements / 2 + 1;
  if (half * sizeof(T) >= json::kHeapBlocks && tighter * sizeof(T) < json::kHeapBlocks) return tighter;
  return half;
}

// The hash's top 32 bits scaled onto the table, without a division for any
// table of fewer than 2^32 slots.
std::size_t slot_index(uint64_t hash, std::size_t size) {
  if (static_cast<uint64_t>(size) >> 32 != 0) return static_cast<std::size_t>(hash % size);
  return static_cast<std::size_t>(((hash >> 32) * size) >> 32);
}

class Table {
 public:
  explicit Table(std::size_t elements) : size_(table_size<Slot>(elements)), slots_(size_, true) {}

  Slot* home(uint64_t hash) const { return slots_.data() + slot_index(hash, size_); }

  // The slot holding an element equal to `x` with a count that `open`
  // accepts, or the empty slot where it goes, searched from x.from (no
  // earlier slot holds it).
  template <class Open>
  Slot& find(const Item& x, Open open) const {
    const uint32_t tag = tag_of(x.hash);
    Slot* s = x.from;
    while (s->value != nullptr && !(s->tag == tag && open(s->count) && same(*s->value, *x.value))) s = step(s);
    return *s;
  }

  Slot* step(Slot* s) const { return s + 1 == slots_.data() + size_ ? slots_.data() : s + 1; }

 private:
  std::size_t size_;
  Scratch<Slot> slots_;
};

// How far ahead the matching works, in elements: an element is hashed and its
// home slot asked for `kAhead` elements before it is matched; `kLook` before,
// that slot is read and the element of the first slot there with the same tag
// asked for; `kPeek` before, that element's text. The table and the first list
// can be larger than the caches; asking early lets the reads of many elements
// overlap.
constexpr std::size_t kAhead = 32;
constexpr std::size_t kLook = 16;
constexpr std::size_t kPeek = 6;

// Walks a list's elements with that work done ahead of each.
template <class Hash>
class Ahead {
 public:
  Ahead(const Value* list, std::size_t n, const Table& table, Hash hash)
      : list_(list), n_(n), table_(table), hash_(hash) {
    for (std::size_t i = 0; i < kAhead && i < n; ++i) make(i);
    for (std::size_t i = 0; i < kLook && i < n; ++i) look(i);
    for (std::size_t i = 0; i < kPeek && i < n; ++i) peek(i);
  }
  // The item of element i; call with i = 0, 1, 2, ...
  Item at(std::size_t i) {
    if (i + kPeek < n_) peek(i + kPeek);
    if (i + kLook < n_) look(i + kLook);
    const Item item = ring_[i % kAhead];
    if (i + kAhead < n_) make(i + kAhead);
    return item;
  }

 private:
  void make(std::size_t i) {
    Item& item = ring_[i % kAhead];
    item.value = &list_[i];
    item.hash = hash_(list_[i]);
    item.from = table_.home(item.hash);
    prefetch(item.from);
  }
  // Slots only ever go from empty to taken, so no slot before the one found
  // here can come to hold the element later.
  void look(std::size_t i) {
    Item& item = ring_[i % kAhead];
    const uint32_t tag = tag_of(item.hash);
    Slot* s = item.from;
    while (s->value != nullptr && s->tag != tag) s = table_.step(s);
    item.from = s;
    if (s->value != nullptr) prefetch(s->value);
  }
  void peek(std::size_t i) {
    const Slot* s = ring_[i % kAhead].from;
    if (s->value == nullptr) return;
    const Value& v = *s->value;
    if (v.is_string()) prefetch(v.as_string().data());
  }
  const Value* list_;
  std::size_t n_;
  const Table& table_;
  Hash hash_;
  Item ring_[kAhead];
};

// The first list's hashes: a slot of 8 bytes, eight to a cache line, with 32
// bits of the hash (the slot it lies near says more) and the last element of
// the first list with it still unmatched, plus one; zero in an empty slot,
// kSpent once all are matched. Matching by these reads no element and no
// text, only the slots.
struct Key {
  uint32_t tag;
  uint32_t top;
};
constexpr uint32_t kSpent = UINT32_MAX;

// For each element of the first list: the element before it with its hash
// (plus one, or kSpent), and the element of the second list it was matched
// with.
struct Link {
  uint32_t prev;
  uint32_t mate;
};

// The slots and, after them, one link for each element of the first list, in
// one block: for a long list that is one mapping whose large pages the system
// zeroes, instead of the many small ones of a second block.
class Keys {
 public:
  explicit Keys(std::size_t elements)
      : size_(table_size<Key>(elements)),
        block_(size_ + (elements * sizeof(Link) + sizeof(Key) - 1) / sizeof(Key), true) {}

  Key* home(uint64_t hash) const { return block_.data() + slot_index(hash, size_); }
  // The slot of `hash`, or the empty one where it goes.
  Key& find(uint64_t hash) const {
    const uint32_t tag = tag_of(hash);
    Key* s = home(hash);
    while (s->top != 0 && s->tag != tag) s = s + 1 == block_.data() + size_ ? block_.data() : s + 1;
    return *s;
  }
  Link* links() const { return reinterpret_cast<Link*>(block_.data() + size_); }

 private:
  std::size_t size_;
  Scratch<Key> block_;
};

// Each element's hash, taken `kAhead` elements before it is wanted, with its
// home slot asked for then.
template <class Hash>
class Hashes {
 public:
  Hashes(const Value* list, std::size_t n, const Keys& keys, Hash hash) : list_(list), n_(n), keys_(keys), hash_(hash) {
    for (std::size_t i = 0; i < kAhead && i < n; ++i) make(i);
  }
  uint64_t at(std::size_t i) {
    const uint64_t h = ring_[i % kAhead];
    if (i + kAhead < n_) make(i + kAhead);
    return h;
  }
  // The hash of an element at() has not given yet: at most kAhead past the
  // last one it gave, or one of the first kAhead before it gave any.
  uint64_t ahead(std::size_t i) const { return ring_[i % kAhead]; }

 private:
  void make(std::size_t i) {
    const uint64_t h = hash_(list_[i]);
    ring_[i % kAhead] = h;
    prefetch(keys_.home(h));
  }
  const Value* list_;
  std::size_t n_;
  const Keys& keys_;
  Hash hash_;
  uint64_t ring_[kAhead];
};

enum class Verdict { no, yes, unsure };

// Multiset inclusion by hashes alone, then an exact check of the matching it
// found. Equal values hash alike, so when the hashes fall short the values do
// too (no); a matching whose pairs all compare equal shows inclusion (yes);
// a pair that does not, two values with one hash, leaves it open (unsure).
template <class Hash>
Verdict by_hashes(const Value* a, std::size_t na, const Value* b, std::size_t nb, Hash hash) {
  Keys keys(na);
  Link* link = keys.links();
  Hashes<Hash> as(a, na, keys, hash);
  for (std::size_t i = 0; i < na; ++i) {
    const uint64_t h = as.at(i);
    Key& k = keys.find(h);
    if (k.top == 0) {
      k.tag = tag_of(h);
      link[i].prev = kSpent;
    } else {
      link[i].prev = k.top;
    }
    k.top = static_cast<uint32_t>(i + 1);
  }
  std::size_t unmatched = na;
  Hashes<Hash> bs(b, nb, keys, hash);
  // Each element's slot is found kLook elements before its turn, and the link
  // it names asked for then (the slot was asked for earlier still, so the two
  // reads do not queue). The slot found early is the one found at its turn:
  // this pass fills no empty slot and empties none.
  Key* slots[kLook];
  for (std::size_t j = 0; j < kLook && j < nb; ++j) slots[j] = &keys.find(bs.ahead(j));
  for (std::size_t j = 0; j < nb && unmatched != 0; ++j) {
    bs.at(j);  // moves the hashes on
    Key& k = *slots[j % kLook];
    if (j + kLook < nb) {
      Key& later = keys.find(bs.ahead(j + kLook));
      slots[j % kLook] = &later;
      if (later.top != 0 && later.top != kSpent) prefetch(&link[later.top - 1]);
    }
    if (k.top == 0 || k.top == kSpent) continue;
    const uint32_t i = k.top - 1;
    link[i].mate = static_cast<uint32_t>(j);
    k.top = link[i].prev;
    --unmatched;
  }
  if (unmatched != 0) return Verdict::no;
  // The pairs in the first list's order: its elements and texts are read in
  // the order they lie in, and those of the second list, all just hashed,
  // are asked for ahead.
  for (std::size_t i = 0; i < na; ++i) {
    if (i + kLook < na) prefetch(&b[link[i + kLook].mate]);
    if (i + kPeek < na) {
      const Value& v = b[link[i + kPeek].mate];
      if (v.is_string()) prefetch(v.as_string().data());
    }
    if (!same(a[i], b[link[i].mate])) return Verdict::unsure;
  }
  return Verdict::yes;
}

// Matching with every pair of equal hashes compared exactly, whatever the
// collisions.
template <class Hash>
bool exactly(const Value* a, std::size_t na, const Value* b, std::size_t nb, Hash hash) {
  Table table(na);
  // Equal elements of the first list share one slot and count up, a full
  // count going on in another; each equal element of the second list counts
  // one down, passing over slots already down to zero.
  Ahead<Hash> as(a, na, table, hash);
  for (std::size_t i = 0; i < na; ++i) {
    const Item x = as.at(i);
    Slot& slot = table.find(x, [](uint32_t count) { return count != UINT32_MAX; });
    if (slot.value == nullptr) {
      slot.tag = tag_of(x.hash);
      slot.value = x.value;
    }
    ++slot.count;
  }
  std::size_t unmatched = na;
  Ahead<Hash> bs(b, nb, table, hash);
  for (std::size_t i = 0; i < nb; ++i) {
    Slot& slot = table.find(bs.at(i), [](uint32_t count) { return count != 0; });
    if (slot.value != nullptr) {
      --slot.count;
      if (--unmatched == 0) return true;
    }
  }
  return false;
}

template <class Hash>
bool includes_by(const Value* a, std::size_t na, const Value* b, std::size_t nb, Hash hash) {
  if (na == 0) return true;
  if (nb < na) return false;
  if (nb < UINT32_MAX) {
    const Verdict v = by_hashes(a, na, b, nb, hash);
    if (v != Verdict::unsure) return v == Verdict::yes;
  }
  return exactly(a, na, b, nb, hash);
}

}  // namespace

uint64_t hash_value(const json::Value& v) { return finish(raw_hash(v)); }

bool includes(const json::Value* a, std::size_t na, const json::Value* b, std::size_t nb) {
  if (all_kept(a, na) && all_kept(b, nb)) {
    return includes_by(a, na, b, nb, [](const Value& v) { return hash_of(v, true); });
  }
  return includes_by(a, na, b, nb, [](const Value& v) { return hash_of(v, false); });
}

bool includes_hashed(const json::Value* a, std::size_t na, const json::Value* b, std::size_t nb,
                     uint64_t (*hash)(const json::Value&)) {
  return includes_by(a, na, b, nb, hash);
}

}  // namespace zorvane::policy
