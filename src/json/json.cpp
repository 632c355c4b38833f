/*
 * Reads JSON text into Value trees, writes them back as compact text, and builds, searches and
 * compares them. Reader is a recursive descent over the bytes: finished items wait on two stacks
 * borrowed from the arena, and each array or object moves its own share into arena storage when it
 * closes. Object members end up in name order with repeats side by side, which lookup and
 * comparison build on. Strings without escapes stay views into the input, so the text and the
 * arena must both outlive the values.
 */
#include "json/json.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "json/pages.h"

namespace zorvane::json {

std::string_view Arena::copy(std::string_view s) {
  // An empty text takes no arena room and comes back with a null data pointer, so callers must go
  // by the size.
  if (s.empty()) return {};
  char* p = allocate<char>(s.size());
  std::memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

// Turns the stack's own block into the storage of a finished array instead of copying a huge run
// of items. The first `base` values belong to arrays still open further out, so they are copied to
// a fresh stack, and the result points just past them in the old block.
Value* Arena::keep_value_stack(std::size_t base, std::size_t reserve) {
  // Moving the vector hands over its block without moving the values, so the items keep their
  // addresses while kept_ holds it.
  kept_.push_back(std::move(values_));
  const std::pmr::vector<Value>& kept = kept_.back();
  values_ = std::pmr::vector<Value>(block_source());
  // Room for at least `base` values, so the assignment below fits without growing; `reserve` is
  // the caller's guess of what is still to come.
  values_.reserve(std::max(reserve, base));
  values_.assign(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(base));
  return kept_.back().data() + base;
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
// Non-negative numbers take the unsigned kind, as the reader does for them. order() compares kinds
// before values, so a 5 stored as signed would not equal a 5 that was parsed.
Value Value::integer(int64_t i) { return i < 0 ? signed_int(i) : unsigned_int(static_cast<uint64_t>(i)); }
Value Value::real(double d) {
  Value v;
  v.set(Kind::real);
  v.data_.d = d;
  return v;
}
// Keeps the pointer and the length and copies nothing; the characters must live as long as the
// value does.
Value Value::string(std::string_view s) {
  Value v;
  v.set(Kind::string, s.size());
  v.data_.s = s.data();
  return v;
}
// The mark lets the writer put the bytes between quotes unchecked, so it may be set only for text
// without a quote, a backslash or a control byte.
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
// Members must already be sorted by name, since find() searches by halving. The repeats mark
// starts out clear, and whoever passes repeated names has to set it, as the reader does.
Value Value::object(const Member* members, std::size_t n) {
  Value v;
  v.set(Kind::object, n);
  v.data_.m = members;
  return v;
}

// Answers for integers that fit: an unsigned value above INT64_MAX gives nothing, and so does any
// real, even 5.0.
std::optional<int64_t> Value::as_i64() const {
  if (kind() == Kind::signed_int) return data_.i;
  if (kind() == Kind::unsigned_int && data_.u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(data_.u);
  return std::nullopt;
}

// A value of another kind yields an empty range, so callers can loop without asking for the kind
// first.
Value::Members Value::members() const {
  if (kind() != Kind::object) return {nullptr, nullptr, false};
  return {data_.m, data_.m + size(), has_repeats()};
}

namespace {

const Member* last_of(const Member* b, const Member* e, std::string_view name) {
  // upper_bound - 1 is the last occurrence of the name, when present.
  const Member* it = std::upper_bound(b, e, name, [](std::string_view n, const Member& m) { return n < m.name; });
  // Every name sorts after the one looked for, or there are no members; stepping back would leave
  // the array.
  if (it == b) return nullptr;
  --it;
  return it->name == name ? it : nullptr;
}

}  // namespace

// With a repeated name the last one written wins: for a, b, b, c a search for b lands on c and
// steps back to the second b.
const Value* Value::find(std::string_view name) const {
  if (kind() != Kind::object) return nullptr;
  const Member* m = last_of(data_.m, data_.m + size(), name);
  return m ? &m->value : nullptr;
}

// A missing member and one that is not a string give the same empty answer; use find() where the
// difference matters.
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

// The member found is the last of its name and equal names are neighbours, so looking at the one
// before it is enough. Without the mark there is no search at all.
bool Value::repeated(std::string_view name) const {
  if (kind() != Kind::object || !has_repeats()) return false;
  const Member* m = last_of(data_.m, data_.m + size(), name);
  return m && m != data_.m && (m - 1)->name == name;
}

// ---------------------------------------------------------------------------
// UTF-8

namespace {

// Length of the valid UTF-8 sequence starting at p (p < end, *p >= 0x80), or 0.
inline std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  std::size_t avail = static_cast<std::size_t>(end - p);
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  // The lead bytes 0xC0 and 0xC1 could only start overlong forms, so the two-byte range begins at
  // 0xC2. They fall through to the final 0, as do stray continuation bytes and everything from
  // 0xF5 up.
  if (c >= 0xC2 && c <= 0xDF) return avail >= 2 && cont(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

inline bool ascii8(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ULL) == 0;
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// High bit set in each byte of w that is '"', '\\' or below 0x20. The lowest
// set bit is always exact; borrows may only mark bytes above it.
inline uint64_t needs_escape(uint64_t w) {
  // The xor turns a matching byte into zero, and for a zero byte (x - 1) & ~x has its high bit
  // set. The control test works likewise: 0x0A - 0x20 gives 0xEA, and 0xEA & 0xF5 keeps the high
  // bit. Bytes from 0x80 up are cleared by the ~ and not flagged here.
  uint64_t quote = w ^ (kOnes * '"');
  uint64_t slash = w ^ (kOnes * '\\');
  return (((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((w - kOnes * 0x20) & ~w)) & kHighBits;
}

// The same test sixteen bytes at a time, one bit per byte. x86-64 always has
// SSE2. The reader's form also flags every byte from 0x80 up, which a signed
// comparison with 0x20 catches together with the control bytes.
inline unsigned special16(const unsigned char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i m =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                   _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}

inline unsigned needs_escape16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // The smaller of the byte and 0x1F equals the byte only when it is at most 0x1F. The comparison
  // is unsigned, so UTF-8 bytes from 0x80 up are left alone, unlike in special16.
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  const __m128i m = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))), control);
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}

}  // namespace

bool valid_utf8(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  auto end = p + text.size();
  while (p < end) {
    // Runs of ASCII pass eight bytes at a time. The length test comes first because ascii8 reads
    // eight bytes whatever the text holds.
    if (end - p >= 8 && ascii8(p)) {
      p += 8;
      continue;
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t n = utf8_sequence(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reader

class Reader {
 public:
  // Borrows everything: the text is read in place, and the two stacks are the arena's own, so
  // their capacity carries over from one read to the next.
  Reader(std::string_view text, Arena& arena, int max_depth)
      : p_(reinterpret_cast<const unsigned char*>(text.data())),
        end_(p_ + text.size()),
        arena_(arena),
        max_depth_(max_depth),
        values_(arena.value_stack()),
        members_(arena.member_stack()) {}

  std::optional<Value> run() {
    // A failed read may have left work behind.
    values_.clear();
    members_.clear();
    // Room for as many values as the text can plausibly hold, so a long array
    // is not copied again and again while it grows; pages never written cost
    // nothing.
    const std::size_t length = static_cast<std::size_t>(end_ - p_);
    // For a text of 8,000,000 bytes this makes room for 1,000,000 values. It is only a guess; a
    // denser text makes the stack grow as usual.
    if (values_.capacity() < length / 8) values_.reserve(length / 8);
    if (members_.capacity() < length / 32) members_.reserve(length / 32);
    skip_ws();
    Value v;
    if (!value(v, 0)) return std::nullopt;
    skip_ws();
    // Anything but whitespace after the first value fails the read, so `1 2` is refused.
    if (p_ != end_) return std::nullopt;
    return v;
  }

 private:
  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Compares only the word's own bytes. In `truex` the word matches, and the caller then fails on
  // the x, where it expects a comma, a closing bracket or the end.
  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // `depth` counts the arrays and objects already open around this value.
  bool value(Value& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      // Containers get their own level, one more than the count around them. With a limit of 2,
      // [[1]] is read and [[[1]]] is refused, which also bounds the recursion.
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string_view s;
        bool escaped = false;
        if (!string(s, &escaped)) return false;
        // Bytes taken straight from the text hold nothing that needs escaping, so they are marked
        // plain. A string with an escape may have decoded to a quote or a control byte and goes
        // unmarked.
        out = escaped ? Value::string(s) : Value::plain_string(s);
        return true;
      }
      case 't':
        if (!literal("true", 4)) return false;
        out = Value::boolean(true);
        return true;
      case 'f':
        if (!literal("false", 5)) return false;
        out = Value::boolean(false);
        return true;
      case 'n':
        if (!literal("null", 4)) return false;
        out = Value::null();
        return true;
      default: return number(out);
    }
  }

  bool array(Value& out, int depth) {
    if (depth > max_depth_) return false;
    ++p_;  // '['
    // Everything above `base` belongs to this array. For [1,[2,3]] the outer base is 0 and 1 is
    // pushed; the inner base is 1, its 2 and 3 are moved out and the stack drops back to 1 before
    // the inner array itself is pushed as the outer's second item.
    const std::size_t base = values_.size();
    skip_ws();
    // The empty array is handled before the loop, so a closing bracket inside the loop can only
    // follow an item; [1,] fails because value() finds no value at the bracket.
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      out = Value::array(nullptr, 0);
      return true;
    }
    for (;;) {
      skip_ws();
      Value item;
      if (!value(item, depth)) return false;
      values_.push_back(item);
      skip_ws();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      break;
    }
    const std::size_t n = values_.size() - base;
    Value* items;
    // Keeping the block means copying the `base` values below it, so it is done only while they
    // are at most an eighth of the items: 800,000 items allow 100,000 values underneath.
    if (n * sizeof(Value) >= kLargeBlock && base <= n / 8) {
      // Items this many already sit in mapped pages; keep them where they are.
      items = arena_.keep_value_stack(base, static_cast<std::size_t>(end_ - p_) / 8);
    } else {
      items = arena_.allocate<Value>(n);
      std::copy(values_.begin() + static_cast<std::ptrdiff_t>(base), values_.end(), items);
      // Drops this array's items from the stack, so the enclosing array finds its own values on
      // top again.
      values_.resize(base);
    }
    out = Value::array(items, n);
    return true;
  }

  bool object(Value& out, int depth) {
    if (depth > max_depth_) return false;
    ++p_;  // '{'
    // The member stack is shared in the same way as the value stack: nested objects push above
    // this mark and clear their part before returning.
    const std::size_t base = members_.size();
    skip_ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      out = Value::object(nullptr, 0);
      return true;
    }
    for (;;) {
      skip_ws();
      if (p_ == end_ || *p_ != '"') return false;
      // The member stays in a local until its value is complete, because a nested object may grow
      // members_ and move what it holds.
      Member m;
      if (!string(m.name)) return false;
      skip_ws();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_ws();
      if (!value(m.value, depth)) return false;
      members_.push_back(m);
      skip_ws();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      break;
    }
    const std::size_t n = members_.size() - base;
    Member* ms = arena_.allocate<Member>(n);
    std::copy(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end(), ms);
    members_.resize(base);
    auto by_name = [](const Member& a, const Member& b) { return a.name < b.name; };
    // Stable, so the occurrences of a repeated name stay in written order.
    // Small objects, the usual case, are sorted by insertion: no buffer to
    // allocate, and it is stable too.
    if (n <= 16) {
      // The strict comparison stops at an equal name, so a later occurrence stays behind an
      // earlier one.
      for (std::size_t i = 1; i < n; ++i) {
        Member m = ms[i];
        std::size_t j = i;
        for (; j > 0 && m.name < ms[j - 1].name; --j) ms[j] = ms[j - 1];
        ms[j] = m;
      }
    } else if (!std::is_sorted(ms, ms + n, by_name)) {
      std::stable_sort(ms, ms + n, by_name);
    }
    bool repeats = false;
    // After sorting, equal names are neighbours, so one pass over adjacent pairs finds any repeat
    // and stops at the first.
    for (std::size_t i = 1; i < n && !repeats; ++i) repeats = ms[i].name == ms[i - 1].name;
    out = Value::object(ms, n);
    if (repeats) out.meta_ |= Value::kRepeatsBit;
    return true;
  }

  static int hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads exactly four digits in either case, and moves the cursor only once all four are good.
  bool hex4(uint32_t& out) {
    if (end_ - p_ < 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(p_[i]);
      if (h < 0) return false;
      v = (v << 4) | static_cast<uint32_t>(h);
    }
    p_ += 4;
    out = v;
    return true;
  }

  // Advances over plain string bytes: stops at a quote, a backslash, a control
  // byte or the end; fails on invalid UTF-8.
  bool scan_plain() {
    for (;;) {
      // Any byte that is '"', '\\', < 0x20 or >= 0x80 needs a closer look.
      while (end_ - p_ >= 16) {
        const unsigned special = special16(p_);
        if (special != 0) {
          // Bit i of the mask stands for byte i, so the trailing zeros count the plain bytes ahead
          // of the first flagged one: a mask of 0x0008 moves on by three. The checks further down
          // then decide what that byte is.
          p_ += std::countr_zero(special);
          break;
        }
        p_ += 16;
      }
      while (end_ - p_ >= 8) {
        uint64_t w;
        std::memcpy(&w, p_, 8);
        uint64_t special = needs_escape(w) | (w & kHighBits);
        if (special != 0) {
          // A byte's flag is its top bit, and the first byte in memory is the lowest on x86. A
          // lowest flag at bit 23 gives 23 / 8 = 2 bytes to skip; only the lowest flag is used,
          // since it alone is exact.
          p_ += std::countr_zero(special) / 8;
          break;
        }
        p_ += 8;
      }
      if (p_ == end_) return true;
      unsigned char c = *p_;
      if (c == '"' || c == '\\' || c < 0x20) return true;
      if (c < 0x80) {
        ++p_;
        continue;
      }
      // A complete multi-byte character is plain too; once it is passed, the loop goes back to the
      // wide steps.
      std::size_t n = utf8_sequence(p_, end_);
      if (n == 0) return false;
      p_ += n;
    }
  }

  // Expects a code point that is not a surrogate, which escape() has made sure of. U+20AC takes
  // the three-byte branch and becomes E2 82 AC.
  static void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool escape(std::string& out) {
    ++p_;  // backslash
    if (p_ == end_) return false;
    unsigned char c = *p_++;
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    uint32_t cp;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low half alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      uint32_t low;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    put_utf8(out, cp);
    return true;
  }

  // `escaped`, where given, tells whether the text held any escape.
  bool string(std::string_view& out, bool* escaped = nullptr) {
    ++p_;  // opening quote
    const unsigned char* start = p_;
    if (!scan_plain()) return false;
    if (p_ == end_) return false;
    if (*p_ == '"') {
      // No escapes: the text itself holds the bytes.
      out = {reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start)};
      ++p_;
      return true;
    }
    if (escaped != nullptr) *escaped = true;
    std::string& buf = scratch_;
    // From here the text is rebuilt in the scratch string, starting with the plain bytes already
    // passed. The slow path is also reached by a raw control byte, which the loop then refuses.
    buf.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
    for (;;) {
      if (p_ == end_) return false;
      unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        break;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!escape(buf)) return false;
        continue;
      }
      // Plain bytes between escapes are appended as one run. The byte here is neither a quote, a
      // backslash nor a control byte, so the scan moves on or fails.
      const unsigned char* run = p_;
      if (!scan_plain()) return false;
      buf.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
    }
    // The scratch string is used again for the next escaped string, so the finished bytes need a
    // place of their own.
    out = arena_.copy(buf);
    return true;
  }

  static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

  // Checks the JSON grammar by hand first, since std::from_chars would accept forms that JSON does
  // not, and only then converts. Integers that fit 64 bits stay exact; the rest become doubles.
  bool number(Value& out) {
    const unsigned char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    const unsigned char* int_start = p_;
    if (p_ == end_ || !digit(*p_)) return false;
    // A leading zero stands alone: in 01 only the 0 is taken, and the caller fails on the 1.
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    const unsigned char* int_end = p_;
    const unsigned char* frac_start = nullptr;
    const unsigned char* frac_end = nullptr;
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      frac_start = p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
      frac_end = p_;
    }
    int64_t exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      bool exp_negative = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
        exp_negative = *p_ == '-';
        ++p_;
      }
      if (p_ == end_ || !digit(*p_)) return false;
      // The digits are all consumed even when the exponent stops growing. It is last extended from
      // at most 99,999,999, so it stays below 10^9 and cannot overflow.
      while (p_ < end_ && digit(*p_)) {
        // Saturate: any exponent this large already decides over- or underflow.
        if (exponent < 100000000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
      if (exp_negative) exponent = -exponent;
    }
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p_);
    // -0 is kept out of the integer path, since an integer would lose its sign; it is read as the
    // real -0.0.
    if (integer && !(negative && int_end - int_start == 1 && *int_start == '0')) {
      if (negative) {
        int64_t i;
        auto [ptr, ec] = std::from_chars(first, last, i);
        if (ec == std::errc() && ptr == last) {
          out = Value::signed_int(i);
          return true;
        }
      } else {
        uint64_t u;
        // An integer too large for 64 bits is no error: 18446744073709551616, which is 2^64, fails
        // here and is read as a double below.
        auto [ptr, ec] = std::from_chars(first, last, u);
        if (ec == std::errc() && ptr == last) {
          out = Value::unsigned_int(u);
          return true;
        }
      }
    }
    double d;
    auto [ptr, ec] = std::from_chars(first, last, d);
    if (ec == std::errc() && ptr == last && std::isfinite(d)) {
      out = Value::real(d);
      return true;
    }
    if (ec != std::errc::result_out_of_range) return false;
    // Out of range is either too large (fails) or too small (reads as zero).
    if (decimal_magnitude(int_start, int_end, frac_start, frac_end, exponent) > 0) return false;
    out = Value::real(negative ? -0.0 : 0.0);
    return true;
  }

  // The power of ten of the leading significant digit, plus one.
  static int64_t decimal_magnitude(const unsigned char* ib, const unsigned char* ie, const unsigned char* fb,
                                   const unsigned char* fe, int64_t exponent) {
    while (ib < ie && *ib == '0') ++ib;
    // Leading zeros are skipped, so the digits left give the size: 120e3 has 3 + 3 = 6. With no
    // such digit before the point, zeros after it count down: 0.00012e5 gives 5 - 3 = 2, as fits
    // 12. The caller needs only the sign, as out-of-range numbers lie far from 1 on either side.
    if (ib < ie) return (ie - ib) + exponent;
    int64_t zeros = 0;
    while (fb && fb < fe && *fb == '0') {
      ++fb;
      ++zeros;
    }
    return exponent - zeros;
  }

  const unsigned char* p_;
  const unsigned char* end_;
  Arena& arena_;
  int max_depth_;
  std::pmr::vector<Value>& values_;
  std::pmr::vector<Member>& members_;
  std::string scratch_;
};

// A failure gives no position or reason, just an empty result. What the arena took for the part
// already read stays with the arena.
std::optional<Value> parse(std::string_view text, Arena& arena, int max_depth) {
  Reader reader(text, arena, max_depth);
  return reader.run();
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// Whether the string can be written as its bytes alone, checked sixteen bytes
// at a time (the last block overlaps the one before; a short string is padded).
bool plain(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n < 16) {
    char block[16];
    std::memset(block, 'a', sizeof block);
    if (n != 0) std::memcpy(block, p, n);
    return needs_escape16(block) == 0;
  }
  unsigned any = 0;
  // For 40 bytes the loop checks 0 to 15 and 16 to 31, and the last block covers 24 to 39. Flags
  // are gathered without stopping early, since most strings are expected to pass.
  for (std::size_t i = 0; i + 16 <= n; i += 16) any |= needs_escape16(p + i);
  return (any | needs_escape16(p + n - 16)) == 0;
}

// Copies a string that needs no escaping in one piece. Otherwise `run` marks the first byte not
// yet written, and each escape first flushes the bytes from there up to itself.
template <class Out>
void write_string(std::string_view s, Out& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (plain(s)) {
    out.push_back('"');
    out.append(s.data(), s.size());
    out.push_back('"');
    return;
  }
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  while (p < end) {
    if (end - p >= 16) {
      const unsigned special = needs_escape16(p);
      if (special == 0) {
        p += 16;
        continue;
      }
      // Goes straight to the first byte to be escaped; the test below then sees it and does not
      // skip it.
      p += std::countr_zero(special);
    }
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    // The next run begins after the escaped byte, which is written only in its escaped form.
    run = ++p;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out.push_back('"');
}

// std::to_chars without a precision gives the shortest text that reads back as the same double,
// and 32 bytes are enough for it. 3.0 comes out as 3 and gets .0 added, while 1e+22 is left as it
// is.
template <class Out>
void write_real(double d, Out& out) {
  char buf[32];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
  (void)ec;
  std::string_view text(buf, static_cast<std::size_t>(ptr - buf));
  out.append(text);
  // A double must read back as a double, so never write an integer literal.
  if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

// The longest 64-bit integers take 20 characters, sign included, so the conversion cannot run out
// of room.
template <class T, class Out>
void write_integer(T v, Out& out) {
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, static_cast<std::size_t>(ptr - buf));
}

// One body serves both std::string and Buffer. It recurses once per level of nesting and puts no
// whitespace between tokens.
template <class Out>
void write_value(const Value& v, Out& out) {
  switch (v.kind()) {
    case Kind::null: out.append("null"); return;
    case Kind::boolean: out.append(v.as_bool() ? "true" : "false"); return;
    case Kind::unsigned_int: write_integer(v.as_unsigned(), out); return;
    case Kind::signed_int: write_integer(v.as_signed(), out); return;
    case Kind::real: write_real(v.as_real(), out); return;
    case Kind::string:
      if (v.known_plain()) {
        out.push_back('"');
        out.append(v.as_string());
        out.push_back('"');
      } else {
        write_string(v.as_string(), out);
      }
      return;
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : v) {
        if (!first) out.push_back(',');
        first = false;
        write_value(item, out);
      }
      out.push_back(']');
      return;
    }
    case Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const Member& m : v.members()) {
        if (!first) out.push_back(',');
        first = false;
        // Names carry no plain mark, so they are checked each time they are written.
        write_string(m.name, out);
        out.push_back(':');
        write_value(m.value, out);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void write(const Value& v, std::string& out) { write_value(v, out); }
void write(const Value& v, Buffer& out) { write_value(v, out); }

// The block is mapped exactly when the capacity reaches kLargeBlock, so its
// size alone says how to grow or release it.
Buffer::~Buffer() {
  if (capacity_ >= kLargeBlock) {
    unmap_pages(data_, capacity_);
  } else {
    std::free(data_);
  }
}

void Buffer::grow(std::size_t more) {
  std::size_t cap = std::max<std::size_t>(capacity_ * 2, std::max<std::size_t>(size_ + more, 256));
  char* p;
  if (cap < kLargeBlock) {
    p = static_cast<char*>(std::realloc(data_, cap));
    if (p == nullptr) std::abort();
  } else if (capacity_ >= kLargeBlock) {
    p = remap_pages(data_, capacity_, cap);
  } else {
    p = map_pages(cap);
    if (size_ != 0) std::memcpy(p, data_, size_);
    std::free(data_);
  }
  data_ = p;
  capacity_ = cap;
}

char* Buffer::release() {
  push_back('\0');
  char* p;
  if (size_ >= kLargeBlock) {
    // Give back the reserved pages the text never reached.
    if (capacity_ > size_)
      p = remap_pages(data_, capacity_, size_);
    else
      p = data_;
  } else if (capacity_ >= kLargeBlock) {
    p = c_text(std::string_view(data_, size_ - 1));
    unmap_pages(data_, capacity_);
  } else {
    p = static_cast<char*>(std::realloc(data_, size_));
    if (p == nullptr) std::abort();
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  return p;
}

std::string write(const Value& v) {
  std::string out;
  write(v, out);
  return out;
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
      // The first differing item decides; when one array is the start of the other, the shorter
      // comes first, so [1] is before [1,0].
      std::size_t n = std::min(a.size(), b.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (int c = order(a[i], b[i]); c != 0) return c;
      }
      return cmp3(a.size(), b.size());
    }
    case Kind::object: {
      // Both sides are walked in name order, so the order in which members were written does not
      // matter. At each step the name decides before the value, and the object that ends first is
      // the smaller.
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

// Builds a sorted object from members given in any order. A repeated name replaces the earlier
// value, so names are unique: the repeats mark can stay clear and the sort need not be stable.
// Each member is searched for among those before it, which suits short lists.
Value make_object(Arena& arena, std::initializer_list<Member> members) {
  // Room is taken for every member given; repeats leave the end of it unused, and only the first
  // `n` slots are sorted and handed on.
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
