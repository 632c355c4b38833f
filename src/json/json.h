#pragma once
// JSON values, their reader and their writer.
//
// Values are small handles into one arena per call: strings, arrays and
// objects point at memory the arena owns (or at the input text itself, for
// strings without escapes), so a call parses with a handful of allocations and
// releases everything at once. A value must not outlive the arena and the
// input text it was read from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/buffer.h"

namespace zorvane::json {

// The three number kinds are fixed by the written form: unsigned and signed
// integer literals that fit 64 bits, and every other number as a double.
enum class Kind : uint8_t { null, boolean, unsigned_int, signed_int, real, string, array, object };

class Value;
struct Member;

// The text of a container the writer copies whole, kept by the reader in the
// 16 bytes before the container's first item or member (the size of a value
// on every target, so a kept array's slot below its items can hold it).
struct alignas(8) SourceText {
  const char* text;
  uint64_t size;
};

class Value {
 public:
  Value() = default;

  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value unsigned_int(uint64_t u);
  static Value signed_int(int64_t i);  // the signed kind for any value, zero and positive ones too
  static Value integer(int64_t i);     // the kind the reader would give: signed only when negative
  static Value real(double d);
  static Value string(std::string_view s);  // the caller keeps the bytes alive
  // A string the caller knows to hold no '"', '\\' or byte below 0x20, which
  // the writer then copies without looking at it. The reader marks every string
  // it read without escapes; base64url text qualifies as well.
  static Value plain_string(std::string_view s);
  static Value array(const Value* items, std::size_t n);
  // Members must already be in ascending byte order of their names, without repeats.
  static Value object(const Member* members, std::size_t n);

  Kind kind() const { return static_cast<Kind>(meta_ & kKindMask); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_number() const { return kind() == Kind::unsigned_int || kind() == Kind::signed_int || kind() == Kind::real; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  bool as_bool() const { return data_.b; }
  uint64_t as_unsigned() const { return data_.u; }
  int64_t as_signed() const { return data_.i; }
  double as_real() const { return data_.d; }
  std::string_view as_string() const { return {data_.s, size()}; }
  bool known_plain() const { return (meta_ & kPlainBit) != 0; }

  // An array or object the reader found written exactly as the writer would
  // write it (compact, names in order and once, no escapes, no doubles): the
  // writer then copies that text instead of taking it apart again.
  bool has_source() const { return (meta_ & kSourceBit) != 0; }
  std::string_view source() const;
  // An object of a shallow tree (see Tree) that is its kept text and nothing
  // more: it has no members to look at until `expand` decodes them.
  bool text_only() const { return (meta_ & kTextOnlyBit) != 0; }

  // An integer literal in the signed 64-bit range: 1.0, 1e0, -0 and
  // 9223372036854775808 are not.
  std::optional<int64_t> as_i64() const;

  // Arrays.
  std::size_t size() const { return static_cast<std::size_t>(meta_ >> kSizeShift); }
  const Value* begin() const { return kind() == Kind::array ? data_.a : nullptr; }
  const Value* end() const { return kind() == Kind::array ? data_.a + size() : nullptr; }
  const Value& operator[](std::size_t i) const { return data_.a[i]; }

  // Objects: members in ascending byte order of their names. A name written
  // more than once keeps its last value; `repeated` tells which names were.
  // A text-only object must be expanded first: these stop the process on one.
  class Members;
  Members members() const;
  bool empty_object() const { return size() == 0; }
  const Value* find(std::string_view name) const;
  bool repeated(std::string_view name) const;

  // Typed members for the document readers: nullopt when the member is absent
  // or of another kind, and for every name of a value that is no object.
  std::optional<std::string_view> string_member(std::string_view name) const;
  std::optional<int64_t> i64_member(std::string_view name) const;  // by the rule of as_i64
  // A string member read by `read`, a function of the text that answers an
  // optional (a timestamp parser, say).
  template <class Read>
  auto string_member_as(std::string_view name, Read read) const -> decltype(read(std::string_view())) {
    std::optional<std::string_view> text = string_member(name);
    if (!text) return std::nullopt;
    return read(*text);
  }

 private:
  friend class Reader;
  union Data {
    bool b;
    uint64_t u;
    int64_t i;
    double d;
    const char* s;
    const Value* a;
    const Member* m;
  };
  // Kind, the repeats flag and the length share one word, so a value takes 16
  // bytes: large arrays cost less memory and fewer cache lines.
  static constexpr uint64_t kKindMask = 0x0F;
  static constexpr uint64_t kRepeatsBit = 0x80;   // an object still holds earlier values of a repeated name
  static constexpr uint64_t kPlainBit = 0x40;     // a string needs no escapes
  static constexpr uint64_t kSourceBit = 0x20;    // a container's text is kept, just before its items
  static constexpr uint64_t kTextOnlyBit = 0x10;  // an object held as its text alone, which size() measures
  static constexpr int kSizeShift = 8;
  void set(Kind k, std::size_t n = 0) { meta_ = (static_cast<uint64_t>(n) << kSizeShift) | static_cast<uint64_t>(k); }
  bool has_repeats() const { return (meta_ & kRepeatsBit) != 0; }
  void require_members() const;
  Data data_{.u = 0};
  uint64_t meta_ = 0;
};

struct Member {
  std::string_view name;
  Value value;
};
static_assert(sizeof(Value) == 16);

static_assert(sizeof(SourceText) == sizeof(Value));

inline std::string_view Value::source() const {
  if (text_only()) return {data_.s, size()};
  const SourceText& s = reinterpret_cast<const SourceText*>(data_.a)[-1];
  return {s.text, static_cast<std::size_t>(s.size)};
}

// A growable array of plain items in one block, which lives by the rule of
// Buffer (mapped pages from kLargeBlock up), so growing a large one moves no
// bytes.
template <class T>
class Stack {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Stack() = default;
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  ~Stack() {
    if (data_ != nullptr) release_storage(reinterpret_cast<char*>(data_), capacity() * sizeof(T));
  }

  std::size_t size() const { return static_cast<std::size_t>(end_ - data_); }
  std::size_t capacity() const { return static_cast<std::size_t>(limit_ - data_); }
  T* begin() { return data_; }
  T* end() { return end_; }
  void clear() { end_ = data_; }
  void resize(std::size_t n) { end_ = data_ + n; }  // never more than size()
  void reserve(std::size_t n) {
    if (n > capacity()) grow_to(n);
  }
  void push_back(const T& item) { add() = item; }
  // A new last item for the caller to fill in place.
  T& add() {
    if (end_ == limit_) grow_to(capacity() < 32 ? 64 : capacity() * 2);
    return *end_++;
  }

  // The block and its capacity in bytes, handed over; the stack starts empty.
  struct Block {
    T* data;
    std::size_t bytes;
  };
  Block take() {
    const Block b{data_, capacity() * sizeof(T)};
    data_ = end_ = limit_ = nullptr;
    return b;
  }

 private:
  // Out of line, as growing is rare: the loops that push stay small.
  [[gnu::noinline]] void grow_to(std::size_t n) {
    const std::size_t used = size();
    data_ = reinterpret_cast<T*>(
        resize_storage(reinterpret_cast<char*>(data_), used * sizeof(T), capacity() * sizeof(T), n * sizeof(T)));
    end_ = data_ + used;
    limit_ = data_ + n;
  }
  // Pointers, as in the standard vector: a push is one compare and one store.
  T* data_ = nullptr;
  T* end_ = nullptr;
  T* limit_ = nullptr;
};

// One allocation source per call, a bump allocator over blocks that grow:
// everything it hands out dies with it. The first blocks sit inside it, so a
// small call allocates nothing.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  template <class T>
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= alignof(std::max_align_t) && std::is_trivially_destructible_v<T>);
    const std::size_t bytes = n * sizeof(T);
    const std::size_t pad = (0 - reinterpret_cast<std::uintptr_t>(next_)) & (alignof(T) - 1);
    if (bytes + pad > static_cast<std::size_t>(end_ - next_)) return reinterpret_cast<T*>(fresh(bytes));
    char* p = next_ + pad;
    next_ = p + bytes;
    return reinterpret_cast<T*>(p);
  }
  std::string_view copy(std::string_view s);

  // Working space the reader reuses for every document of the call.
  Stack<Value>& value_stack() { return values_; }
  Stack<Member>& member_stack() { return members_; }
  // Keeps the value stack's block, whose entries from `base` on become an
  // array that lives as long as the arena, and starts a new stack holding the
  // entries below `base` with room for `reserve` values. For a very long array
  // this spares a copy of it into fresh pages. The kept entries below `base`
  // are the caller's to overwrite.
  Value* keep_value_stack(std::size_t base, std::size_t reserve);

 private:
  struct Block;
  struct Kept;
  // A block of its own for `bytes`, aligned for anything, from which the
  // following allocations are cut.
  char* fresh(std::size_t bytes);

  alignas(std::max_align_t) char initial_[2048];
  char* next_ = initial_;
  char* end_ = initial_ + sizeof initial_;
  Block* blocks_ = nullptr;
  Kept* kept_ = nullptr;
  std::size_t next_block_ = 8192;
  Stack<Value> values_;
  Stack<Member> members_;
};

// Iterates an object's members in name order, one per name (the last value).
class Value::Members {
 public:
  class iterator {
   public:
    iterator(const Member* p, const Member* end, bool repeats) : p_(p), end_(end), repeats_(repeats) { settle(); }
    const Member& operator*() const { return *p_; }
    const Member* operator->() const { return p_; }
    iterator& operator++() {
      ++p_;
      settle();
      return *this;
    }
    bool operator==(const iterator& o) const { return p_ == o.p_; }
    bool operator!=(const iterator& o) const { return p_ != o.p_; }

   private:
    void settle() {
      if (!repeats_) return;
      while (p_ + 1 < end_ && p_[1].name == p_->name) ++p_;
    }
    const Member* p_;
    const Member* end_;
    bool repeats_;
  };
  Members(const Member* b, const Member* e, bool repeats) : b_(b), e_(e), repeats_(repeats) {}
  iterator begin() const { return {b_, e_, repeats_}; }
  iterator end() const { return {e_, e_, false}; }

 private:
  const Member* b_;
  const Member* e_;
  bool repeats_;
};

// For each name, the member `find` would give (null when absent), in one pass
// over a small object's members rather than a search for each name.
template <std::size_t N>
void find_each(const Value& v, const std::string_view (&names)[N], const Value* (&found)[N]) {
  for (const Value*& f : found) f = nullptr;
  for (const Member& m : v.members()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (m.name == names[i]) found[i] = &m.value;
    }
  }
}

inline constexpr int kMaxDepth = 127;

// Reads exactly one JSON value with only whitespace (space, tab, line feed,
// carriage return) around it. Fails on invalid UTF-8, on more than `max_depth`
// nested arrays and objects, on lone surrogate escapes, unescaped control
// characters and numbers too large for a double.
//
// A shallow tree holds each object that is an item of an array nested in
// the document, has only plain string members and is written exactly as the
// writer would write it, as that text alone (text_only): a list of many small
// rules then costs one value per rule, not a value and its members. The items
// of a document that is an array stay whole, so a record written as an array
// is read like one written as an object. Only code that expands such objects
// where it needs their members may read a shallow tree: the comparisons below
// and the writer do.
enum class Tree : uint8_t { full, shallow };
std::optional<Value> parse(std::string_view text, Arena& arena, int max_depth = kMaxDepth, Tree tree = Tree::full);

// A text-only object with its members decoded into `arena`; any other value
// as it is.
Value expand(const Value& v, Arena& arena);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text);

// Compact text: no whitespace, members in stored order, shortest round-trip
// doubles that always keep a fraction or an exponent.
void write(const Value& v, std::string& out);
void write(const Value& v, Buffer& out);
std::string write(const Value& v);

// Equality with the number kinds kept apart: 1 differs from 1.0, 1.0 equals
// 1e0, 0.0 equals -0.0; objects compare member by member.
bool equal(const Value& a, const Value& b);

// A total order that agrees with `equal` (values that are equal compare as
// equivalent), for sorting lists before comparing them as multisets.
int order(const Value& a, const Value& b);

// Builds an object from members in any order; a later member replaces an
// earlier one of the same name.
Value make_object(Arena& arena, std::initializer_list<Member> members);

}  // namespace zorvane::json
