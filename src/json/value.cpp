#include <algorithm>
#include <cstring>
#include <new>

#include "json/json.h"

namespace zorvane::json {

// Each block starts with this header, which keeps what follows aligned for
// anything.
struct alignas(std::max_align_t) Arena::Block {
  Block* previous;
  std::size_t bytes;
};

// A kept value stack, released with the arena.
struct Arena::Kept {
  Kept* previous;
  Value* data;
  std::size_t bytes;
};

Arena::~Arena() {
  for (Kept* k = kept_; k != nullptr; k = k->previous) release_storage(reinterpret_cast<char*>(k->data), k->bytes);
  for (Block* b = blocks_; b != nullptr;) {
    Block* previous = b->previous;
    release_storage(reinterpret_cast<char*>(b), b->bytes);
    b = previous;
  }
}

// Blocks double, so a call makes a handful of them whatever its size; one
// request larger than the next block gets a block of its own size. A call
// that outgrows the C heap's small blocks goes straight to mapped ones (huge
// pages where the system has them), as faulting the heap's large blocks in
// anew on every call costs more than a large document's parsing.
char* Arena::fresh(std::size_t bytes) {
  const std::size_t need =
      sizeof(Block) + (bytes + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  if (next_block_ >= kHeapBlocks && next_block_ < kLargeBlock) next_block_ = kLargeBlock;
  const std::size_t size = std::max(need, next_block_);
  next_block_ *= 2;
  char* raw = resize_storage(nullptr, 0, 0, size);
  auto* block = new (raw) Block{blocks_, size};
  blocks_ = block;
  char* p = raw + sizeof(Block);
  next_ = p + bytes;
  end_ = raw + size;
  return p;
}

std::string_view Arena::copy(std::string_view s) {
  if (s.empty()) return {};
  char* p = allocate<char>(s.size());
  std::memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

Value* Arena::keep_value_stack(std::size_t base, std::size_t reserve) {
  const Stack<Value>::Block block = values_.take();
  kept_ = new (allocate<Kept>(1)) Kept{kept_, block.data, block.bytes};
  values_.reserve(std::max(reserve, base));
  for (std::size_t i = 0; i < base; ++i) values_.push_back(block.data[i]);
  return block.data + base;
}

Value Value::boolean(bool b) {
  Value v;
  v.set(Kind::boolean);
  v.data_.b = b;
  return v;
}
Value Value::unsigned_int(uint64_t u) {
  Value v;
  v.set(Kind::unsigned_int);
  v.data_.u = u;
  return v;
}
Value Value::signed_int(int64_t i) {
  Value v;
  v.set(Kind::signed_int);
  v.data_.i = i;
  return v;
}
Value Value::integer(int64_t i) { return i < 0 ? signed_int(i) : unsigned_int(static_cast<uint64_t>(i)); }
Value Value::real(double d) {
  Value v;
  v.set(Kind::real);
  v.data_.d = d;
  return v;
}
Value Value::string(std::string_view s) {
  Value v;
  v.set(Kind::string, s.size());
  v.data_.s = s.data();
  return v;
}
Value Value::plain_string(std::string_view s) {
  Value v = string(s);
  v.meta_ |= kPlainBit;
  return v;
}
Value Value::array(const Value* items, std::size_t n) {
  Value v;
  v.set(Kind::array, n);
  v.data_.a = items;
  return v;
}
Value Value::object(const Member* members, std::size_t n) {
  Value v;
  v.set(Kind::object, n);
  v.data_.m = members;
  return v;
}

std::optional<int64_t> Value::as_i64() const {
  if (kind() == Kind::signed_int) return data_.i;
  if (kind() == Kind::unsigned_int && data_.u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(data_.u);
  return std::nullopt;
}

// Reading a text-only object as if it had members would answer wrongly
// without a sign; stopping shows the missed expand at once.
void Value::require_members() const {
  if (text_only()) std::abort();
}

Value::Members Value::members() const {
  if (kind() != Kind::object) return {nullptr, nullptr, false};
  require_members();
  return {data_.m, data_.m + size(), has_repeats()};
}

namespace {

const Member* last_of(const Member* b, const Member* e, std::string_view name) {
  // upper_bound - 1 is the last occurrence of the name, when present.
  const Member* it = std::upper_bound(b, e, name, [](std::string_view n, const Member& m) { return n < m.name; });
  if (it == b) return nullptr;
  --it;
  return it->name == name ? it : nullptr;
}

}  // namespace

const Value* Value::find(std::string_view name) const {
  if (kind() != Kind::object) return nullptr;
  require_members();
  const Member* m = last_of(data_.m, data_.m + size(), name);
  return m ? &m->value : nullptr;
}

std::optional<std::string_view> Value::string_member(std::string_view name) const {
  const Value* v = find(name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

std::optional<int64_t> Value::i64_member(std::string_view name) const {
  const Value* v = find(name);
  if (v == nullptr) return std::nullopt;
  return v->as_i64();
}

bool Value::repeated(std::string_view name) const {
  if (kind() != Kind::object) return false;
  require_members();
  if (!has_repeats()) return false;
  const Member* m = last_of(data_.m, data_.m + size(), name);
  return m && m != data_.m && (m - 1)->name == name;
}

// ---------------------------------------------------------------------------
// Equality and order

namespace {

int cmp3(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

int order_real(double a, double b) {
  // 0.0 and -0.0 are equal; non-finite values never come from the reader.
  return cmp3(a, b);
}

}  // namespace

int order(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return cmp3(static_cast<int>(a.kind()), static_cast<int>(b.kind()));
  switch (a.kind()) {
    case Kind::null: return 0;
    case Kind::boolean: return cmp3(a.as_bool(), b.as_bool());
    case Kind::unsigned_int: return cmp3(a.as_unsigned(), b.as_unsigned());
    case Kind::signed_int: return cmp3(a.as_signed(), b.as_signed());
    case Kind::real: return order_real(a.as_real(), b.as_real());
    case Kind::string: {
      int c = a.as_string().compare(b.as_string());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Kind::array: {
      std::size_t n = std::min(a.size(), b.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (int c = order(a[i], b[i]); c != 0) return c;
      }
      return cmp3(a.size(), b.size());
    }
    case Kind::object: {
      if (a.text_only() || b.text_only()) {
        Arena local;
        return order(expand(a, local), expand(b, local));
      }
      auto ia = a.members().begin(), ea = a.members().end();
      auto ib = b.members().begin(), eb = b.members().end();
      for (; ia != ea && ib != eb; ++ia, ++ib) {
        int c = ia->name.compare(ib->name);
        if (c != 0) return c < 0 ? -1 : 1;
        if (int cv = order(ia->value, ib->value); cv != 0) return cv;
      }
      if (ia == ea && ib == eb) return 0;
      return ia == ea ? -1 : 1;
    }
  }
  return 0;
}

bool equal(const Value& a, const Value& b) { return order(a, b) == 0; }

Value expand(const Value& v, Arena& arena) {
  if (!v.text_only()) return v;
  // The reader made it of {"name":"text",...} alone, compact and without
  // escapes, so every quote opens or closes a name or a text.
  const std::string_view text = v.source();
  const auto n = static_cast<std::size_t>(std::count(text.begin(), text.end(), '"')) / 4;
  Member* ms = arena.allocate<Member>(n);
  std::size_t at = 1;  // past '{'
  const auto next_string = [&] {
    const std::size_t open = at + 1;
    const std::size_t close = text.find('"', open);
    at = close + 1;
    return text.substr(open, close - open);
  };
  for (std::size_t i = 0; i < n; ++i) {
    ms[i].name = next_string();
    ++at;  // ':'
    ms[i].value = Value::plain_string(next_string());
    ++at;  // ',' or '}'
  }
  return Value::object(ms, n);
}

Value make_object(Arena& arena, std::initializer_list<Member> members) {
  Member* ms = arena.allocate<Member>(members.size());
  std::size_t n = 0;
  for (const Member& m : members) {
    Member* slot = std::find_if(ms, ms + n, [&](const Member& x) { return x.name == m.name; });
    if (slot != ms + n) {
      slot->value = m.value;
    } else {
      ms[n++] = m;
    }
  }
  std::sort(ms, ms + n, [](const Member& a, const Member& b) { return a.name < b.name; });
  return Value::object(ms, n);
}

}  // namespace zorvane::json
